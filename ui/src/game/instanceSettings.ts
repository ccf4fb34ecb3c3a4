// The instance's own launch settings: what switching them on copies from the global ones (the
// advanced options are the settings page's, `settings/launch.ts`).
import type { Json, JsonObject } from '../bindings/types';

/** The global launch settings an instance copies when its own settings are switched on. */
const copiedKeys = [
  'auto_memory',
  'max_memory',
  'server',
  'width',
  'height',
  'fullscreen',
  'extra_jvm_args',
  'extra_mc_args',
  'is_demo',
  'ignore_invalid_minecraft_certificates',
  'ignore_patch_discrepancies',
  'extra_class_paths',
  'gc',
  'launcher_name',
  'wrap_command',
  'execute_before_launch',
  'execute_after_launch',
  'skip_check_files',
  'quit_app_after_launch',
] as const;

const isObject = (value: Json | undefined): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/**
 * The launch settings of an instance whose own settings were just switched on: the switch and a
 * copy of the global launch settings; the server only when the global one has an address.
 */
export function instanceOverrides(globalLaunch: JsonObject): JsonObject {
  const copy: JsonObject = { enable_instance_specific_settings: true };
  for (const key of copiedKeys) {
    const value = globalLaunch[key];
    if (value === undefined) continue;
    if (key === 'server') {
      if (isObject(value) && value.ip !== undefined && value.ip !== null && value.ip !== '') {
        copy.server = { ip: value.ip, port: value.port ?? null };
      }
      continue;
    }
    copy[key] = structuredClone(value);
  }
  return copy;
}

/** The launch settings of an instance whose own settings were just switched off. */
export const noOverrides = (): JsonObject => ({ enable_instance_specific_settings: false });
