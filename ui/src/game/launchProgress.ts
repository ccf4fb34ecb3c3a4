// What the launch view shows for each progress record of the install and launch tasks, and how
// it reads the tasks' failures.
import type {
  DownloadState,
  InstallEvent,
  Instance,
  Json,
  JsonObject,
  LaunchEvent,
} from '../bindings/types';
import { errorText } from '../errors';
import { formatBytes } from './format';
import { requestFailure, type FailureReason } from '../network';

/** The bar under the status: moving without a value, or filled to value of max. */
export type Bar = { indeterminate: true } | { indeterminate: false; value: number; max: number };

/** A status line: a message with its values, and text after it (a blank and byte counts). */
export interface Status {
  key: string;
  values?: Record<string, string>;
  suffix?: string;
  bar: Bar;
}

const moving: Bar = { indeterminate: true };
const downloading = (state: DownloadState): Bar => ({
  indeterminate: false,
  value: state.completedBytes,
  max: state.totalBytes,
});

const isObject = (value: unknown): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const asDownload = (value: unknown): DownloadState | null =>
  isObject(value) &&
  typeof value.completedBytes === 'number' &&
  typeof value.totalBytes === 'number'
    ? (value as unknown as DownloadState)
    : null;
const verifying = (state: DownloadState) =>
  state.phase === 'VerifyExistingFiles' || state.totalBytes === 0;

/** The status of an install record, or null when the record changes nothing. */
export function installStatus(event: InstallEvent, loaderName: string): Status | null {
  const name = loaderName;
  switch (event.job) {
    case 'Prepare':
      return { key: 'game.launch.progress.prepareDownload', bar: moving };
    case 'InstallGame':
    case 'InstallJava': {
      const state = asDownload(event.progress);
      if (!state) return null;
      const game = event.job === 'InstallGame';
      if (verifying(state)) {
        return {
          key: game ? 'game.launch.progress.verifyFiles' : 'game.launch.progress.checkJava',
          bar: moving,
        };
      }
      return {
        key: game ? 'game.launch.progress.downloadFiles' : 'game.launch.progress.downloadJava',
        values: {
          current: formatBytes(state.completedBytes),
          total: formatBytes(state.totalBytes),
        },
        bar: downloading(state),
      };
    }
    case 'InstallModLoader': {
      const progress = isObject(event.progress) ? event.progress : null;
      const phase = progress?.phase;
      if (!progress || phase === 'prepare') {
        return { key: 'game.launch.progress.installModLoader', values: { name }, bar: moving };
      }
      if (phase === 'downloadInstaller' || phase === 'prefetchDependencies') {
        const status =
          phase === 'downloadInstaller'
            ? { key: 'game.launch.progress.downloadInstaller', values: { name } }
            : { key: 'game.launch.progress.downloadDeps' };
        const detail = asDownload(progress.detail);
        if (!detail || verifying(detail)) return { ...status, bar: moving };
        return {
          ...status,
          suffix: ` ${formatBytes(detail.completedBytes)} / ${formatBytes(detail.totalBytes)}`,
          bar: downloading(detail),
        };
      }
      if (phase === 'runInstaller') {
        const detail = isObject(progress.detail) ? progress.detail : {};
        const message = typeof detail.message === 'string' ? detail.message : '';
        return { key: 'game.launch.progress.runInstaller', values: { name, message }, bar: moving };
      }
      return null;
    }
    default:
      return null;
  }
}

/** The status of a launch record and whether the game is starting, or null for no change. */
export function launchStatus(event: LaunchEvent): { status: Status; gameStarting: boolean } | null {
  const plain = (key: string, gameStarting = false) => ({
    status: { key, bar: moving },
    gameStarting,
  });
  switch (event.job) {
    case 'Prepare':
      return plain('game.launch.progress.preparingLaunch');
    case 'CompleteFiles': {
      const state = asDownload(event.progress);
      if (state?.phase === 'VerifyExistingFiles') return plain('game.launch.progress.verifyFiles');
      if (state?.phase === 'DownloadFiles') {
        return {
          status: {
            key: 'game.launch.progress.downloadFiles',
            values: { current: String(state.completedBytes), total: String(state.totalBytes) },
            bar: downloading(state),
          },
          gameStarting: false,
        };
      }
      return null;
    }
    case 'GenerateScriptlet':
      return plain('game.launch.progress.generateScript');
    case 'WaitForLaunch':
    case 'LogSettingUser':
    case 'LogLwjglVersion':
    case 'LogOpenALLoaded':
      return plain('game.launch.progress.waitForLaunch', true);
    case 'LogTextureLoaded':
      return plain('game.launch.progress.gameStarted', true);
    default:
      return null;
  }
}

const noJavaKind = 'NoSuitableJavaRuntime';

/** True for the launch error that no Java runtime fits, as a record or as its JSON text. */
export function isNoSuitableJavaRuntime(error: unknown): boolean {
  if (isObject(error) && error.kind === noJavaKind) return true;
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : null;
  if (text === null) return false;
  try {
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) && parsed.kind === noJavaKind;
  } catch {
    return false;
  }
}

/** The text a failure of the flow shows. */
export const launchErrorText = (error: unknown) => errorText(error);

/** What went wrong between the launcher and a service, as the launch view names it. */
export type NetworkTrouble = 'offline' | 'serviceError' | 'slow' | 'webPage';

const troubleOf: Record<FailureReason, NetworkTrouble | null> = {
  offline: 'offline',
  service: 'serviceError',
  slow: 'slow',
  webPage: 'webPage',
  address: null,
  signature: null,
  noFile: null,
  other: null,
};

/**
 * How the game ended, as the launch view words it: the launcher's "exit code: 1" and
 * "signal: 9 (SIGKILL)" as a message key with its values; another text as it is.
 */
export function gameEndStatus(status: string): { key: string; values: Record<string, string> } {
  const exit = /^exit code: (-?\d+)$/.exec(status);
  if (exit) return { key: 'failures.gameEnd.exitCode', values: { code: exit[1]! } };
  const signal = /^signal: (\d+)(?: \((\w+)\))?$/.exec(status);
  if (signal) {
    return { key: 'failures.gameEnd.signal', values: { signal: signal[2] ?? signal[1]! } };
  }
  return { key: '', values: { status } };
}

/** A failure as the launch view shows it. */
export type Failure =
  | { kind: 'network'; trouble: NetworkTrouble; detail: string }
  | { kind: 'gameExited'; status: string; lines: string[] }
  | { kind: 'install'; path: string; detail: string }
  | { kind: 'other'; detail: string };

/**
 * Sorts a failure of the install or the launch for the launch view. A failed install names the
 * folder it was writing into (`installingInto`), unless a service out of reach says more.
 */
export function launchFailure(error: unknown, installingInto: string | null = null): Failure {
  if (isObject(error) && error.kind === 'GameExitedEarly' && isObject(error.message)) {
    const { status, lines } = error.message;
    return {
      kind: 'gameExited',
      status: typeof status === 'string' ? status : '',
      lines: Array.isArray(lines) ? lines.filter((l): l is string => typeof l === 'string') : [],
    };
  }
  const detail = errorText(error);
  const kind = isObject(error) ? error.kind : undefined;
  const trouble =
    kind === undefined || kind === 'Network' ? troubleOf[requestFailure(error).reason] : null;
  if (trouble) return { kind: 'network', trouble, detail };
  if (installingInto !== null) return { kind: 'install', path: installingInto, detail };
  return { kind: 'other', detail };
}

/**
 * Whether the launcher closes after a launch: the instance's own setting when it has one, else
 * the global one.
 */
export function quitsAfterLaunch(instance: Instance, globalLaunch: JsonObject): boolean {
  const own = isObject(instance.config.launch_config as Json)
    ? (instance.config.launch_config as JsonObject).quit_app_after_launch
    : undefined;
  if (typeof own === 'boolean') return own;
  return globalLaunch.quit_app_after_launch === true;
}
