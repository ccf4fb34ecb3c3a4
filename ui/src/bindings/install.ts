// The version lists of the game and its mod loaders. Installing is the task object `InstallTask`
// (tasks.ts).
import { invoke } from './core';
import type { JsonObject } from './types';

export const getMinecraftVersionList = () =>
  invoke<JsonObject>('plugin:install|cmd_get_minecraft_version_list');
export const getFabricVersionList = (mcversion: string) =>
  invoke<JsonObject[]>('plugin:install|cmd_get_fabric_version_list', { mcversion });
export const getQuiltVersionList = (mcversion: string) =>
  invoke<JsonObject[]>('plugin:install|cmd_get_quilt_version_list', { mcversion });
export const getForgeVersionList = () =>
  invoke<Record<string, string[]>>('plugin:install|cmd_get_forge_version_list');
export const getNeoforgeVersionList = () =>
  invoke<string[]>('plugin:install|cmd_get_neoforge_version_list');
