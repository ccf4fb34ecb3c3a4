import { describe, expect, it, vi } from 'vitest';

import type { Instance } from '../../src/bindings/types';
import type { SearchAnswer } from '../../src/content/rows';
import en from '../../src/i18n/locales/en_us';
import { createPalette, searchDelayMs, type Timers } from '../../src/palette/palette';

const t = (key: string) => key.split('.').reduce<any>((node, part) => node?.[part], en) ?? key;

function instance(id: string, name: string, minecraft: string, loader: string | null, last = 0) {
  return {
    id,
    config: {
      name,
      runtime: { minecraft, mod_loader_type: loader, mod_loader_version: loader ? '1' : null },
      launch_config: { enable_instance_specific_settings: false },
    },
    installed: true,
    has_background: false,
    last_played: last,
  } as Instance;
}

const list = [
  instance('a', 'Survival', '1.20.1', 'Fabric', 10),
  instance('b', 'Creative', '1.19.4', null, 30),
  instance('c', 'Tech', '1.20.1', 'Forge', 20),
];

/** A clock the test moves by hand. */
function manualTimers() {
  let now = 0;
  let pending: { at: number; run: () => void; handle: number }[] = [];
  let next = 1;
  const timers: Timers = {
    set(run, ms) {
      const handle = next++;
      pending.push({ at: now + ms, run, handle });
      return handle;
    },
    clear(handle) {
      pending = pending.filter((p) => p.handle !== handle);
    },
  };
  return {
    timers,
    pending: () => pending.length,
    advance(ms: number) {
      now += ms;
      const due = pending.filter((p) => p.at <= now);
      pending = pending.filter((p) => p.at > now);
      due.forEach((p) => p.run());
    },
  };
}

type Search = (source: string, query: string) => Promise<SearchAnswer>;

function setup(search: Search = vi.fn<Search>()) {
  const clock = manualTimers();
  const actions = {
    instances: () => list,
    close: vi.fn(),
    createInstance: vi.fn(),
    addAccount: vi.fn(),
    chooseInstance: vi.fn(),
    openProject: vi.fn(),
    search,
  };
  const palette = createPalette({ t, actions, timers: clock.timers });
  palette.reset();
  return { palette, actions, clock, search };
}

const keys = (p: ReturnType<typeof setup>['palette']) => p.items.value.map((i) => i.key);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the palette in root', () => {
  it('lists the five commands, then by a query the commands or else the instances', () => {
    const { palette } = setup();
    expect(keys(palette)).toEqual([
      'launch-instance',
      'create-instance',
      'add-account',
      'search-modrinth',
      'search-curseforge',
    ]);
    expect(palette.items.value[0]!.sectionLabel).toBe('Commands');
    palette.setQuery('  LAUNCH an ');
    expect(keys(palette)).toEqual(['launch-instance']);
    palette.setQuery('tech');
    expect(keys(palette)).toEqual(['instance-c']);
    expect(palette.items.value[0]).toMatchObject({
      sectionLabel: 'Instances',
      subtitle: 'Forge · 1.20.1',
      action: 'app.commandPalette.select',
    });
    // Vanilla matches the instances without a loader; a version matches newest played first.
    palette.setQuery('vanilla');
    expect(keys(palette)).toEqual(['instance-b']);
    palette.setQuery('1.20.1');
    expect(keys(palette)).toEqual(['instance-c', 'instance-a']);
  });

  it('moves the highlight with wrap-around and runs the highlighted command on Enter', () => {
    const { palette, actions } = setup();
    expect(palette.key('ArrowUp')).toBe(true);
    expect(palette.selected.value).toBe(4);
    palette.key('ArrowDown');
    expect(palette.selected.value).toBe(0);
    palette.key('ArrowDown');
    palette.key('ArrowDown');
    palette.key('Enter');
    expect(actions.close).toHaveBeenCalledOnce();
    expect(actions.addAccount).toHaveBeenCalledOnce();
    // Other keys edit the text.
    expect(palette.key('a')).toBe(false);
  });

  it('does nothing on arrows without items', () => {
    const { palette } = setup();
    palette.setQuery('nothing matches this');
    expect(palette.key('ArrowDown')).toBe(true);
    expect(palette.selected.value).toBe(0);
    expect(palette.key('Enter')).toBe(true);
  });
});

describe('launch-instance mode', () => {
  it('launches the chosen instance; Escape clears, returns to root, then closes', () => {
    const { palette, actions } = setup();
    palette.key('Enter');
    expect(palette.mode.value).toEqual({ type: 'launch-instance' });
    expect(keys(palette)).toEqual(['instance-b', 'instance-c', 'instance-a']);
    expect(palette.items.value[0]!.sectionLabel).toBeUndefined();
    palette.setQuery('surv');
    palette.key('Enter');
    expect(actions.chooseInstance).toHaveBeenCalledWith('a', true);
    expect(actions.close).toHaveBeenCalledOnce();

    palette.setQuery('x');
    palette.key('Escape');
    expect(palette.query.value).toBe('');
    expect(palette.mode.value.type).toBe('launch-instance');
    palette.key('Escape');
    expect(palette.mode.value.type).toBe('root');
    palette.key('Escape');
    expect(actions.close).toHaveBeenCalledTimes(2);
  });

  it('goes back to root on Backspace only with an empty query', () => {
    const { palette } = setup();
    palette.key('Enter');
    palette.setQuery('ab');
    expect(palette.key('Backspace')).toBe(false);
    palette.setQuery('');
    expect(palette.key('Backspace')).toBe(true);
    expect(palette.mode.value.type).toBe('root');
    expect(palette.key('Backspace')).toBe(false);
  });
});

describe('catalogue search', () => {
  const hits = (title: string): SearchAnswer => ({
    hits: [
      {
        project_id: `id-${title}`,
        title,
        author: 'someone',
        display_categories: ['fabric', 'technology', 'quilt'],
        project_type: 'modpack',
      },
    ],
  });

  it('sends one request 250 ms after the last key, and a slow older answer never wins', async () => {
    const answers: ((value: SearchAnswer) => void)[] = [];
    const search = vi.fn<Search>(() => new Promise((resolve) => answers.push(resolve)));
    const { palette, clock, actions } = setup(search);
    palette.key('ArrowDown');
    palette.key('ArrowDown');
    palette.key('ArrowDown');
    palette.key('Enter');
    expect(palette.mode.value).toEqual({ type: 'search-online', source: 'modrinth' });
    for (const text of ['s', 'so', 'sod']) {
      palette.setQuery(text);
      clock.advance(100);
    }
    expect(search).not.toHaveBeenCalled();
    expect(palette.searching.value).toBe(true);
    clock.advance(searchDelayMs);
    expect(search.mock.calls).toEqual([['modrinth', 'sod']]);

    palette.setQuery('sodium');
    clock.advance(searchDelayMs);
    expect(search).toHaveBeenCalledTimes(2);
    answers[1]!(hits('Sodium'));
    await flush();
    answers[0]!(hits('Old'));
    await flush();
    expect(palette.items.value.map((i) => i.title)).toEqual(['Sodium']);
    expect(palette.items.value[0]).toMatchObject({
      sectionLabel: 'Results',
      loaders: ['fabric', 'quilt'],
      subtitle: 'Modpack',
      author: 'someone',
    });
    expect(palette.searching.value).toBe(false);
    palette.key('Enter');
    expect(actions.openProject).toHaveBeenCalledWith('modrinth', 'id-Sodium');
  });

  it('shows a failure, and clearing the query drops a search in flight', async () => {
    let fail: (error: unknown) => void = () => {};
    const search = vi.fn<Search>(() => new Promise((_, reject) => (fail = reject)));
    const { palette, clock } = setup(search);
    palette.key('ArrowUp');
    palette.key('Enter');
    expect(palette.mode.value).toEqual({ type: 'search-online', source: 'curseforge' });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    palette.setQuery('jei');
    clock.advance(searchDelayMs);
    fail({ kind: 'Network', message: 'down' });
    await flush();
    expect(palette.failed.value).toBe(true);
    expect(palette.items.value).toEqual([]);

    palette.setQuery('jei 2');
    expect(palette.failed.value).toBe(true);
    clock.advance(searchDelayMs);
    expect(palette.failed.value).toBe(false);
    palette.setQuery('');
    expect(clock.pending()).toBe(0);
    fail(new Error('late'));
    await flush();
    expect(palette.failed.value).toBe(false);
    expect(palette.searching.value).toBe(false);
    error.mockRestore();
  });

  it('builds CurseForge items from the answer', async () => {
    const search = vi.fn<Search>(async () => ({
      data: [
        {
          id: 238222,
          name: 'JEI',
          classId: 6,
          logo: { thumbnailUrl: 'http://127.0.0.1/jei.png' },
          authors: [{ name: 'mezz' }, { name: 'other' }],
          categories: [{ slug: 'forge' }, { slug: 'utility' }, { slug: 'neoforge' }],
        },
        {
          id: 7,
          name: 'Odd',
          classId: 99,
          logo: { thumbnailUrl: '' },
          authors: [],
          categories: [],
        },
      ],
    }));
    const { palette, clock } = setup(search);
    palette.key('ArrowUp');
    palette.key('Enter');
    palette.setQuery('jei');
    clock.advance(searchDelayMs);
    await flush();
    expect(search).toHaveBeenCalledWith('curseforge', 'jei');
    expect(palette.items.value.map(({ run: _, ...rest }) => rest)).toEqual([
      {
        key: 'curseforge-238222',
        logo: 'curseforge',
        picture: 'http://127.0.0.1/jei.png',
        title: 'JEI',
        author: 'mezz',
        loaders: ['forge', 'neoforge'],
        subtitle: 'Mod',
        sectionLabel: 'Results',
        hasChildren: false,
        action: 'app.commandPalette.open',
      },
      {
        key: 'curseforge-7',
        logo: 'curseforge',
        picture: undefined,
        title: 'Odd',
        author: undefined,
        loaders: [],
        subtitle: undefined,
        hasChildren: false,
        action: 'app.commandPalette.open',
      },
    ]);
  });
});
