// The version lists of the game and its mod loaders. Installing is the task object `InstallTask`
// (tasks.ts).
import { invoke } from './core';

/** One published game version; the texts as the game's version service sent them. */
export type GameVersionInfo = {
  id: string;
  /** "release", "snapshot", "old_beta", "old_alpha", ... */
  type: string;
  url: string;
  time: string;
  releaseTime: string;
  sha1: string;
  complianceLevel: number;
};

/** Every published game version, in the service's order, and the newest of either kind. */
export type VersionManifest = {
  latest: { release: string; snapshot: string };
  versions: GameVersionInfo[];
};

/**
 * One loader version of the Fabric or Quilt list, newest first, as far as the page reads it (the
 * rest is the loader's own description of its libraries).
 */
export type LoaderVersionEntry = {
  loader: { maven: string; version: string };
  intermediary: { maven: string; version: string };
};

export const getMinecraftVersionList = () =>
  invoke<VersionManifest>('plugin:install|cmd_get_minecraft_version_list');
export const getFabricVersionList = (mcversion: string) =>
  invoke<LoaderVersionEntry[]>('plugin:install|cmd_get_fabric_version_list', { mcversion });
export const getQuiltVersionList = (mcversion: string) =>
  invoke<LoaderVersionEntry[]>('plugin:install|cmd_get_quilt_version_list', { mcversion });
export const getForgeVersionList = () =>
  invoke<Record<string, string[]>>('plugin:install|cmd_get_forge_version_list');
export const getNeoforgeVersionList = () =>
  invoke<string[]>('plugin:install|cmd_get_neoforge_version_list');
