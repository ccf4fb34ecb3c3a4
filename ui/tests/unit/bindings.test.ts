// The bindings that do more than pass a call on.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { nbtIntArray } from '../../src/bindings/content';
import { searchMods } from '../../src/bindings/curseforge';
import { reloadInstances } from '../../src/bindings/instance';
import {
  checkLibraryValid,
  onSessionEvent,
  sessionStateName,
} from '../../src/bindings/multiplayer';
import { openDialog } from '../../src/bindings/shell';
import {
  ContentDownloadTask,
  InstallTask,
  LaunchTask,
  MicrosoftLoginTask,
  MultiplayerLibraryDownloadTask,
} from '../../src/bindings/tasks';
import type { Config, Instance } from '../../src/bindings/types';
import { fakeHost, type FakeHost } from './bridge';

let host: FakeHost;
beforeEach(() => {
  host = fakeHost();
});

describe('checkLibraryValid', () => {
  it.each([
    ['an answer', true],
    ['a rejection', false],
  ])('turns %s into %s', async (_, valid) => {
    const checked = checkLibraryValid();
    const call = host.last('plugin:multiplayer|cmd_check_library_valid');
    if (valid) host.resolve(call, null);
    else host.reject(call, { kind: 'LibraryInvalid', message: 'digest differs' });
    await expect(checked).resolves.toBe(valid);
  });
});

describe('nbtIntArray', () => {
  it.each([
    [{ __brask_int_array: [0, 0, 0, 16, 0, 0, 0, 70, 255, 255, 255, 253] }, [16, 70, -3]],
    [
      [16, 70, -3],
      [16, 70, -3],
    ],
    [{ __brask_int_array: [0, 0, 1] }, undefined],
    [{ __brask_long_array: [0, 0, 0, 0, 0, 0, 0, 1] }, undefined],
    ['16 70 -3', undefined],
    [undefined, undefined],
  ])('reads %j as %j', (value, numbers) => {
    expect(nbtIntArray(value)).toEqual(numbers);
  });
});

describe('reloadInstances', () => {
  const list = (id: string) => [{ id }] as Instance[];

  it('drops the list of a reload that a later reload overtook', async () => {
    const older = reloadInstances('Name');
    const newer = reloadInstances('Playtime');
    const [olderCall, newerCall] = host.posted;
    expect(newerCall.args).toEqual({ sortBy: 'Playtime' });
    host.resolve(newerCall, list('new'));
    host.resolve(olderCall, list('old'));
    await expect(newer).resolves.toEqual(list('new'));
    await expect(older).resolves.toBeUndefined();
  });

  it('keeps a list that arrived before the next reload started', async () => {
    const first = reloadInstances('Name');
    host.resolve(host.last('plugin:instance|cmd_list_instances'), list('a'));
    await expect(first).resolves.toEqual(list('a'));
    const second = reloadInstances('Name');
    host.resolve(host.last('plugin:instance|cmd_list_instances'), list('b'));
    await expect(second).resolves.toEqual(list('b'));
  });
});

describe('curseforge searchMods', () => {
  it.each([
    [{ searchFilter: 'maps' }, { searchFilter: 'maps', gameId: 432 }],
    [
      { searchFilter: 'maps', gameId: 78022 },
      { searchFilter: 'maps', gameId: 78022 },
    ],
  ])('sends %j as %j', (params, sent) => {
    void searchMods(params);
    expect(host.last('plugin:curseforge|cmd_search_mods').args).toEqual({ params: sent });
  });
});

describe('multiplayer session events', () => {
  it('subscribe to the launcher once and reach the handlers of each kind', async () => {
    const joined = vi.fn();
    const state = vi.fn();
    const first = onSessionEvent('player-joined', joined);
    const listenCall = host.last('plugin:event|listen');
    expect(listenCall.args.event).toBe('brask-quorrel://event');
    host.resolve(listenCall, 1);
    const stopJoined = await first;
    const stopState = await onSessionEvent('state-changed', state);
    expect(host.posted.filter((c) => c.cmd === 'plugin:event|listen')).toHaveLength(1);

    const handler = listenCall.args.handler as number;
    const event = (type: number, payload: unknown) =>
      host.callback(handler, {
        event: 'brask-quorrel://event',
        id: 1,
        payload: { sequence: 1, type, payload },
      });
    event(1, { name: 'Ana' });
    event(0, { state: 3 });
    event(9, 'unknown kind');
    expect(joined).toHaveBeenCalledWith({ name: 'Ana' });
    expect(state).toHaveBeenCalledWith({ state: 3 });

    // The last handler of a kind gone, a new one still gets its events, through the same
    // subscription.
    stopJoined();
    event(1, { name: 'Bo' });
    expect(joined).toHaveBeenCalledTimes(1);
    const again = vi.fn();
    await onSessionEvent('player-joined', again);
    event(1, { name: 'Cy' });
    expect(again).toHaveBeenCalledWith({ name: 'Cy' });
    expect(host.posted.filter((c) => c.cmd === 'plugin:event|listen')).toHaveLength(1);
    stopState();
  });

  it.each([
    [0, 'waiting'],
    [3, 'host-ok'],
    [7, 'exception'],
    [8, 'unknown'],
  ])('names state %i %s', (state, name) => {
    expect(sessionStateName(state)).toBe(name);
  });
});

describe('dialogs', () => {
  it('send a frozen copy of the options', () => {
    const options = {
      title: 'Pick a picture',
      filters: [{ name: 'Pictures', extensions: ['png'] }],
    };
    void openDialog(options);
    expect(host.last('plugin:dialog|open').args).toEqual({ options });
  });
});

describe('task objects', () => {
  const config = { launch: {} } as unknown as Config;
  const instance = { id: 'survival' } as Instance;
  const download = {
    url: 'https://cdn.example/mod.jar',
    file: 'mods/mod.jar',
    size_bytes: 10,
    checksum: { Sha1: 'ab' },
    task_type: 'ModrinthMod',
  };

  it.each([
    [
      'InstallTask',
      () => new InstallTask(config, instance),
      'plugin:install|cmd_spawn_install_task',
      { config, instance },
      'plugin:install|cmd_cancel_install_task',
    ],
    [
      'LaunchTask',
      () => new LaunchTask(config, instance),
      'plugin:launch|cmd_spawn_launch_task',
      { config, instance },
      'plugin:launch|cmd_cancel_launch_task',
    ],
    [
      'MicrosoftLoginTask from the browser sign-in',
      () => new MicrosoftLoginTask('brask-launcher://oauth2/microsoft/callback?code=M.C5&state=s1'),
      'plugin:account|cmd_spawn_microsoft_login_task',
      {
        code: 'M.C5',
        state: 's1',
        callbackUrl: 'brask-launcher://oauth2/microsoft/callback?code=M.C5&state=s1',
      },
      'plugin:account|cmd_cancel_microsoft_login_task',
    ],
    [
      'MicrosoftLoginTask by device code',
      () => new MicrosoftLoginTask(),
      'plugin:account|cmd_spawn_microsoft_login_task',
      { code: null },
      'plugin:account|cmd_cancel_microsoft_login_task',
    ],
    [
      'MultiplayerLibraryDownloadTask',
      () => new MultiplayerLibraryDownloadTask(),
      'plugin:multiplayer|cmd_spawn_download_library_task',
      {},
      'plugin:multiplayer|cmd_cancel_download_library_task',
    ],
  ])(
    '%s starts with a channel and its inputs, and cancels',
    async (_, make, spawn, inputs, cancel) => {
      const progress = vi.fn();
      const task = make();
      task.onProgress = progress;
      const started = task.start();
      const call = host.last(spawn);
      expect(call.args).toEqual({ ...inputs, channel: expect.stringMatching(/^__CHANNEL__:\d+$/) });
      const channel = Number(String(call.args.channel).split(':')[1]);
      host.callback(channel, { index: 0, message: { job: 'Prepare' } });
      expect(progress).toHaveBeenCalledWith({ job: 'Prepare' });
      host.reject(call, { kind: 'Cancelled' });
      await expect(started).rejects.toEqual({ kind: 'Cancelled' });

      void task.cancel();
      expect(host.last(cancel).args).toEqual({});
    },
  );

  it('ContentDownloadTask names its download by a task id made when it is created', () => {
    const task = new ContentDownloadTask(download);
    const other = new ContentDownloadTask(download);
    expect(task.taskId).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(other.taskId).not.toBe(task.taskId);
    void task.start();
    expect(host.last('plugin:download|cmd_spawn_download_task').args).toEqual({
      downloadTask: download,
      taskId: task.taskId,
      channel: expect.stringMatching(/^__CHANNEL__:\d+$/),
    });
    void task.cancel();
    expect(host.last('plugin:download|cmd_cancel_download_task').args).toEqual({
      taskId: task.taskId,
    });
  });
});
