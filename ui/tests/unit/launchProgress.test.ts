// What the launch view shows for each record of the install and launch tasks, how it reads their
// failures, and whether the launcher closes after a launch.
import { describe, expect, it } from 'vitest';

import type { DownloadState, Instance } from '../../src/bindings/types';
import {
  gameEndStatus,
  installStatus,
  isNoSuitableJavaRuntime,
  launchErrorText,
  launchFailure,
  launchStatus,
  quitsAfterLaunch,
} from '../../src/game/launchProgress';
import { translator } from './translate';

const download = (phase: string, completedBytes: number, totalBytes: number): DownloadState => ({
  completedTasks: 0,
  totalTasks: 1,
  completedBytes,
  totalBytes,
  phase,
  speed: 0,
});
const moving = { indeterminate: true };
const bar = (value: number, max: number) => ({ indeterminate: false, value, max });

describe('install records', () => {
  it.each([
    [{ job: 'Prepare' }, { key: 'game.launch.progress.prepareDownload', bar: moving }],
    [
      { job: 'InstallGame', progress: download('VerifyExistingFiles', 5, 10) },
      { key: 'game.launch.progress.verifyFiles', bar: moving },
    ],
    [
      { job: 'InstallGame', progress: download('DownloadFiles', 0, 0) },
      { key: 'game.launch.progress.verifyFiles', bar: moving },
    ],
    [
      { job: 'InstallGame', progress: download('DownloadFiles', 1536, 1048576) },
      {
        key: 'game.launch.progress.downloadFiles',
        values: { current: '1.50 KB', total: '1.00 MB' },
        bar: bar(1536, 1048576),
      },
    ],
    [
      { job: 'InstallJava', progress: download('VerifyExistingFiles', 0, 9) },
      { key: 'game.launch.progress.checkJava', bar: moving },
    ],
    [
      { job: 'InstallJava', progress: download('DownloadFiles', 1023, 2048) },
      {
        key: 'game.launch.progress.downloadJava',
        values: { current: '1023 B', total: '2.00 KB' },
        bar: bar(1023, 2048),
      },
    ],
    [
      { job: 'InstallModLoader', progress: null },
      { key: 'game.launch.progress.installModLoader', values: { name: 'Forge' }, bar: moving },
    ],
    [
      { job: 'InstallModLoader', progress: { phase: 'prepare', detail: null } },
      { key: 'game.launch.progress.installModLoader', values: { name: 'Forge' }, bar: moving },
    ],
    [
      { job: 'InstallModLoader', progress: { phase: 'downloadInstaller', detail: null } },
      { key: 'game.launch.progress.downloadInstaller', values: { name: 'Forge' }, bar: moving },
    ],
    [
      {
        job: 'InstallModLoader',
        progress: { phase: 'prefetchDependencies', detail: download('VerifyExistingFiles', 1, 2) },
      },
      { key: 'game.launch.progress.downloadDeps', bar: moving },
    ],
    [
      {
        job: 'InstallModLoader',
        progress: { phase: 'downloadInstaller', detail: download('DownloadFiles', 1024, 2048) },
      },
      {
        key: 'game.launch.progress.downloadInstaller',
        values: { name: 'Forge' },
        suffix: ' 1.00 KB / 2.00 KB',
        bar: bar(1024, 2048),
      },
    ],
    [
      {
        job: 'InstallModLoader',
        progress: { phase: 'runInstaller', detail: { message: 'Extracting' } },
      },
      {
        key: 'game.launch.progress.runInstaller',
        values: { name: 'Forge', message: 'Extracting' },
        bar: moving,
      },
    ],
    [
      { job: 'InstallModLoader', progress: { phase: 'runInstaller', detail: null } },
      {
        key: 'game.launch.progress.runInstaller',
        values: { name: 'Forge', message: '' },
        bar: moving,
      },
    ],
  ])('%j shows %j', (event, status) =>
    expect(installStatus(event as never, 'Forge')).toEqual(status),
  );

  it.each([
    { job: 'InstallGame' },
    { job: 'InstallJava', progress: null },
    { job: 'InstallModLoader', progress: { phase: 'somethingNew', detail: null } },
    { job: 'Unknown' },
  ])('%j changes nothing', (event) => expect(installStatus(event as never, 'Forge')).toBeNull());
});

describe('launch records', () => {
  it.each([
    ['Prepare', undefined, 'game.launch.progress.preparingLaunch', false],
    ['GenerateScriptlet', undefined, 'game.launch.progress.generateScript', false],
    ['WaitForLaunch', undefined, 'game.launch.progress.waitForLaunch', true],
    ['LogSettingUser', undefined, 'game.launch.progress.waitForLaunch', true],
    ['LogLwjglVersion', undefined, 'game.launch.progress.waitForLaunch', true],
    ['LogOpenALLoaded', undefined, 'game.launch.progress.waitForLaunch', true],
    ['LogTextureLoaded', undefined, 'game.launch.progress.gameStarted', true],
    [
      'CompleteFiles',
      download('VerifyExistingFiles', 1, 2),
      'game.launch.progress.verifyFiles',
      false,
    ],
  ])('%s shows %s', (job, progress, key, gameStarting) => {
    expect(launchStatus({ job, progress } as never)).toEqual({
      status: { key, bar: moving },
      gameStarting,
    });
  });

  it('shows the file check as plain numbers and ignores the rest', () => {
    expect(
      launchStatus({ job: 'CompleteFiles', progress: download('DownloadFiles', 10, 40) }),
    ).toEqual({
      status: {
        key: 'game.launch.progress.downloadFiles',
        values: { current: '10', total: '40' },
        bar: bar(10, 40),
      },
      gameStarting: false,
    });
    for (const event of [
      { job: 'InstallAuthlibInjector', progress: download('DownloadFiles', 1, 2) },
      { job: 'CompleteFiles', progress: null },
      { job: 'Unknown' },
    ]) {
      expect(launchStatus(event)).toBeNull();
    }
  });
});

describe('failures', () => {
  it.each([
    [{ kind: 'NoSuitableJavaRuntime' }, true],
    [{ kind: 'NoSuitableJavaRuntime', message: 'none' }, true],
    ['{"kind":"NoSuitableJavaRuntime"}', true],
    [new Error('{"kind":"NoSuitableJavaRuntime","message":"x"}'), true],
    ['NoSuitableJavaRuntime', false],
    ['{"kind":"Io"}', false],
    [{ kind: 'Io', message: 'NoSuitableJavaRuntime' }, false],
    ['{not json', false],
    [null, false],
    [42, false],
  ])('%j is the missing Java: %s', (error, expected) =>
    expect(isNoSuitableJavaRuntime(error)).toBe(expected),
  );

  it.each([
    ['plain text', 'plain text'],
    [new Error('script error'), 'script error'],
    [{ kind: 'Network', message: 'connection refused' }, 'connection refused'],
    [{ kind: 'Aborted' }, 'Aborted'],
    [{ kind: 'HttpResponse', message: { status: 500 } }, 'HttpResponse'],
    [42, '42'],
  ])('%j reads as %j', (error, text) => expect(launchErrorText(error)).toBe(text));
});

describe('failures as the launch view sorts them', () => {
  const refused =
    "Failed to connect to 127.0.0.1 port 40521 after 4 ms: Couldn't connect to server";
  it.each([
    [
      { kind: 'Network', message: refused },
      { kind: 'network', trouble: 'offline', detail: refused },
    ],
    [
      { kind: 'Network', message: 'Could not resolve host: piston-meta.example' },
      {
        kind: 'network',
        trouble: 'offline',
        detail: 'Could not resolve host: piston-meta.example',
      },
    ],
    [
      {
        kind: 'Network',
        message: 'HTTP status server error (503 Service Unavailable) for url (http://x/v.json)',
      },
      {
        kind: 'network',
        trouble: 'serviceError',
        detail: 'HTTP status server error (503 Service Unavailable) for url (http://x/v.json)',
      },
    ],
    [
      { kind: 'Network', message: 'Operation timed out after 30000 milliseconds with 0 bytes' },
      {
        kind: 'network',
        trouble: 'slow',
        detail: 'Operation timed out after 30000 milliseconds with 0 bytes',
      },
    ],
    // A network's sign-in page in place of a file: the player is told to sign in.
    [
      {
        kind: 'Network',
        message:
          'the answer for url (http://x/i.json) is a web page (HTTP status 200 OK), not the expected file: a network sign-in page is the likely cause',
      },
      {
        kind: 'network',
        trouble: 'webPage',
        detail:
          'the answer for url (http://x/i.json) is a web page (HTTP status 200 OK), not the expected file: a network sign-in page is the likely cause',
      },
    ],
    // Not a transport's words: shown as they are.
    [
      { kind: 'Io', message: 'cannot connect the dots' },
      { kind: 'other', detail: 'cannot connect the dots' },
    ],
    [
      { kind: 'Network', message: 'odd' },
      { kind: 'other', detail: 'odd' },
    ],
    [{ kind: 'InvalidProfile' }, { kind: 'other', detail: 'InvalidProfile' }],
    [
      {
        kind: 'GameExitedEarly',
        message: { status: 'exit code: 1', lines: ['Error: Could not create the JVM.', 7] },
      },
      { kind: 'gameExited', status: 'exit code: 1', lines: ['Error: Could not create the JVM.'] },
    ],
  ])('%j is %j', (error, failure) => expect(launchFailure(error)).toEqual(failure));
});

describe("how the game's end is worded", () => {
  const words = (status: string, language: string) => {
    const t = translator(language);
    const end = gameEndStatus(status);
    return t('game.launch.failure.gameExited', {
      status: end.key ? t(end.key, end.values) : status,
    });
  };
  it.each([
    ['exit code: 1', 'en_us', 'The game closed before it started (exit code: 1).'],
    ['exit code: 1', 'de_de', 'Das Spiel wurde beendet, bevor es gestartet ist (Exit-Code 1).'],
    [
      'signal: 9 (SIGKILL)',
      'de_de',
      'Das Spiel wurde beendet, bevor es gestartet ist (beendet durch SIGKILL).',
    ],
    ['signal: 64', 'en_us', 'The game closed before it started (stopped by 64).'],
    // A text the launcher does not write this way is shown as it is.
    ['core dumped', 'en_us', 'The game closed before it started (core dumped).'],
  ])('%s in %s', (status, language, text) => expect(words(status, language)).toBe(text));
});

describe('closing after a launch', () => {
  const withOwn = (value: boolean | null): Instance =>
    ({
      config: {
        name: 'x',
        runtime: { minecraft: '1.20.1', mod_loader_type: null, mod_loader_version: null },
        launch_config: {
          enable_instance_specific_settings: value !== null,
          quit_app_after_launch: value,
        },
      },
    }) as unknown as Instance;

  it('follows the instance when it says, else the global setting', () => {
    expect(quitsAfterLaunch(withOwn(null), { quit_app_after_launch: true })).toBe(true);
    expect(quitsAfterLaunch(withOwn(null), { quit_app_after_launch: false })).toBe(false);
    expect(quitsAfterLaunch(withOwn(false), { quit_app_after_launch: true })).toBe(false);
    expect(quitsAfterLaunch(withOwn(true), { quit_app_after_launch: false })).toBe(true);
  });
});
