// What the command palette lists: its fixed commands, the instances that match a query and the
// items built from a catalogue's search answer. Nothing here touches the page.
import type { Instance, Json, JsonObject } from '../bindings/types';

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

const text = (value: Json | undefined): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;
const list = (value: Json | undefined): Json[] => (Array.isArray(value) ? value : []);
const object = (value: Json | undefined): JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};

/** Items from a Modrinth search answer's `hits`, in the answer's order. */
export function modrinthItems(
  answer: JsonObject,
  t: Translate,
  choose: (id: string) => void,
): PaletteItem[] {
  return list(answer.hits).map((entry) => {
    const hit = object(entry);
    const id = String(hit.project_id ?? '');
    return {
      key: `modrinth-${id}`,
      logo: 'modrinth',
      picture: text(hit.icon_url),
      title: text(hit.title) ?? text(hit.slug) ?? id,
      author: text(hit.author),
      loaders: list(hit.display_categories).filter(
        (c): c is string => typeof c === 'string' && c in loaderLabels,
      ),
      subtitle: t(kindLabelKey(String(hit.project_type ?? ''))),
      hasChildren: false,
      action: 'app.commandPalette.open',
      run: () => choose(id),
    };
  });
}

/** Items from a CurseForge search answer's `data`, in the answer's order. */
export function curseforgeItems(
  answer: JsonObject,
  t: Translate,
  choose: (id: string) => void,
): PaletteItem[] {
  return list(answer.data).map((entry) => {
    const mod = object(entry);
    const id = String(mod.id ?? '');
    const kind = curseforgeKinds[Number(mod.classId)];
    const slugs = list(mod.categories).map((c) => object(c).slug);
    return {
      key: `curseforge-${id}`,
      logo: 'curseforge',
      picture: text(object(mod.logo).thumbnailUrl),
      title: String(mod.name ?? ''),
      author: text(object(list(mod.authors)[0]).name),
      loaders: slugs.filter((s): s is string => typeof s === 'string' && s in loaderLabels),
      subtitle: kind ? t(kindLabelKey(kind)) : undefined,
      hasChildren: false,
      action: 'app.commandPalette.open',
      run: () => choose(id),
    };
  });
}
