// What the catalogue screens know of the two catalogues: the kinds of content they browse, the
// filter options of each list and the numbers CurseForge uses for them.

export type Platform = 'modrinth' | 'curseforge';
/** Where a content overlay takes its list from: the instance's own files or a catalogue. */
export type Source = 'local' | Platform;
/** What a list or a detail view shows: mods, resource packs or modpacks. */
export type CatalogueKind = 'mod' | 'resourcepack' | 'pack';

export const platforms: readonly Platform[] = ['modrinth', 'curseforge'];
export const catalogueKinds: readonly CatalogueKind[] = ['mod', 'resourcepack', 'pack'];

/** Results per catalogue page. */
export const PAGE_SIZE = 20;

/** The favourites' content type of each kind. */
export const favoriteContentType: Record<CatalogueKind, string> = {
  mod: 'mod',
  resourcepack: 'resourcepack',
  pack: 'pack',
};

/** Modrinth's project type of each kind (search facets, project pages). */
export const modrinthProjectType: Record<CatalogueKind, string> = {
  mod: 'mod',
  resourcepack: 'resourcepack',
  pack: 'modpack',
};

/** CurseForge's class of each kind. */
export const curseforgeClassId: Record<CatalogueKind, number> = {
  mod: 6,
  resourcepack: 12,
  pack: 4471,
};

/** Resource packs are not filtered by mod loader. */
export const hasLoaderFilter = (kind: CatalogueKind) => kind !== 'resourcepack';

export const loaderOptions = ['fabric', 'forge', 'neoforge', 'quilt'] as const;
export const loaderLabels: Record<string, string> = {
  fabric: 'Fabric',
  forge: 'Forge',
  neoforge: 'NeoForge',
  quilt: 'Quilt',
};

/** CurseForge's numbers of the mod loaders (file lists and searches). */
export const curseforgeLoaderNumber: Record<string, number> = {
  any: 0,
  forge: 1,
  cauldron: 2,
  liteloader: 3,
  fabric: 4,
  quilt: 5,
  neoforge: 6,
};

/** CurseForge's hash algorithms in a file's `hashes`. */
export const curseforgeHashAlgo = { sha1: 1, md5: 2 } as const;

/** The pseudo-category at the end of every category row: the favourites-only switch. */
export const FAVORITES_CATEGORY = 'favorites';
export const FAVORITES_CURSEFORGE_ID = -1;

export interface CategoryOption {
  /** What the request carries: the slug (Modrinth) or the category id (CurseForge). */
  value: string;
  slug: string;
}

const slugs = (list: string) => list.split(' ').map((slug) => ({ value: slug, slug }));
const ids = (list: [number, string][]) => list.map(([id, slug]) => ({ value: String(id), slug }));

const categoryTable: Record<Platform, Record<CatalogueKind, CategoryOption[]>> = {
  modrinth: {
    mod: slugs(
      'adventure cursed decoration economy equipment food game-mechanics library magic ' +
        'management minigame mobs optimization social storage technology transportation ' +
        'utility worldgen',
    ),
    resourcepack: slugs(
      'faithful 16x 32x 64x 128x 256x photo-realistic semi-realistic simple modern ' +
        'theme-based classic dark medieval anime cartoon pixel-art vanilla-plus utility other',
    ),
    pack: slugs(
      'adventure challenging combat kitchen-sink lightweight magic multiplayer optimization ' +
        'quests technology',
    ),
  },
  curseforge: {
    mod: ids([
      [422, 'adventure-rpg'],
      [434, 'armor-weapons-tools'],
      [406, 'world-gen'],
      [412, 'technology'],
      [419, 'magic'],
      [420, 'storage'],
      [421, 'library-api'],
      [423, 'map-information'],
      [5191, 'utility-qol'],
      [435, 'server-utility'],
      [436, 'mc-food'],
      [6814, 'performance'],
      [6821, 'bug-fixes'],
      [4558, 'redstone'],
      [424, 'cosmetic'],
      [425, 'mc-miscellaneous'],
    ]),
    resourcepack: ids([
      [4252, 'crafted'],
      [4255, 'photo-realistic'],
      [4259, 'semi-realistic'],
      [4256, 'simple'],
      [4258, 'traditional'],
      [4253, 'animated'],
      [4254, 'modern'],
      [4257, 'themed'],
      [4261, 'mod-support'],
      [4264, 'rpg'],
      [4266, 'gameplay'],
      [4268, 'gui'],
      [4269, 'sound'],
      [4270, 'environment'],
      [4271, 'world-gen'],
      [4273, 'blocks'],
      [4274, 'items'],
      [4275, 'mobs'],
      [4276, 'weather'],
    ]),
    pack: ids([
      [4472, 'tech'],
      [4473, 'magic'],
      [4474, 'sci-fi'],
      [4475, 'adventure-and-rpg'],
      [4476, 'exploration'],
      [4477, 'mini-game'],
      [4478, 'quests'],
      [4479, 'hardcore'],
      [4480, 'map-based'],
      [4481, 'small-light'],
      [4482, 'extra-large'],
      [4483, 'combat'],
      [4484, 'multiplayer'],
      [4487, 'ftb'],
      [4736, 'skyblock'],
      [5128, 'vanilla-plus'],
      [7418, 'horror'],
      [9243, 'expert'],
    ]),
  },
};

/** The category chips of a list, without the favourites chip that ends every row. */
export const categoryOptions = (platform: Platform, kind: CatalogueKind) =>
  categoryTable[platform][kind];

const messageSection: Record<CatalogueKind, string> = {
  mod: 'mods',
  resourcepack: 'resourcepacks',
  pack: 'packs',
};

/** The message key of a category chip's label. */
export const categoryMessageKey = (platform: Platform, kind: CatalogueKind, slug: string) =>
  `overlays.content.${messageSection[kind]}.${platform}.${slug}`;

/** The project's page on the Modrinth web site. */
export const MODRINTH_SITE = 'https://modrinth.com';
/** The code-hosting site whose source addresses are shown as "owner/repository". */
export const GITHUB_HOST = 'github.com';

/** The project's page on Modrinth's web site: its type and slug under the site's address. */
export const modrinthProjectUrl = (projectType: string, slug: string) =>
  `${MODRINTH_SITE}/${encodeURIComponent(projectType)}/${encodeURIComponent(slug)}`;

/**
 * "owner/repository" of a source address on the code-hosting site (a trailing ".git" removed),
 * or null for any other address.
 */
export function githubRepository(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const host = url.hostname.toLowerCase();
  if (host !== GITHUB_HOST && host !== `www.${GITHUB_HOST}`) return null;
  const parts = url.pathname.split('/').filter(Boolean);
  if (parts.length < 2) return null;
  return `${parts[0]}/${parts[1]!.replace(/\.git$/, '')}`;
}
