// The launch settings the settings page edits, and its advanced options: those the reset returns
// to the defaults.

export interface LaunchSettings {
  auto_memory: boolean;
  max_memory: number;
  width: number;
  height: number;
  fullscreen: boolean;
  quit_app_after_launch: boolean;
  gc: string;
  extra_jvm_args: string;
  extra_mc_args: string;
  extra_class_paths: string;
  execute_before_launch: string;
  wrap_command: string;
  execute_after_launch: string;
  ignore_invalid_minecraft_certificates: boolean;
  ignore_patch_discrepancies: boolean;
  skip_check_files: boolean;
}

export const textOptions = [
  'extra_jvm_args',
  'extra_mc_args',
  'extra_class_paths',
  'execute_before_launch',
  'wrap_command',
  'execute_after_launch',
] as const satisfies readonly (keyof LaunchSettings)[];

/** The advanced options a reset copies from the defaults (the file check is not one of them). */
export const advancedKeys = [
  'gc',
  ...textOptions,
  'ignore_invalid_minecraft_certificates',
  'ignore_patch_discrepancies',
] as const satisfies readonly (keyof LaunchSettings)[];

/** True while the advanced options are as they come: G1, no texts, both switches off. */
export function advancedUnchanged(launch: LaunchSettings): boolean {
  return (
    launch.gc === 'G1' &&
    textOptions.every((key) => !launch[key]) &&
    !launch.ignore_invalid_minecraft_certificates &&
    !launch.ignore_patch_discrepancies
  );
}

/** Copies the advanced options of `defaults` into `launch`. */
export function resetAdvanced(launch: LaunchSettings, defaults: LaunchSettings): void {
  for (const key of advancedKeys)
    (launch as unknown as Record<string, unknown>)[key] = defaults[key];
}
