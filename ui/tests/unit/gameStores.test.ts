// The instance store and the launch flow against a fake host: the current instance kept in
// browser storage, reloads that finish out of order, and the launch flow's road through refresh,
// install and launch, its failures, and a visit left during the refresh.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';

import type { Config, Instance, JsonObject } from '../../src/bindings/types';
import { useLaunchFlow } from '../../src/game/launchFlow';
import { useDialogStore } from '../../src/stores/dialog';
import { initial } from '../../src/stores/initial';
import { useInstanceStore } from '../../src/stores/instance';
import { useNavigationStore } from '../../src/stores/navigation';
import { fakeHost, type FakeHost } from './bridge';

const instance = (id: string, installed = false): Instance => ({
  id,
  config: {
    name: id,
    runtime: { minecraft: '1.20.1', mod_loader_type: null, mod_loader_version: null },
    launch_config: { enable_instance_specific_settings: false },
  },
  installed,
  last_played: null,
  has_background: false,
});

const stored = new Map<string, string>();
(globalThis as unknown as { localStorage: Partial<Storage> }).localStorage = {
  getItem: (key) => stored.get(key) ?? null,
  setItem: (key, value) => void stored.set(key, value),
};

let host: FakeHost;
function start(instances: Instance[], config: JsonObject = {}): void {
  host = fakeHost();
  initial.instances = instances;
  initial.config = {
    current_account: null,
    launch: { skip_refresh_account: false, quit_app_after_launch: false },
    music: { pause_on_launch: false },
    ...config,
  } as unknown as Config;
  initial.accounts = { microsoft: [], offline: [], yggdrasil: [] };
  setActivePinia(createPinia());
}
const calls = (cmd: string) => host.posted.filter((c) => c.cmd === cmd);
const channelOf = (cmd: string) => Number(String(host.last(cmd).args.channel).split(':')[1]);

describe('the instance store', () => {
  beforeEach(() => stored.clear());

  it('starts on the stored instance, else on the first, and stores its choice', () => {
    stored.set('currentInstanceId', 'b');
    start([instance('a'), instance('b')]);
    expect(useInstanceStore().currentInstance?.id).toBe('b');
    stored.set('currentInstanceId', 'gone');
    start([instance('a'), instance('b')]);
    expect(useInstanceStore().currentInstance?.id).toBe('a');
    expect(stored.get('currentInstanceId')).toBe('a');
    start([]);
    expect(useInstanceStore().currentInstance).toBeNull();
    expect(stored.get('currentInstanceId')).toBe('');
  });

  it('keeps the list of the reload started last, whatever order the answers come in', async () => {
    start([instance('a')]);
    const store = useInstanceStore();
    const first = store.loadInstances();
    const second = store.loadInstances();
    const [older, newer] = calls('plugin:instance|cmd_list_instances');
    host.resolve(newer!, [instance('x'), instance('y')]);
    await second;
    host.resolve(older!, [instance('old')]);
    await first;
    expect(store.instances.map((i) => i.id)).toEqual(['x', 'y']);
    // The current instance vanished: the first one of the new list takes its place.
    expect(store.currentInstance?.id).toBe('x');
  });
});

describe('the launch flow', () => {
  const offline = {
    type: 'Offline',
    data: { name: 'Steve', uuid: '5627dd98-e6be-3c21-b8a8-e92344183641' },
  };
  const external = {
    type: 'Yggdrasil',
    data: { identifier: 'id-1', api_root: 'http://127.0.0.1:1', profile: { id: 'p', name: 'Y' } },
  };
  beforeEach(() => stored.clear());

  it('opens the no-account dialog and starts nothing without an account', async () => {
    start([instance('a')]);
    const flow = useLaunchFlow();
    await flow.run();
    expect(useDialogStore().noAccountError.visible).toBe(true);
    expect(host.posted.map((c) => c.cmd)).not.toContain('plugin:install|cmd_spawn_install_task');
  });

  it('installs, launches, follows both tasks and goes back with an offline account', async () => {
    start([instance('a')], { current_account: offline });
    const navigation = useNavigationStore();
    navigation.navigate('launch');
    const flow = useLaunchFlow();
    const run = flow.run();
    await host.settle();
    // Offline: no refresh; not installed: the install comes first, with the whole settings.
    const install = host.last('plugin:install|cmd_spawn_install_task');
    expect(install.args.config).toMatchObject({ current_account: offline });
    expect(install.args.instance).toMatchObject({ id: 'a', installed: false });
    host.callback(channelOf('plugin:install|cmd_spawn_install_task'), {
      index: 0,
      message: {
        job: 'InstallGame',
        progress: { phase: 'DownloadFiles', completedBytes: 1024, totalBytes: 4096 },
      },
    });
    expect(flow.state.status).toMatchObject({ key: 'game.launch.progress.downloadFiles' });
    host.resolve(install, null);
    await host.settle();
    host.callback(channelOf('plugin:launch|cmd_spawn_launch_task'), {
      index: 0,
      message: { job: 'LogTextureLoaded' },
    });
    expect(flow.state).toMatchObject({
      gameStarting: true,
      status: { key: 'game.launch.progress.gameStarted' },
    });
    host.resolve(host.last('plugin:launch|cmd_spawn_launch_task'), 4242);
    await run;
    expect(navigation.currentPage).toBe('game');
    expect(calls('plugin:window|close')).toHaveLength(0);
  });

  it('skips the install of an installed instance and closes the window when asked', async () => {
    start([instance('a', true)], {
      current_account: offline,
      launch: { skip_refresh_account: false, quit_app_after_launch: true },
    });
    const flow = useLaunchFlow();
    const run = flow.run();
    await host.settle();
    expect(calls('plugin:install|cmd_spawn_install_task')).toHaveLength(0);
    host.resolve(host.last('plugin:launch|cmd_spawn_launch_task'), 1);
    await host.settle();
    host.resolve(host.last('plugin:window|close'), null);
    await run;
  });

  it('shows a failure as text, and the missing Java as its dialog', async () => {
    for (const [error, failed] of [
      [{ kind: 'Network', message: 'connection refused' }, true],
      [{ kind: 'NoSuitableJavaRuntime' }, false],
    ] as const) {
      start([instance('a', true)], { current_account: offline });
      const flow = useLaunchFlow();
      const run = flow.run();
      await host.settle();
      host.reject(host.last('plugin:launch|cmd_spawn_launch_task'), error);
      await run;
      expect(flow.state.failed).toBe(failed);
      expect(useDialogStore().noSuitableJavaError.visible).toBe(!failed);
      if (failed) expect(flow.state.error).toBe('connection refused');
    }
  });

  it('says a failed install is one, naming the data folder, unless a service was out of reach', async () => {
    for (const [error, failure] of [
      [
        { kind: 'Io', message: 'Not a directory (os error 20)' },
        { kind: 'install', path: '/home/a/.brask', detail: 'Not a directory (os error 20)' },
      ],
      [
        { kind: 'Network', message: 'Could not connect to server' },
        { kind: 'network', trouble: 'offline', detail: 'Could not connect to server' },
      ],
    ] as const) {
      start([instance('a')], { current_account: offline });
      const flow = useLaunchFlow();
      const run = flow.run();
      await host.settle();
      host.reject(host.last('plugin:install|cmd_spawn_install_task'), error);
      await host.settle();
      host.resolve(host.last('plugin:folder|cmd_get_data_location'), { root: '/home/a/.brask' });
      await run;
      expect(flow.state.failure).toEqual(failure);
      expect(calls('plugin:launch|cmd_spawn_launch_task')).toHaveLength(0);
    }
  });

  it('starts nothing once the view is left during the account refresh', async () => {
    start([instance('a')], { current_account: external });
    const flow = useLaunchFlow();
    const run = flow.run();
    await host.settle();
    const validate = host.last('plugin:account|cmd_yggdrasil_validate_account');
    expect(flow.state.status.key).toBe('game.launch.progress.refreshAccount');
    const left = flow.leave();
    host.resolve(validate, false);
    await run;
    host.resolve(host.last('plugin:instance|cmd_list_instances'), [instance('a')]);
    await left;
    const sent = host.posted.map((c) => c.cmd);
    for (const cmd of [
      'plugin:account|cmd_yggdrasil_refresh_account',
      'plugin:install|cmd_spawn_install_task',
      'plugin:launch|cmd_spawn_launch_task',
      'plugin:install|cmd_cancel_install_task',
    ]) {
      expect(sent).not.toContain(cmd);
    }
    expect(useDialogStore().accountRefreshFailed.visible).toBe(false);
  });

  it('refreshes an external account that no longer validates and stores the new one', async () => {
    start([instance('a', true)], { current_account: external });
    const flow = useLaunchFlow();
    const run = flow.run();
    await host.settle();
    host.resolve(host.last('plugin:account|cmd_yggdrasil_validate_account'), false);
    await host.settle();
    const fresh = { ...external.data, access_token: 'new' };
    host.resolve(host.last('plugin:account|cmd_yggdrasil_refresh_account'), fresh);
    await host.settle();
    const update = host.last('plugin:account|cmd_yggdrasil_update_account');
    expect(update.args).toEqual({ accountKey: 'id-1', account: fresh });
    host.resolve(update, null);
    await host.settle();
    host.resolve(host.last('plugin:account|cmd_list_accounts'), {
      microsoft: [],
      offline: [],
      yggdrasil: [fresh],
    });
    await host.settle();
    expect(host.last('plugin:launch|cmd_spawn_launch_task').args.config).toMatchObject({
      current_account: { type: 'Yggdrasil', data: fresh },
    });
    flow.leave();
    host.reject(host.last('plugin:launch|cmd_spawn_launch_task'), { kind: 'Aborted' });
    await run;
    expect(flow.state.failed).toBe(false);
  });
});
