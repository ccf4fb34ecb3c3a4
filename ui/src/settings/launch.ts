// The launch settings the settings page and an instance's own settings edit, and their advanced
// options: those the reset returns to the defaults.
import type { JsonObject } from '../bindings/types';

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

/** The advanced options' texts; with `gc` and the two switches they make up the reset. */
export const advancedTexts = [
  'extra_jvm_args',
  'extra_mc_args',
  'extra_class_paths',
  'execute_before_launch',
  'wrap_command',
  'execute_after_launch',
] as const satisfies readonly (keyof LaunchSettings)[];

export const advancedSwitches = [
  'ignore_invalid_minecraft_certificates',
  'ignore_patch_discrepancies',
] as const satisfies readonly (keyof LaunchSettings)[];

/** The advanced options a reset copies from the defaults (the file check is not one of them). */
export const advancedKeys = ['gc', ...advancedTexts, ...advancedSwitches] as const;

/** The advanced options of a launch record; an instance's own settings may leave any out. */
export type AdvancedOptions = Partial<Record<(typeof advancedKeys)[number], unknown>>;

/**
 * The catalogue name of each advanced row (and of the file check beside them); the row's
 * description is the same name followed by "Desc".
 */
export const advancedLabels: Record<
  (typeof advancedTexts)[number] | (typeof advancedSwitches)[number] | 'skip_check_files',
  string
> = {
  extra_jvm_args: 'jvmArgs',
  extra_mc_args: 'gameArgs',
  extra_class_paths: 'classPath',
  execute_before_launch: 'beforeLaunch',
  wrap_command: 'wrapCommand',
  execute_after_launch: 'afterLaunch',
  ignore_invalid_minecraft_certificates: 'ignoreInvalidCerts',
  ignore_patch_discrepancies: 'ignorePatchDiff',
  skip_check_files: 'skipFileCheck',
};

/** The garbage collectors offered. */
export const collectors = ['G1', 'Z', 'Parallel', 'Serial'] as const;

/**
 * True when any advanced option differs from G1, empty texts and both switches off; a missing
 * one is as it comes.
 */
export function advancedChanged(launch: AdvancedOptions | JsonObject): boolean {
  if ((launch.gc ?? 'G1') !== 'G1') return true;
  if (advancedTexts.some((key) => (launch[key] ?? '') !== '')) return true;
  return advancedSwitches.some((key) => launch[key] === true);
}

/** Copies the advanced options of `defaults` into `launch` (a missing default becomes null). */
export function resetAdvanced(launch: AdvancedOptions, defaults: AdvancedOptions): void {
  for (const key of advancedKeys) launch[key] = structuredClone(defaults[key] ?? null);
}
