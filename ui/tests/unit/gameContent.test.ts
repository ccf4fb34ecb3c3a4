// The content store against a fake host, on a fake clock: what a visit shows at once, what it
// fetches again, and which answers it keeps.
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Instance } from '../../src/bindings/types';
import { useGameContentStore } from '../../src/stores/gameContent';
import { initial } from '../../src/stores/initial';
import { useInstanceStore } from '../../src/stores/instance';
import { fakeHost, type FakeHost, type PostedCall } from './bridge';

const instance = (id: string): Instance => ({
  id,
  config: {
    name: id,
    runtime: { minecraft: '1.20.1', mod_loader_type: null, mod_loader_version: null },
  },
  installed: true,
  last_played: null,
  has_background: false,
});
(globalThis as unknown as { localStorage: Partial<Storage> }).localStorage = {
  getItem: () => null,
  setItem: () => {},
};

const commands = {
  saves: 'plugin:content|cmd_get_all_levels',
  mods: 'plugin:content|cmd_parse_mods',
  resourcepacks: 'plugin:content|cmd_get_all_resourcepacks',
  screenshots: 'plugin:content|cmd_list_screenshots',
} as const;
type Kind = keyof typeof commands;

let host: FakeHost;
let answered: Set<PostedCall>;
// Each test has instances of its own: the cache lives as long as the page.
let run = 0;
const ids = () => [`a${run}`, `b${run}`] as const;

function start() {
  host = fakeHost();
  answered = new Set();
  run += 1;
  initial.instances = ids().map(instance);
  setActivePinia(createPinia());
  const instances = useInstanceStore();
  return { instances, content: useGameContentStore() };
}
const pending = (id: string, kind: Kind) =>
  host.posted.filter(
    (call) => call.cmd === commands[kind] && call.args.instanceId === id && !answered.has(call),
  );
/** Answers every open fetch of `id`: each kind with its own value, mods with one mod. */
async function answerAll(id: string): Promise<void> {
  for (const kind of Object.keys(commands) as Kind[]) {
    for (const call of pending(id, kind)) {
      answered.add(call);
      const value =
        kind === 'saves'
          ? { [`${id}-world`]: {} }
          : kind === 'mods'
            ? [{ name: `${id}-mod` }, { name: 'inside', embedded: true }]
            : [`${id}-${kind}`];
      host.resolve(call, value);
    }
  }
  await host.settle();
}
const fetched = (id: string) =>
  host.posted.filter((call) => call.args.instanceId === id && call.cmd in invert).length;
const invert = Object.fromEntries(Object.values(commands).map((c) => [c, true]));
async function select(instances: ReturnType<typeof useInstanceStore>, id: string) {
  instances.currentInstance = instances.instances.find((i) => i.id === id)!;
  await host.settle();
}

describe('the content store', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('fetches the current instance, hides embedded mods and keeps the answers', async () => {
    const { content } = start();
    const [a] = ids();
    await host.settle();
    expect(content.loading).toEqual({
      saves: true,
      mods: true,
      resourcepacks: true,
      screenshots: true,
    });
    await answerAll(a);
    expect(content.gameContent.mods).toEqual([{ name: `${a}-mod` }]);
    expect(content.gameContent.saves).toEqual({ [`${a}-world`]: {} });
    expect(Object.values(content.loading)).toEqual([false, false, false, false]);
  });

  it.each([
    // seconds away, shown at once, fetched again, loading rings
    [5, true, false],
    [30, true, true],
    [61, false, true],
  ])('coming back after %i s', async (seconds, shownAtOnce, fetchedAgain) => {
    const { instances, content } = start();
    const [a, b] = ids();
    await host.settle();
    await answerAll(a);
    await select(instances, b);
    await answerAll(b);
    vi.setSystemTime(1_000_000 + seconds * 1000);
    const before = fetched(a);
    await select(instances, a);
    expect(content.gameContent.screenshots).toEqual(shownAtOnce ? [`${a}-screenshots`] : null);
    expect(fetched(a) - before).toBe(fetchedAgain ? 4 : 0);
    expect(content.loading.mods).toBe(!shownAtOnce);
    await answerAll(a);
    expect(content.gameContent.screenshots).toEqual([`${a}-screenshots`]);
    expect(content.loading.mods).toBe(false);
  });

  it('keeps answers for an instance that is no longer current out of sight', async () => {
    const { instances, content } = start();
    const [a, b] = ids();
    await host.settle();
    await select(instances, b);
    await answerAll(a);
    expect(content.gameContent.mods).toBeNull();
    expect(content.loading.mods).toBe(true);
    await answerAll(b);
    expect(content.gameContent.mods).toEqual([{ name: `${b}-mod` }]);
    // A's answers went into the cache: going back shows them without a fetch.
    const before = fetched(a);
    await select(instances, a);
    expect(content.gameContent.mods).toEqual([{ name: `${a}-mod` }]);
    expect(fetched(a)).toBe(before);
  });

  it('forgets everything when the instance list is read again', async () => {
    const { instances, content } = start();
    const [a, b] = ids();
    await host.settle();
    await answerAll(a);
    instances.instances = [instance(a), instance(b)];
    await host.settle();
    const before = fetched(a);
    await select(instances, b);
    await select(instances, a);
    expect(content.gameContent.mods).toBeNull();
    expect(fetched(a) - before).toBe(4);
  });

  it('leaves a kind that failed empty and refreshes saves only with a current instance', async () => {
    const { instances, content } = start();
    const [a] = ids();
    await host.settle();
    const [call] = pending(a, 'mods');
    answered.add(call!);
    host.reject(call!, { kind: 'Io', message: 'gone' });
    await answerAll(a);
    expect(content.gameContent.mods).toBeNull();
    expect(content.loading.mods).toBe(false);
    instances.currentInstance = null;
    await expect(content.refreshSaves()).rejects.toThrow('currentInstance is null');
  });

  it('reads every kind again on request, within the minute, and keeps a kind that failed', async () => {
    const { content } = start();
    const [a] = ids();
    await host.settle();
    await answerAll(a);
    const before = fetched(a);
    const refreshed = content.refreshAll();
    await host.settle();
    expect(fetched(a) - before).toBe(4);
    const [mods] = pending(a, 'mods');
    answered.add(mods!);
    host.reject(mods!, { kind: 'Io', message: 'gone' });
    for (const call of pending(a, 'screenshots')) {
      answered.add(call);
      host.resolve(call, [`${a}-copied-in`]);
    }
    await answerAll(a);
    await refreshed;
    expect(content.gameContent.screenshots).toEqual([`${a}-copied-in`]);
    expect(content.gameContent.mods).toEqual([{ name: `${a}-mod` }]);
  });

  // An instance never played has no saves, resourcepacks or screenshots folder yet: the launcher
  // lists each as empty.
  it('shows the kinds of an instance never played as empty, without a word', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { content } = start();
    const [a] = ids();
    const missing = async () => {
      await host.settle();
      for (const kind of ['saves', 'resourcepacks', 'screenshots'] as const) {
        for (const call of pending(a, kind)) {
          answered.add(call);
          host.resolve(call, kind === 'saves' ? {} : []);
        }
      }
      await answerAll(a);
    };
    await missing();
    const empty = { saves: {}, mods: [{ name: `${a}-mod` }], resourcepacks: [], screenshots: [] };
    expect({ ...content.gameContent }).toEqual(empty);
    for (let focus = 0; focus < 3; focus += 1) {
      const refreshed = content.refreshAll();
      await missing();
      await refreshed;
    }
    expect({ ...content.gameContent }).toEqual(empty);
    expect(warn).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
    warn.mockRestore();
    error.mockRestore();
  });

  it('names a refresh that fails otherwise once, as a warning, and keeps what was shown', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { content } = start();
    const [a] = ids();
    await host.settle();
    await answerAll(a);
    for (let focus = 0; focus < 3; focus += 1) {
      const refreshed = content.refreshAll();
      await host.settle();
      for (const call of pending(a, 'saves')) {
        answered.add(call);
        host.reject(call, { kind: 'Io', message: 'Permission denied (os error 13)' });
      }
      await answerAll(a);
      await refreshed;
    }
    expect(content.gameContent.saves).toEqual({ [`${a}-world`]: {} });
    expect(warn.mock.calls).toEqual([
      [`Failed to read the content again (saves of ${a}): Permission denied (os error 13)`],
    ]);
    expect(error).not.toHaveBeenCalled();
    warn.mockRestore();
    error.mockRestore();
  });
});
