// The system the launcher runs on.
import { invoke } from './core';
import type { PlatformInfo } from './types';

export const getPlatformInfo = () => invoke<PlatformInfo>('plugin:platform|cmd_get_platform_info');
