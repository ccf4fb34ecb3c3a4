// The launcher's data folders.
import { invoke } from './core';
import type { DataLocation } from './types';

export const getDataLocation = () => invoke<DataLocation>('plugin:folder|cmd_get_data_location');
export const getInstanceRoot = (instanceId: string) =>
  invoke<string>('plugin:folder|cmd_get_instance_root', { instanceId });
