// The search requests of the catalogue lists, built from the list's filters, and what the lists
// reckon from the answers: the page count and the page buttons.
import type { GameVersionInfo } from '../bindings/install';
import type { JsonObject } from '../bindings/types';
import {
  PAGE_SIZE,
  curseforgeClassId,
  curseforgeLoaderNumber,
  hasLoaderFilter,
  modrinthProjectType,
  type CatalogueKind,
} from './catalogue';
import type { SearchAnswer } from './rows';

/** What a list searches for; the options are kept in the order the user chose them. */
export interface SearchFilters {
  query: string;
  loaders: string[];
  versions: string[];
  /** Modrinth: category slugs; CurseForge: category ids as text. */
  categories: string[];
  /** From 1. */
  page: number;
}

/** One row of filter chips as the search panel shows it. */
export interface FilterRow {
  key: 'loader' | 'version' | 'category';
  label: string;
  options: { value: string; label: string; selected: boolean }[];
}

/** CurseForge takes at most this many game versions and loaders in one search. */
export const CURSEFORGE_MAX_VERSIONS = 4;
export const CURSEFORGE_MAX_LOADERS = 5;

export interface ModrinthSearchParams {
  query?: string;
  facets: string;
  offset: number;
  limit: number;
}

/**
 * The Modrinth search: groups of facets that must all hold, the options inside a group being
 * alternatives; the project type first, then loaders, versions and categories when chosen.
 */
export function modrinthSearchParams(
  kind: CatalogueKind,
  filters: SearchFilters,
): ModrinthSearchParams {
  const facets: string[][] = [[`project_type:${modrinthProjectType[kind]}`]];
  const loaders = hasLoaderFilter(kind) ? filters.loaders : [];
  if (loaders.length) facets.push(loaders.map((loader) => `categories:${loader}`));
  if (filters.versions.length) facets.push(filters.versions.map((v) => `versions:${v}`));
  if (filters.categories.length) facets.push(filters.categories.map((c) => `categories:${c}`));
  const query = filters.query.trim();
  return {
    ...(query ? { query } : {}),
    facets: JSON.stringify(facets),
    offset: (filters.page - 1) * PAGE_SIZE,
    limit: PAGE_SIZE,
  };
}

/** The CurseForge search; the game's id is added by the binding. */
export function curseforgeSearchParams(kind: CatalogueKind, filters: SearchFilters): JsonObject {
  const params: JsonObject = { classId: curseforgeClassId[kind] };
  const query = filters.query.trim();
  if (query) params.searchFilter = query;
  const versions = filters.versions.slice(0, CURSEFORGE_MAX_VERSIONS);
  if (versions.length) params.gameVersions = JSON.stringify(versions);
  const loaders = hasLoaderFilter(kind)
    ? filters.loaders
        .slice(0, CURSEFORGE_MAX_LOADERS)
        .map((loader) => curseforgeLoaderNumber[loader])
        .filter((n) => n !== undefined)
    : [];
  if (loaders.length) params.modLoaderTypes = JSON.stringify(loaders);
  if (filters.categories.length) {
    params.categoryIds = JSON.stringify(filters.categories.map(Number));
  }
  params.index = (filters.page - 1) * PAGE_SIZE;
  params.pageSize = PAGE_SIZE;
  return params;
}

const numberOr = (value: number | undefined, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

/** Pages of a Modrinth answer: at least one. */
export function modrinthTotalPages(answer: SearchAnswer): number {
  const hits = 'total_hits' in answer ? answer.total_hits : undefined;
  return Math.max(1, Math.ceil(numberOr(hits, 0) / PAGE_SIZE));
}

/** Pages of a CurseForge answer: none when it gives no count (or 0), else at least one. */
export function curseforgeTotalPages(answer: SearchAnswer): number {
  const count = numberOr('pagination' in answer ? answer.pagination?.totalCount : undefined, 0);
  return count ? Math.max(1, Math.ceil(count / PAGE_SIZE)) : 0;
}

/** A chip pressed: the option leaves the list when it was in it, else joins it at the end. */
export function toggleOption(list: readonly string[], option: string): string[] {
  return list.includes(option) ? list.filter((o) => o !== option) : [...list, option];
}

export type PageEntry = number | '…';

/**
 * The page buttons for `total` pages around `current`: every page up to 15; otherwise the first
 * and last page always, 13 pages at either end, or 11 around the current page, with gaps between.
 */
export function paginationEntries(total: number, current: number): PageEntry[] {
  const range = (from: number, to: number) =>
    Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => from + i);
  if (total <= 15) return range(1, total);
  if (current <= 7) return [...range(1, 13), '…', total];
  if (current >= total - 6) return [1, '…', ...range(total - 12, total)];
  return [1, '…', ...range(current - 5, current + 5), '…', total];
}

/** Chips of the game-version row per page. */
export const VERSION_CHIPS_PER_PAGE = 6;

export const versionPageCount = (options: number) => Math.ceil(options / VERSION_CHIPS_PER_PAGE);

/** The version page holding the first chosen version (0 when none is an option). */
export function versionPageOf(options: readonly string[], selected: readonly string[]): number {
  const index = selected.length ? options.indexOf(selected[0]!) : -1;
  return index < 0 ? 0 : Math.floor(index / VERSION_CHIPS_PER_PAGE);
}

/**
 * The game versions a list offers: the releases of the version manifest, newest first, and the
 * instance's own version at the end when it is not one of them (a snapshot, say).
 */
export function releaseVersionOptions(
  manifest: { versions: readonly Pick<GameVersionInfo, 'id' | 'type' | 'releaseTime'>[] },
  instanceVersion?: string,
): string[] {
  const releases = manifest.versions
    .filter((v) => v.type === 'release')
    .map((v) => ({ id: v.id, time: Date.parse(v.releaseTime) || 0 }))
    .sort((a, b) => b.time - a.time)
    .map((v) => v.id);
  if (instanceVersion && !releases.includes(instanceVersion)) releases.push(instanceVersion);
  return releases;
}
