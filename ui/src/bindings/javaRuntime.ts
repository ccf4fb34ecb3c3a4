// The Java installations of the system.
import { invoke } from './core';
import type { Json, JsonObject } from './types';

export const scanJava = () =>
  invoke<{ runtimes: JsonObject[]; [key: string]: Json }>('plugin:java-runtime|cmd_scan_java');
