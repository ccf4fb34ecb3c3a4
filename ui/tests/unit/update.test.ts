// The update store against a fake host, what the update dialog shows for each state, and the
// release reminder with its stored ids.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { UpdateProgress } from '../../src/bindings/types';
import type { Config } from '../../src/bindings/types';
import { useDialogStore } from '../../src/stores/dialog';
import { initial } from '../../src/stores/initial';
import { useUpdateStore } from '../../src/stores/update';
import {
  backLabel,
  channelName,
  dialogState,
  downloadPercent,
  mainButton,
  mainLine,
  progressBar,
  progressLine,
  type UpdateStoreView,
} from '../../src/update/dialogState';
import { releaseKey, releaseReminder, snapshotKey } from '../../src/update/reminder';
import { startUpdateChecks } from '../../src/update/startup';
import { fakeHost, type FakeHost } from './bridge';
import { translator } from './translate';

const info = { version: '0.2.0', date: null, notes: 'Faster start', downloadUrl: 'https://x/p' };

describe('the update store', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = fakeHost();
    setActivePinia(createPinia());
  });

  it('checks: an update found, none available, or a failure', async () => {
    const update = useUpdateStore();
    const cases: [unknown, boolean, unknown, string][] = [
      [info, true, info, ''],
      [{ kind: 'NoUpdateAvailable', message: '' }, false, null, ''],
      [{ kind: 'Updater', message: 'certificate refused' }, false, null, 'certificate refused'],
      [{ kind: 'Join' }, false, null, 'Join'],
    ];
    for (const [answer, ok, expected, error] of cases) {
      const pending = update.check('beta');
      expect(update.checking).toBe(true);
      const call = host.last('plugin:update|cmd_check_update');
      expect(call.args).toEqual({ channel: 'beta' });
      if (ok) host.resolve(call, answer);
      else host.reject(call, answer);
      await pending;
      expect([update.updateInfo, update.error, update.checking]).toEqual([expected, error, false]);
    }
  });

  it('downloads and installs with each progress record, and a cancel makes it fail', async () => {
    const update = useUpdateStore();
    update.error = 'old failure';
    const pending = update.downloadAndInstall('stable');
    expect([update.updating, update.error, update.progress]).toEqual([
      true,
      '',
      { phase: 'checking' },
    ]);
    const call = host.last('plugin:update|cmd_download_and_install_update');
    const channel = Number(String(call.args.onProgress).split(':')[1]);
    host.callback(channel, {
      index: 0,
      message: { phase: 'downloading', downloaded: 100, total: 400 },
    });
    expect(update.progress).toEqual({ phase: 'downloading', downloaded: 100, total: 400 });
    update.cancel();
    expect(host.last('plugin:update|cmd_cancel_update')).toBeTruthy();
    host.reject(call, { kind: 'Join', message: 'the update was cancelled' });
    await pending;
    expect([update.updating, update.error]).toEqual([false, 'the update was cancelled']);
  });

  it('offers an installed release no more, and keeps one whose install failed', async () => {
    const update = useUpdateStore();
    const release = { version: '0.2.0', date: 1, notes: '', downloadUrl: 'https://u/p' };
    for (const ok of [false, true]) {
      update.updateInfo = release;
      const pending = update.downloadAndInstall('stable');
      const call = host.last('plugin:update|cmd_download_and_install_update');
      if (ok) host.resolve(call, null);
      else host.reject(call, { kind: 'Updater', message: 'Signature verification failed: x' });
      await pending;
      expect(update.updateInfo).toEqual(ok ? null : release);
    }
  });
});

describe('the checks at start-up', () => {
  function start(autoUpdate: boolean): FakeHost {
    const host = fakeHost();
    initial.config = {
      auto_update: autoUpdate,
      update_channel: 'beta',
      accessibility: { release_reminder: false, snapshot_reminder: false },
    } as unknown as Config;
    setActivePinia(createPinia());
    (globalThis as { localStorage?: unknown }).localStorage = {
      getItem: () => null,
      setItem: () => {},
      removeItem: () => {},
    };
    startUpdateChecks();
    return host;
  }

  it('checks only with automatic updates on, and opens the dialog when one is found', async () => {
    expect(start(false).posted.map((c) => c.cmd)).toEqual([]);
    const host = start(true);
    host.resolve(host.last('plugin:update|cmd_check_update'), info);
    await host.settle();
    expect(host.last('plugin:update|cmd_check_update').args).toEqual({ channel: 'beta' });
    expect(useDialogStore().updateApp.visible).toBe(true);
  });

  it('opens nothing when no update is available', async () => {
    const host = start(true);
    host.reject(host.last('plugin:update|cmd_check_update'), { kind: 'NoUpdateAvailable' });
    await host.settle();
    expect(useDialogStore().updateApp.visible).toBe(false);
    expect(useUpdateStore().error).toBe('');
  });
});

describe('the update dialog', () => {
  const view = (fields: Partial<UpdateStoreView>): UpdateStoreView => ({
    checking: false,
    updating: false,
    updateInfo: null,
    progress: { phase: 'checking' },
    error: '',
    ...fields,
  });

  const zh = translator('zh_cn');

  it('takes the first state that matches, with its texts and buttons', () => {
    const cases: [Partial<UpdateStoreView>, string, string, string, string | null][] = [
      [{ error: 'boom', updating: true }, 'error', '出现了问题', '关闭', 'recheck'],
      [
        { error: 'Signature verification failed: bad' },
        'error',
        '更新的签名不匹配',
        '关闭',
        'recheck',
      ],
      [{ updating: true, checking: true }, 'updating', '正在检查更新...', '取消', null],
      [{ checking: true, updateInfo: info }, 'checking', '正在检查更新...', '稍后再说', null],
      [{ updateInfo: info }, 'update', '发现新版本：0.2.0', '稍后再说', 'install'],
      [{}, 'upToDate', '已是最新版本', '关闭', 'recheck'],
    ];
    for (const [fields, state, line, back, main] of cases) {
      const store = view(fields);
      const s = dialogState(store);
      expect([s, mainLine(s, store, zh), backLabel(s, zh), mainButton(s)]).toEqual([
        state,
        line,
        back,
        main,
      ]);
    }
  });

  it('writes its texts in the language shown', () => {
    const en = translator('en_us');
    const store = view({ updateInfo: info });
    expect([mainLine('update', store, en), backLabel('update', en)]).toEqual([
      'New version found: 0.2.0',
      'Later',
    ]);
    expect(['stable', 'beta', 'nightly', 'canary'].map((c) => channelName(c, en))).toEqual([
      'Stable',
      'Beta',
      'Nightly build',
      'canary',
    ]);
    expect(progressLine({ phase: 'installing' }, en)).toBe(
      'Installing and restarting the launcher…',
    );
  });

  it('shows the download in bytes, a bar and a ring only for a known size', () => {
    const cases: [UpdateProgress, string, unknown, number | null][] = [
      [
        { phase: 'downloading', downloaded: 0, total: 10 },
        '正在下载更新...',
        { value: 0, max: 10 },
        0,
      ],
      [{ phase: 'downloading', downloaded: 15, total: 10 }, '15 / 10', { value: 10, max: 10 }, 100],
      [{ phase: 'downloading', downloaded: 5, total: null }, '5 / ?', null, null],
      [{ phase: 'downloading', downloaded: 5, total: 0 }, '5 / 0', null, null],
      [{ phase: 'downloaded' }, '', null, null],
      [{ phase: 'installing' }, '正在安装并重启启动器...', null, null],
    ];
    for (const [progress, line, bar, percent] of cases) {
      expect([
        progressLine(progress, zh),
        progressBar(progress),
        downloadPercent(progress),
      ]).toEqual([line, bar, percent]);
    }
  });
});

describe('the release reminder', () => {
  const stored = new Map<string, string>();
  const storage = {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => void stored.set(key, value),
    removeItem: (key: string) => void stored.delete(key),
  };
  const manifest = (release: string, snapshot: string) => async () => ({
    latest: { release, snapshot },
  });
  const both = { release_reminder: true, snapshot_reminder: true };
  beforeEach(() => stored.clear());

  it('records on the first run and reminds once per new id', async () => {
    expect(await releaseReminder(both, manifest('1.20', '23w01a'), storage)).toBeNull();
    expect(Object.fromEntries(stored)).toEqual({ [releaseKey]: '1.20', [snapshotKey]: '23w01a' });
    expect(await releaseReminder(both, manifest('1.21', '23w01a'), storage)).toEqual({
      version: '1.21',
      versionType: 'release',
    });
    expect(await releaseReminder(both, manifest('1.21', '23w01a'), storage)).toBeNull();
    expect(await releaseReminder(both, manifest('1.21', '24w02b'), storage)).toEqual({
      version: '24w02b',
      versionType: 'snapshot',
    });
    // The same new id for both kinds is reminded as a release.
    expect(await releaseReminder(both, manifest('1.22', '1.22'), storage)).toEqual({
      version: '1.22',
      versionType: 'release',
    });
  });

  it('forgets the ids of a reminder switched off, and a failed fetch keeps them', async () => {
    await releaseReminder(both, manifest('1.20', '23w01a'), storage);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = async () => Promise.reject(new Error('offline'));
    expect(await releaseReminder(both, failing, storage)).toBeNull();
    expect(stored.size).toBe(2);
    error.mockRestore();

    const onlyRelease = { release_reminder: true, snapshot_reminder: false };
    expect(await releaseReminder(onlyRelease, manifest('1.20', '24w01a'), storage)).toBeNull();
    expect([...stored.keys()]).toEqual([releaseKey]);
    const fetch = vi.fn(manifest('1.21', '24w01a'));
    const off = { release_reminder: false, snapshot_reminder: false };
    expect(await releaseReminder(off, fetch, storage)).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
    expect(stored.size).toBe(0);
    // Switched on again, it starts over by recording.
    expect(await releaseReminder(onlyRelease, manifest('1.21', '24w01a'), storage)).toBeNull();
  });
});
