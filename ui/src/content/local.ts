// What the local content lists read out of the launcher's records: mods, resource packs and the
// level data of saves.
import {
  nbtIntArray,
  type ModFileLoader,
  type ResolvedMod,
  type Resourcepack,
} from '../bindings/content';
import type { Json, JsonObject } from '../bindings/types';
import { componentRuns, type TextRun } from './formatting';

const isObject = (value: Json | undefined): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** "a,b": the authors' names joined without a space. */
export function authorNames(mod: Pick<ResolvedMod, 'authors'>): string {
  return mod.authors
    .map((a) => a.name)
    .filter(Boolean)
    .join(',');
}

/** The loader's tag ("Fabric", "Neoforge", "Liteloader"); none for an unknown loader. */
export function loaderTag(loader: ModFileLoader): string | null {
  if (loader === 'unknown') return null;
  return loader[0]!.toUpperCase() + loader.slice(1);
}

// A pack format bound: the number itself or the first element of a list.
function formatNumber(value: Json | undefined): number | null {
  const first = Array.isArray(value) ? value[0] : value;
  return typeof first === 'number' && Number.isFinite(first) ? first : null;
}

/**
 * The pack formats a resource pack supports: "15", "15+", "15-18", "≤18" when it names only a
 * maximum, nothing when it names neither.
 */
export function packFormatRange(pack: Pick<Resourcepack, 'metadata'>): string {
  // pack.mcmeta is the pack's own file: any member may be missing or of another kind.
  const metadata = isObject(pack.metadata) ? pack.metadata : {};
  const section = isObject(metadata.pack) ? metadata.pack : {};
  const min = formatNumber(section.min_format);
  const max = formatNumber(section.max_format);
  if (min === null && max === null) return '';
  if (min === null) return `≤${max}`;
  if (max === null) return `${min}+`;
  return min === max ? `${min}` : `${min}-${max}`;
}

/**
 * A pack's description as styled runs: pack.mcmeta holds a text with "§" codes, or the game's
 * text components.
 */
export function packDescription(pack: Pick<Resourcepack, 'metadata'>): TextRun[] {
  const metadata = isObject(pack.metadata) ? pack.metadata : {};
  const section = isObject(metadata.pack) ? metadata.pack : {};
  return componentRuns(section.description);
}

export const gameTypes = ['survival', 'creative', 'adventure', 'spectator'] as const;

/** The parts of a world's level data the saves list shows. */
export interface SaveFacts {
  levelName: string | null;
  gameType: (typeof gameTypes)[number] | null;
  cheats: boolean;
  lastPlayed: number | null;
  /** x and z of the spawn point, when the world names one. */
  spawn: { x: number; z: number } | null;
}

const numeric = (value: Json | undefined) =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

export function saveFacts(level: JsonObject): SaveFacts {
  const data = isObject(level.Data) ? level.Data : {};
  const gameType = numeric(data.GameType);
  const spawn = isObject(data.spawn) ? nbtIntArray(data.spawn.pos) : undefined;
  return {
    levelName: typeof data.LevelName === 'string' ? data.LevelName : null,
    gameType: gameType !== null ? (gameTypes[gameType] ?? null) : null,
    cheats: (numeric(data.allowCommands) ?? (data.allowCommands === true ? 1 : 0)) !== 0,
    lastPlayed: numeric(data.LastPlayed),
    spawn: spawn && spawn.length >= 3 ? { x: spawn[0]!, z: spawn[2]! } : null,
  };
}
