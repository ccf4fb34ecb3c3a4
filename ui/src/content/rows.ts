// One row of a catalogue list, read from either catalogue's search answer.
import type { Json, JsonObject } from '../bindings/types';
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

const isObject = (value: Json | undefined): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: Json | undefined) => (typeof value === 'string' ? value : '');
const idText = (value: Json | undefined) =>
  typeof value === 'number' || typeof value === 'string' ? String(value) : '';

const modrinthTags: [string, string][] = [
  ['fabric', 'Fabric'],
  ['forge', 'Forge'],
  ['quilt', 'Quilt'],
  ['neoforge', 'Neoforge'],
];

/** The entries of a search answer: Modrinth's `hits`, CurseForge's `data`. */
const entriesKey = (platform: Platform) => (platform === 'modrinth' ? 'hits' : 'data');

export function answerEntries(platform: Platform, answer: JsonObject | null): JsonObject[] {
  const list = answer?.[entriesKey(platform)];
  return Array.isArray(list) ? list.filter(isObject) : [];
}

/**
 * Whether a search answer is a list of results at all: the catalogues' error replies (an error
 * status with a JSON body) reach the page as answers too.
 */
export const isSearchAnswer = (platform: Platform, answer: JsonObject) =>
  Array.isArray(answer[entriesKey(platform)]);

export function catalogueRow(
  platform: Platform,
  kind: CatalogueKind,
  entry: JsonObject,
): CatalogueRow {
  if (platform === 'modrinth') {
    const categories = Array.isArray(entry.categories) ? entry.categories : [];
    const slug = text(entry.slug);
    return {
      id: idText(entry.project_id),
      title: text(entry.title),
      author: text(entry.author),
      description: text(entry.description),
      icon: text(entry.icon_url) || null,
      tags:
        kind === 'resourcepack'
          ? []
          : modrinthTags.filter(([c]) => categories.includes(c)).map(([, label]) => label),
      gameVersion: null,
      webUrl: slug ? modrinthProjectUrl(text(entry.project_type) || 'project', slug) : null,
    };
  }
  const authors = Array.isArray(entry.authors) ? entry.authors : [];
  const latest = Array.isArray(entry.latestFilesIndexes) ? entry.latestFilesIndexes[0] : null;
  const links = isObject(entry.links) ? entry.links : {};
  return {
    id: idText(entry.id),
    title: text(entry.name),
    author: authors
      .map((a) => (isObject(a) ? text(a.name) : ''))
      .filter(Boolean)
      .join(','),
    description: text(entry.summary),
    icon: isObject(entry.logo) ? text(entry.logo.url) || null : null,
    tags: [],
    gameVersion: isObject(latest) ? text(latest.gameVersion) || null : null,
    webUrl: text(links.websiteUrl) || null,
  };
}
