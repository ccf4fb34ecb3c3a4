// Instances.
import { newest } from '../newest';
import { invoke } from './core';
import type { Instance, InstanceConfig, InstanceSortBy } from './types';

export const listInstances = (sortBy: InstanceSortBy) =>
  invoke<Instance[]>('plugin:instance|cmd_list_instances', { sortBy });

/**
 * The instance list for a reload: a reload started later wins over an earlier one still running,
 * whose list (or failure) then resolves to undefined instead.
 */
export const reloadInstances = newest(listInstances);

/** Without an id the back end gives the instance a new one. */
export const createInstance = (config: InstanceConfig, id?: string) =>
  invoke<null>('plugin:instance|cmd_create_instance', { config, id });
export const updateInstance = (config: InstanceConfig, id: string) =>
  invoke<null>('plugin:instance|cmd_update_instance', { config, id });
export const deleteInstance = (id: string) =>
  invoke<null>('plugin:instance|cmd_delete_instance', { id });
export const removeInstallLock = (id: string) =>
  invoke<null>('plugin:instance|cmd_remove_install_lock', { id });
export const addBackgroundFile = (path: string, id: string) =>
  invoke<null>('plugin:instance|cmd_add_background_file', { path, id });
export const getBackgroundPath = (id: string) =>
  invoke<string>('plugin:instance|cmd_get_background_path', { id });
export const removeBackground = (id: string) =>
  invoke<null>('plugin:instance|cmd_remove_background', { id });
/** Seconds played. */
export const calculatePlaytime = (id: string) =>
  invoke<number>('plugin:instance|cmd_calculate_playtime', { id });
