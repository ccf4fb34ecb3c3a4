// What the setup wizard reckons without the page: its steps with their forward buttons, whether
// this machine can take the game maker's Java runtimes, and the first instance of the newest
// release or snapshot.
import type { InstanceConfig, JsonObject, PlatformInfo } from '../bindings/types';

export const steps = [
  { name: 'language', forward: 'setup.steps.start' },
  { name: 'palette', forward: 'setup.steps.addAccount' },
  { name: 'add-account', forward: 'setup.steps.javaSettings' },
  { name: 'java-settings', forward: 'setup.steps.launchOptions' },
  { name: 'launch-options', forward: 'setup.steps.importInstances' },
  { name: 'import-instances', forward: 'setup.steps.finish' },
] as const;

export const lastStep = steps.length - 1;

/** The game maker's runtimes exist for x64 and Arm64 Windows and macOS, and x64 Linux. */
export function supportsMojangJava(platform: Pick<PlatformInfo, 'arch' | 'os_family'> | undefined) {
  if (!platform) return false;
  const { arch, os_family } = platform;
  if (os_family === 'Windows' || os_family === 'Macos') return arch === 'X64' || arch === 'Aarch64';
  return os_family === 'Linux' && arch === 'X64';
}

/**
 * What the Java step does when shown: on a machine without the game maker's runtimes it switches
 * fetching them off. True when they exist here.
 */
export function prepareJavaStep(
  config: { prefer_mojang_java: boolean },
  platform: Pick<PlatformInfo, 'arch' | 'os_family'> | undefined,
): boolean {
  const supported = supportsMojangJava(platform);
  if (!supported) config.prefer_mojang_java = false;
  return supported;
}

export type LatestKind = 'release' | 'snapshot';

export interface LatestInstanceDeps {
  fetchManifest(): Promise<JsonObject>;
  create(config: InstanceConfig): Promise<unknown>;
  /** The instance's name in the current language. */
  name(kind: LatestKind): string;
}

/**
 * Creates one more instance of the newest game version of the kind; resolves to the version's
 * id. Without an id the back end gives the instance a new identifier.
 */
export async function createLatestInstance(
  kind: LatestKind,
  deps: LatestInstanceDeps,
): Promise<string> {
  const manifest = await deps.fetchManifest();
  const latest = manifest.latest as JsonObject | undefined;
  const version = latest?.[kind];
  if (typeof version !== 'string' || version === '') {
    throw new Error(`the version manifest names no latest ${kind}`);
  }
  await deps.create({
    name: deps.name(kind),
    runtime: { minecraft: version, mod_loader_type: null, mod_loader_version: null },
    launch_config: { enable_instance_specific_settings: false },
  });
  return version;
}
