// What the command palette lists: its fixed commands, the instances that match a query and the
// items built from a catalogue's search answer. Nothing here touches the page.
import type { Instance } from '../bindings/types';
import { curseforgeMods, modrinthHits, type SearchAnswer } from '../content/rows';

export type CatalogueSource = 'modrinth' | 'curseforge';

export type PaletteMode =
  | { type: 'root' }
  | { type: 'launch-instance' }
  | { type: 'search-online'; source: CatalogueSource };

export interface PaletteItem {
  /** Unique among the items shown. */
  key: string;
  icon?: string;
  logo?: CatalogueSource;
  picture?: string;
  title: string;
  author?: string;
  /** Loader keys: "fabric", "forge", "quilt", "neoforge". */
  loaders?: string[];
  subtitle?: string;
  /** Shown above the item. */
  sectionLabel?: string;
  hasChildren: boolean;
  /** The verb shown in the footer, a catalogue key. */
  action: string;
  run(): void;
}

export const loaderLabels: Record<string, string> = {
  fabric: 'Fabric',
  forge: 'Forge',
  quilt: 'Quilt',
  neoforge: 'NeoForge',
};

const curseforgeKinds: Record<number, string> = { 6: 'mod', 12: 'resourcepack', 4471: 'modpack' };

/** The catalogue key of a project kind's label. */
export function kindLabelKey(kind: string): string {
  switch (kind) {
    case 'modpack':
      return 'app.commandPalette.categoryModpack';
    case 'resourcepack':
      return 'app.commandPalette.categoryResourcepack';
    case 'shader':
      return 'app.commandPalette.categoryShader';
    default:
      return 'app.commandPalette.categoryMod';
  }
}

export type Translate = (key: string) => string;

/** The query as the filters compare it. */
export const normalQuery = (query: string) => query.trim().toLowerCase();

/** The loader's name as the palette shows and searches it: the back end's name, or "vanilla". */
export const loaderName = (instance: Instance) =>
  instance.config.runtime.mod_loader_type ?? 'vanilla';

/** The instances whose name, game version or loader contain `q`, most recently played first. */
export function filterInstances(instances: readonly Instance[], q: string): Instance[] {
  const matching = q
    ? instances.filter((instance) =>
        [instance.config.name, instance.config.runtime.minecraft, loaderName(instance)].some(
          (field) => field.toLowerCase().includes(q),
        ),
      )
    : [...instances];
  return matching.sort((a, b) => (b.last_played ?? 0) - (a.last_played ?? 0));
}

export function instanceSubtitle(instance: Instance): string {
  const { minecraft, mod_loader_type } = instance.config.runtime;
  return mod_loader_type ? `${mod_loader_type} · ${minecraft}` : minecraft;
}

/** Items from a Modrinth search answer's `hits`, in the answer's order. */
export function modrinthItems(
  answer: SearchAnswer,
  t: Translate,
  choose: (id: string) => void,
): PaletteItem[] {
  return (modrinthHits(answer) ?? []).map((hit) => {
    const id = hit.project_id ?? '';
    return {
      key: `modrinth-${id}`,
      logo: 'modrinth',
      picture: hit.icon_url || undefined,
      title: hit.title || hit.slug || id,
      author: hit.author || undefined,
      loaders: (hit.display_categories ?? []).filter((c) => c in loaderLabels),
      subtitle: t(kindLabelKey(hit.project_type ?? '')),
      hasChildren: false,
      action: 'app.commandPalette.open',
      run: () => choose(id),
    };
  });
}

/** Items from a CurseForge search answer's `data`, in the answer's order. */
export function curseforgeItems(
  answer: SearchAnswer,
  t: Translate,
  choose: (id: string) => void,
): PaletteItem[] {
  return (curseforgeMods(answer) ?? []).map((mod) => {
    const id = String(mod.id ?? '');
    const kind = mod.classId === undefined ? undefined : curseforgeKinds[mod.classId];
    const slugs = (mod.categories ?? []).map((c) => c.slug);
    return {
      key: `curseforge-${id}`,
      logo: 'curseforge',
      picture: mod.logo?.thumbnailUrl || undefined,
      title: mod.name ?? '',
      author: mod.authors?.[0]?.name || undefined,
      loaders: slugs.filter((s): s is string => s !== undefined && s in loaderLabels),
      subtitle: kind ? t(kindLabelKey(kind)) : undefined,
      hasChildren: false,
      action: 'app.commandPalette.open',
      run: () => choose(id),
    };
  });
}
