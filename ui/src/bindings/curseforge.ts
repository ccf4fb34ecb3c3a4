// The CurseForge catalogue.
import { invoke } from './core';
import type { Json, JsonObject } from './types';

/** The game's id in the CurseForge catalogue, sent unless a search names another game. */
export const minecraftGameId = 432;

/** The whole answer: `data` and `pagination`. */
export const searchMods = (params: { [key: string]: Json }) =>
  invoke<JsonObject>('plugin:curseforge|cmd_search_mods', {
    params: 'gameId' in params ? params : { ...params, gameId: minecraftGameId },
  });
export const getMod = (modId: number) =>
  invoke<JsonObject>('plugin:curseforge|cmd_get_mod', { modId });
export const getModDescription = (modId: number, params = { markup: true }) =>
  invoke<JsonObject>('plugin:curseforge|cmd_get_mod_description', { modId, params });
/** modLoaderType is the catalogue's loader number: Forge 1, Fabric 4, Quilt 5, NeoForge 6. */
export const getModFiles = (
  modId: number,
  params: { gameVersion?: string; modLoaderType?: number },
) => invoke<JsonObject>('plugin:curseforge|cmd_get_mod_files', { modId, params });
export const getModFileDownloadUrl = (modId: number, fileId: number) =>
  invoke<JsonObject>('plugin:curseforge|cmd_get_mod_file_download_url', { modId, fileId });
export const getModTranslations = (modIds: number[]) =>
  invoke<{ modid: number; translated: string }[]>('plugin:curseforge|cmd_get_mod_translations', {
    modIds,
  });
