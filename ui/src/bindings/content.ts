// An instance's content, favourites and world maps.
import { invoke } from './core';
import type { Json, JsonObject } from './types';

export type ContentPlatform = 'modrinth' | 'curseforge';

export const getAllLevels = (instanceId: string) =>
  invoke<Record<string, JsonObject>>('plugin:content|cmd_get_all_levels', { instanceId });
export const getSaveIcon = (instanceId: string, folderName: string) =>
  invoke<string>('plugin:content|cmd_get_save_icon', { instanceId, folderName });
export const getSavePath = (instanceId: string, folderName: string) =>
  invoke<string>('plugin:content|cmd_get_save_path', { instanceId, folderName });
export const deleteSave = (instanceId: string, folderName: string) =>
  invoke<null>('plugin:content|cmd_delete_save', { instanceId, folderName });
export const getAllResourcepacks = (instanceId: string) =>
  invoke<JsonObject[]>('plugin:content|cmd_get_all_resourcepacks', { instanceId });
export const listScreenshots = (instanceId: string) =>
  invoke<string[]>('plugin:content|cmd_list_screenshots', { instanceId });
export const parseMods = (instanceId: string) =>
  invoke<JsonObject[]>('plugin:content|cmd_parse_mods', { instanceId });
export const checkModInstalled = (
  instanceId: string,
  platform: ContentPlatform,
  projectId: string,
) =>
  invoke<{ installed: boolean; mods: JsonObject[] }>('plugin:content|cmd_check_mod_installed', {
    instanceId,
    platform,
    projectId,
  });
export const removeModFiles = (instanceId: string, files: string[]) =>
  invoke<null>('plugin:content|cmd_remove_mod_files', { instanceId, files });

export interface Favorite {
  platform: string;
  content_type: string;
  project_id: string;
}
export const listFavorites = () => invoke<Favorite[]>('plugin:content|cmd_list_favorites');
export const addFavorite = (platform: string, contentType: string, projectId: string) =>
  invoke<null>('plugin:content|cmd_add_favorite', { platform, contentType, projectId });
export const removeFavorite = (platform: string, contentType: string, projectId: string) =>
  invoke<null>('plugin:content|cmd_remove_favorite', { platform, contentType, projectId });

export interface WorldMapRequest {
  instanceId: string;
  folderName: string;
  width: number;
  height: number;
  centerX: number;
  centerZ: number;
  dimension: string;
  water: boolean;
  shading: boolean;
  altitudeShading: boolean;
  [key: string]: Json;
}
/** One tile; `png` is the plain Base64 of the picture. */
export const renderWorldMap = (request: WorldMapRequest) =>
  invoke<{ width: number; height: number; png: string }>('plugin:content|cmd_render_world_map', {
    request,
  });
