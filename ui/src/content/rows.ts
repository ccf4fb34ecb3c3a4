// One row of a catalogue list, read from either catalogue's search answer.
import type { CurseforgeMod, CurseforgeSearchAnswer } from '../bindings/curseforge';
import type { ModrinthHit, ModrinthSearchAnswer } from '../bindings/modrinth';
import { modrinthProjectUrl, type CatalogueKind, type Platform } from './catalogue';

export interface CatalogueRow {
  /** The project id as text (CurseForge's number in decimal). */
  id: string;
  title: string;
  author: string;
  description: string;
  icon: string | null;
  /** Loader tags (Modrinth mods and modpacks). */
  tags: string[];
  /** The game version of the newest file (CurseForge). */
  gameVersion: string | null;
  /** The project's page on the catalogue's web site. */
  webUrl: string | null;
}

const idText = (value: number | string | undefined) => (value === undefined ? '' : String(value));

const modrinthTags: [string, string][] = [
  ['fabric', 'Fabric'],
  ['forge', 'Forge'],
  ['quilt', 'Quilt'],
  ['neoforge', 'Neoforge'],
];

/** A search's answer from either catalogue. */
export type SearchAnswer = ModrinthSearchAnswer | CurseforgeSearchAnswer;

/** The entries of a search answer: Modrinth's `hits`, CurseForge's `data`. */
export const modrinthHits = (answer: SearchAnswer) => ('hits' in answer ? answer.hits : undefined);
export const curseforgeMods = (answer: SearchAnswer) =>
  'data' in answer ? answer.data : undefined;

/**
 * Whether a search answer is a list of results at all: the catalogues' error replies (an error
 * status with a JSON body) reach the page as answers too.
 */
export const isSearchAnswer = (platform: Platform, answer: SearchAnswer) =>
  Array.isArray(platform === 'modrinth' ? modrinthHits(answer) : curseforgeMods(answer));

function modrinthRow(kind: CatalogueKind, entry: ModrinthHit): CatalogueRow {
  const categories = entry.categories ?? [];
  const slug = entry.slug ?? '';
  return {
    id: idText(entry.project_id),
    title: entry.title ?? '',
    author: entry.author ?? '',
    description: entry.description ?? '',
    icon: entry.icon_url || null,
    tags:
      kind === 'resourcepack'
        ? []
        : modrinthTags.filter(([c]) => categories.includes(c)).map(([, label]) => label),
    gameVersion: null,
    webUrl: slug ? modrinthProjectUrl(entry.project_type || 'project', slug) : null,
  };
}

function curseforgeRow(entry: CurseforgeMod): CatalogueRow {
  return {
    id: idText(entry.id),
    title: entry.name ?? '',
    author: (entry.authors ?? [])
      .map((a) => a.name ?? '')
      .filter(Boolean)
      .join(','),
    description: entry.summary ?? '',
    icon: entry.logo?.url || null,
    tags: [],
    gameVersion: entry.latestFilesIndexes?.[0]?.gameVersion || null,
    webUrl: entry.links?.websiteUrl || null,
  };
}

/** The rows of a search answer, in the answer's order. */
export function catalogueRows(
  platform: Platform,
  kind: CatalogueKind,
  answer: SearchAnswer | null,
): CatalogueRow[] {
  if (answer === null) return [];
  return platform === 'modrinth'
    ? (modrinthHits(answer) ?? []).map((entry) => modrinthRow(kind, entry))
    : (curseforgeMods(answer) ?? []).map(curseforgeRow);
}
