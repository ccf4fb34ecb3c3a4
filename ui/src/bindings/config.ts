// Settings.
import { invoke } from './core';
import type { Config } from './types';

export const loadConfigFile = () => invoke<Config>('plugin:config|cmd_load_config_file');
export const getDefaultConfig = () => invoke<Config>('plugin:config|cmd_get_default_config');
export const saveConfig = (config: Config) =>
  invoke<null>('plugin:config|cmd_save_config', { config });
export const getSystemLanguage = () => invoke<string>('plugin:config|cmd_get_system_language');
/** Stores the picture as the launcher's background; resolves to the stored file's name. */
export const setBackgroundImage = (path: string) =>
  invoke<string>('plugin:config|cmd_set_background_image', { path });
export const removeBackgroundImage = () =>
  invoke<null>('plugin:config|cmd_remove_background_image');
