// What the create-instance dialog works out: the default name, the folder name (the id) a name
// becomes, the game version a NeoForge version belongs to, and the configuration it creates.
import type { LoaderVersionEntry } from '../bindings/install';
import type { InstanceConfig, ModLoaderType } from '../bindings/types';

/**
 * The picture files a background may be chosen from: the kinds the launcher copies as a
 * background (it tells them by their first bytes).
 */
export const imageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'gif'];

export type LoaderChoice = 'None' | ModLoaderType;

/** The loader versions offered for the chosen game version. */
export interface LoaderLists {
  fabric: LoaderVersionEntry[];
  quilt: LoaderVersionEntry[];
  /** Forge entries as the list gives them ("1.20.1-47.2.0"). */
  forge: string[];
  neoforge: string[];
}

/** "1.20.1", or with a loader "1.20.1-fabric0.16.0"; `unnamed` without a game version. */
export function defaultInstanceName(
  game: string,
  loader: LoaderChoice,
  loaderVersion: string,
  unnamed: string,
): string {
  const base = game || unnamed;
  return loader === 'None' ? base : `${base}-${loader.toLowerCase()}${loaderVersion}`;
}

// Folder names are at most 255 bytes; room is left for the " <n>" that keeps ids apart.
const maxIdBytes = 200;

/**
 * The folder name a typed name becomes: path separators and control characters turn into "_",
 * blanks around it go, a name of dots alone becomes underscores, and a long name is cut at a
 * character boundary. The launcher refuses any id that is not one plain folder name, so ids are
 * made plain here, before they are compared with the ids that exist.
 */
export function sanitizeInstanceId(name: string): string {
  // Control characters are exactly what an id must not hold.
  // eslint-disable-next-line no-control-regex
  let id = name.replace(/[/\\\u0000-\u001f\u007f]/g, '_').trim();
  if (/^\.*$/.test(id)) id = id.replace(/\./g, '_');
  if (!id) id = '_';
  const encoder = new TextEncoder();
  if (encoder.encode(id).length > maxIdBytes) {
    let cut = '';
    for (const character of id) {
      if (encoder.encode(cut + character).length > maxIdBytes) break;
      cut += character;
    }
    id = cut.trimEnd() || '_';
  }
  return id;
}

/** The id itself when no instance has it, else the first of "<id> 1", "<id> 2", ... that is free. */
export function uniqueInstanceId(id: string, existing: Iterable<string>): string {
  const taken = new Set(existing);
  if (!taken.has(id)) return id;
  for (let n = 1; ; n++) {
    const candidate = `${id} ${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}

const fourNumbers = /^(\d+)\.(\d+)\.(\d+)\.(\d+)(?:-[A-Za-z0-9_]+)?$/;
const threeNumbers = /^(\d+)\.(\d+)\.(\d+)(?:-[A-Za-z0-9_]+)?$/;

/**
 * The game version of a NeoForge version: A.B.C.D gives A.B.C, or A.B when C is 0 (A when B is
 * 0 too); A.B.C gives 1.A.B, or 1.A when B is 0. Other texts give null.
 */
export function neoforgeGameVersion(version: string): string | null {
  const n = (text: string) => String(Number(text));
  const four = fourNumbers.exec(version);
  if (four) {
    const [, a, b, c] = four.map(String) as [string, string, string, string];
    if (Number(c) !== 0) return `${n(a)}.${n(b)}.${n(c)}`;
    return Number(b) === 0 ? n(a) : `${n(a)}.${n(b)}`;
  }
  const three = threeNumbers.exec(version);
  if (three) {
    const [, a, b] = three.map(String) as [string, string, string];
    return Number(b) === 0 ? `1.${n(a)}` : `1.${n(a)}.${n(b)}`;
  }
  return null;
}

/** The loader version a Forge entry stands for: what follows its first "-" (1.20.1-47.2.0). */
export function forgeLoaderVersion(entry: string): string {
  const dash = entry.indexOf('-');
  return dash < 0 ? entry : entry.slice(dash + 1);
}

/** The configuration a new instance is created with. */
export function newInstanceConfig(
  name: string,
  game: string,
  loader: LoaderChoice,
  loaderVersion: string,
): InstanceConfig {
  const runtime: Record<string, string> = { minecraft: game };
  if (loader !== 'None') {
    runtime.mod_loader_type = loader;
    runtime.mod_loader_version = loaderVersion;
  }
  return {
    name,
    runtime: runtime as unknown as InstanceConfig['runtime'],
    launch_config: { enable_instance_specific_settings: false },
  };
}
