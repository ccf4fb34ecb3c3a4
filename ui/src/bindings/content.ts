// An instance's content, favourites and world maps.
import { invoke } from './core';
import type { Json, JsonObject } from './types';

export type ContentPlatform = 'modrinth' | 'curseforge';

/**
 * A world's level data keeps the game's number arrays as objects holding their bytes under one of
 * these keys (each element most significant byte first).
 */
export const NBT_BYTE_ARRAY_KEY = '__brask_byte_array';
export const NBT_INT_ARRAY_KEY = '__brask_int_array';
export const NBT_LONG_ARRAY_KEY = '__brask_long_array';

/** An int array of level data (the spawn position `Data.spawn.pos`) as its numbers. */
export function nbtIntArray(value: Json | undefined): number[] | undefined {
  if (Array.isArray(value))
    return value.every((v) => typeof v === 'number') ? (value as number[]) : undefined;
  if (value === null || typeof value !== 'object') return undefined;
  const bytes = value[NBT_INT_ARRAY_KEY];
  if (!Array.isArray(bytes) || bytes.length % 4 !== 0) return undefined;
  const numbers: number[] = [];
  for (let i = 0; i < bytes.length; i += 4) {
    let n = 0;
    for (let k = 0; k < 4; k++) {
      const b = bytes[i + k];
      if (typeof b !== 'number') return undefined;
      n = (n << 8) | (b & 0xff);
    }
    numbers.push(n);
  }
  return numbers;
}

/**
 * A world's level.dat, tag by tag as the file holds it: the file is the world's own, so any tag
 * may be missing or of another kind.
 */
export type LevelDat = JsonObject;

/** The loaders a mod file is read as ("unknown" when no reader knew it). */
export type ModFileLoader = 'forge' | 'neoforge' | 'fabric' | 'quilt' | 'liteloader' | 'unknown';

export type ModAuthor = { name: string; contact: { [kind: string]: string } | null };

/**
 * One mod of an instance as the launcher read it from its file and the catalogues, as far as the
 * page reads it (the requirements it declares are left out).
 */
export type ResolvedMod = {
  /** The mod file; a mod found inside another carries that file's path. */
  path: string;
  name: string;
  description: string | null;
  version: string | null;
  authors: ModAuthor[];
  license: string[] | null;
  /** A data URL of the file's own picture, or the catalogue's icon address. */
  icon: string | null;
  loader: ModFileLoader;
  /** Switched off by its file name. */
  disabled: boolean;
  /** Found inside another mod file. */
  embedded: boolean;
  source: ContentPlatform | null;
  source_id: string | null;
  version_id: string | null;
};

/** A resource pack of an instance: pack.mcmeta as written, its picture and its name. */
export type Resourcepack = {
  metadata: Json;
  /** A data URL of pack.png, when the pack has one. */
  icon: string | null;
  name: string;
  path: string;
};

/** Folder name -> level.dat of every world whose level.dat reads. */
export const getAllLevels = (instanceId: string) =>
  invoke<Record<string, LevelDat>>('plugin:content|cmd_get_all_levels', { instanceId });
export const getSaveIcon = (instanceId: string, folderName: string) =>
  invoke<string>('plugin:content|cmd_get_save_icon', { instanceId, folderName });
export const getSavePath = (instanceId: string, folderName: string) =>
  invoke<string>('plugin:content|cmd_get_save_path', { instanceId, folderName });
export const deleteSave = (instanceId: string, folderName: string) =>
  invoke<null>('plugin:content|cmd_delete_save', { instanceId, folderName });
export const getAllResourcepacks = (instanceId: string) =>
  invoke<Resourcepack[]>('plugin:content|cmd_get_all_resourcepacks', { instanceId });
export const listScreenshots = (instanceId: string) =>
  invoke<string[]>('plugin:content|cmd_list_screenshots', { instanceId });
export const parseMods = (instanceId: string) =>
  invoke<ResolvedMod[]>('plugin:content|cmd_parse_mods', { instanceId });
export const checkModInstalled = (
  instanceId: string,
  platform: ContentPlatform,
  projectId: string,
) =>
  invoke<{ installed: boolean; mods: ResolvedMod[] }>('plugin:content|cmd_check_mod_installed', {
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
  dimension?: string;
  water: boolean;
  shading: boolean;
  altitudeShading: boolean;
  [key: string]: Json | undefined;
}
/** One tile; `png` is the plain Base64 of the picture. */
export const renderWorldMap = (request: WorldMapRequest) =>
  invoke<{ width: number; height: number; png: string }>('plugin:content|cmd_render_world_map', {
    request,
  });
