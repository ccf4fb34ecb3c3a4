import { describe, expect, it } from 'vitest';

import {
  curseforgeSearchParams,
  curseforgeTotalPages,
  modrinthSearchParams,
  modrinthTotalPages,
  paginationEntries,
  releaseVersionOptions,
  toggleOption,
  versionPageOf,
  type SearchFilters,
} from '../../src/content/search';
import { githubRepository, modrinthProjectUrl } from '../../src/content/catalogue';
import { packFormatRange, saveFacts } from '../../src/content/local';

const filters = (over: Partial<SearchFilters> = {}): SearchFilters => ({
  query: '',
  loaders: [],
  versions: [],
  categories: [],
  page: 1,
  ...over,
});

describe('catalogue pages', () => {
  it.each([
    [1, 1, [1]],
    [15, 9, Array.from({ length: 15 }, (_, i) => i + 1)],
    [30, 7, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, '…', 30]],
    [30, 8, [1, '…', 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, '…', 30]],
    [30, 20, [1, '…', 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, '…', 30]],
    [30, 24, [1, '…', ...Array.from({ length: 13 }, (_, i) => 18 + i)]],
  ])('%i pages with page %i current', (total, current, entries) => {
    expect(paginationEntries(total, current)).toEqual(entries);
  });

  it('counts pages of both catalogues', () => {
    expect(modrinthTotalPages({ total_hits: 0 })).toBe(1);
    expect(modrinthTotalPages({ total_hits: 41 })).toBe(3);
    expect(curseforgeTotalPages({ pagination: { totalCount: 40 } })).toBe(2);
    expect(curseforgeTotalPages({ pagination: { totalCount: 0 } })).toBe(0);
    expect(curseforgeTotalPages({ data: [] })).toBe(0);
  });
});

describe('catalogue searches', () => {
  it('builds Modrinth facets: the type first, then each chosen row as alternatives', () => {
    const params = modrinthSearchParams(
      'mod',
      filters({
        query: '  sodium ',
        loaders: ['fabric', 'quilt'],
        versions: ['1.20.1'],
        categories: ['optimization'],
        page: 3,
      }),
    );
    expect(params).toEqual({
      query: 'sodium',
      facets: JSON.stringify([
        ['project_type:mod'],
        ['categories:fabric', 'categories:quilt'],
        ['versions:1.20.1'],
        ['categories:optimization'],
      ]),
      offset: 40,
      limit: 20,
    });
    // A query of spaces is no query; resource packs have no loader row; modpacks their own type.
    const packs = modrinthSearchParams('resourcepack', filters({ query: '   ', loaders: ['x'] }));
    expect(packs).toEqual({ facets: '[["project_type:resourcepack"]]', offset: 0, limit: 20 });
    expect(modrinthSearchParams('pack', filters()).facets).toBe('[["project_type:modpack"]]');
  });

  it('sends CurseForge at most four versions and five loaders, as its numbers', () => {
    const params = curseforgeSearchParams(
      'mod',
      filters({
        versions: ['1.21', '1.20.6', '1.20.4', '1.20.1', '1.19.4', '1.18.2'],
        loaders: ['forge', 'fabric', 'quilt', 'neoforge'],
        categories: ['412', '6814'],
        page: 2,
      }),
    );
    expect(params).toEqual({
      classId: 6,
      gameVersions: '["1.21","1.20.6","1.20.4","1.20.1"]',
      modLoaderTypes: '[1,4,5,6]',
      categoryIds: '[412,6814]',
      index: 20,
      pageSize: 20,
    });
    expect(
      curseforgeSearchParams('resourcepack', filters({ query: ' x ', loaders: ['forge'] })),
    ).toEqual({ classId: 12, searchFilter: 'x', index: 0, pageSize: 20 });
    expect(curseforgeSearchParams('pack', filters()).classId).toBe(4471);
  });

  it('toggles chips in the order chosen', () => {
    expect(toggleOption(['a'], 'b')).toEqual(['a', 'b']);
    expect(toggleOption(['a', 'b'], 'a')).toEqual(['b']);
  });

  it('offers releases newest first, then an instance version that is none of them', () => {
    const manifest = {
      versions: [
        { id: '1.20.1', type: 'release', releaseTime: '2023-06-12T13:25:51+00:00' },
        { id: '23w31a', type: 'snapshot', releaseTime: '2023-08-01T00:00:00+00:00' },
        { id: '1.21', type: 'release', releaseTime: '2024-06-13T08:24:03+00:00' },
        { id: '1.8.9', type: 'release', releaseTime: '2015-12-03T09:24:39+00:00' },
      ],
    };
    expect(releaseVersionOptions(manifest, '1.20.1')).toEqual(['1.21', '1.20.1', '1.8.9']);
    expect(releaseVersionOptions(manifest, '23w31a')).toEqual([
      '1.21',
      '1.20.1',
      '1.8.9',
      '23w31a',
    ]);
    const options = Array.from({ length: 14 }, (_, i) => `1.${20 - i}`);
    expect(versionPageOf(options, ['1.13'])).toBe(1);
    expect(versionPageOf(options, ['1.7', '1.20'])).toBe(2);
    expect(versionPageOf(options, ['0.1'])).toBe(0);
    expect(versionPageOf(options, [])).toBe(0);
  });

  it('links to the project pages and names source repositories', () => {
    expect(modrinthProjectUrl('mod', 'sodium')).toBe('https://modrinth.com/mod/sodium');
    expect(githubRepository('https://github.com/owner/repo.git')).toBe('owner/repo');
    expect(githubRepository('https://github.com/owner/repo/tree/main')).toBe('owner/repo');
    expect(githubRepository('https://github.com/owner')).toBeNull();
    expect(githubRepository('https://gitlab.com/owner/repo')).toBeNull();
  });
});

describe('local content', () => {
  it.each([
    [{ min_format: [15], max_format: [15] }, '15'],
    [{ min_format: [15] }, '15+'],
    [{ min_format: [15, 0], max_format: [18] }, '15-18'],
    [{ max_format: [18] }, '≤18'],
    [{}, ''],
  ])('shows the pack formats of %j as %j', (pack, text) => {
    expect(packFormatRange({ metadata: { pack } })).toBe(text);
  });

  it('reads the badges and the spawn point of a world in either array form', () => {
    const asList = saveFacts({
      Data: { LevelName: 'W', GameType: 0, allowCommands: 1, spawn: { pos: [10, 64, -3] } },
    });
    expect(asList).toEqual({
      levelName: 'W',
      gameType: 'survival',
      cheats: true,
      lastPlayed: null,
      spawn: { x: 10, z: -3 },
    });
    // The level reader writes int arrays as their bytes, most significant first.
    const bytes = [0, 0, 0, 10, 0, 0, 0, 64, 255, 255, 255, 253];
    const asBytes = saveFacts({
      Data: { spawn: { pos: { __brask_int_array: bytes } }, LastPlayed: 5 },
    });
    expect(asBytes.spawn).toEqual({ x: 10, z: -3 });
    expect(asBytes).toMatchObject({ gameType: null, cheats: false, lastPlayed: 5 });
  });
});
