// The CurseForge catalogue.
import { invoke } from './core';
import type { Json } from './types';

/** A mod (project) as the catalogue describes it. */
export interface CurseforgeMod {
  id: number;
  name?: string;
  summary?: string;
  classId?: number;
  logo?: { url?: string; thumbnailUrl?: string } | null;
  links?: { websiteUrl?: string | null; sourceUrl?: string | null };
  authors?: { name?: string }[];
  categories?: { slug?: string }[];
  latestFilesIndexes?: { gameVersion?: string }[];
  downloadCount?: number;
  thumbsUpCount?: number;
}

export interface CurseforgeFile {
  id: number;
  fileName?: string;
  fileLength?: number;
  isAvailable?: boolean;
  downloadUrl?: string | null;
  /** `algo` 1 is SHA-1, 2 MD5. */
  hashes?: { algo?: number; value?: string }[];
}

/**
 * The catalogue's answers hold what was asked for under `data`. Its error replies (an error
 * status with a JSON body) reach the page as answers too, without it.
 */
export interface CurseforgeAnswer<T> {
  data?: T;
}

export interface CurseforgeSearchAnswer extends CurseforgeAnswer<CurseforgeMod[]> {
  pagination?: { index?: number; pageSize?: number; resultCount?: number; totalCount?: number };
}

/** The game's id in the CurseForge catalogue, sent unless a search names another game. */
export const minecraftGameId = 432;

/** The whole answer: `data` and `pagination`. */
export const searchMods = (params: { [key: string]: Json }) =>
  invoke<CurseforgeSearchAnswer>('plugin:curseforge|cmd_search_mods', {
    params: 'gameId' in params ? params : { ...params, gameId: minecraftGameId },
  });
export const getMod = (modId: number) =>
  invoke<CurseforgeAnswer<CurseforgeMod>>('plugin:curseforge|cmd_get_mod', { modId });
export const getModDescription = (modId: number, params = { markup: true }) =>
  invoke<CurseforgeAnswer<string>>('plugin:curseforge|cmd_get_mod_description', { modId, params });
/** modLoaderType is the catalogue's loader number: Forge 1, Fabric 4, Quilt 5, NeoForge 6. */
export const getModFiles = (
  modId: number,
  params: { gameVersion?: string; modLoaderType?: number },
) =>
  invoke<CurseforgeAnswer<CurseforgeFile[]>>('plugin:curseforge|cmd_get_mod_files', {
    modId,
    params,
  });
export const getModFileDownloadUrl = (modId: number, fileId: number) =>
  invoke<CurseforgeAnswer<string | null>>('plugin:curseforge|cmd_get_mod_file_download_url', {
    modId,
    fileId,
  });
export const getModTranslations = (modIds: number[]) =>
  invoke<{ modid: number; translated: string }[]>('plugin:curseforge|cmd_get_mod_translations', {
    modIds,
  });
