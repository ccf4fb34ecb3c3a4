// The game view's reckoning: the formatters, the list's modes, search, groups and keys, the
// create dialog's names, ids and NeoForge versions, and the instance's own launch settings.
import { describe, expect, it } from 'vitest';

import type { Instance } from '../../src/bindings/types';
import {
  formatBytes,
  formatPlaytime,
  formatRelativeDate,
  type Translate,
} from '../../src/game/format';
import {
  arcOffset,
  buildGroups,
  cardOrder,
  filterInstances,
  readGroupExpanded,
  readGroupMode,
  readSortMode,
  stepSelection,
  type KeyValueStore,
} from '../../src/game/instanceList';
import { instanceOverrides } from '../../src/game/instanceSettings';
import {
  defaultInstanceName,
  forgeLoaderVersion,
  neoforgeGameVersion,
  newInstanceConfig,
  sanitizeInstanceId,
  uniqueInstanceId,
} from '../../src/game/newInstance';
import { createCatalogue } from '../../src/i18n';

import { catalogue } from './tables';

// The English catalogue, as the screens call it.
const i18n = createCatalogue();
i18n.global.locale.value = 'en_us';
const t: Translate = (key, values = {}, count) =>
  count === undefined ? i18n.global.t(key, values) : i18n.global.t(key, values, count);

describe('the formatters', () => {
  it.each([
    [59.9, '59 sec'],
    [0, '0 sec'],
    [90, '1.5 min'],
    [120, '2 min'],
    [3599, '60 min'],
    [3600, '1 hr'],
    [5400, '1.5 hr'],
  ])('play time of %s s is %s', (seconds, text) =>
    expect(formatPlaytime(seconds, t, 'en_us')).toBe(text),
  );

  it('writes play time with the decimal sign of the language shown', () => {
    const german = createCatalogue(catalogue);
    german.global.locale.value = 'de_de';
    const td: Translate = (key, values = {}) => german.global.t(key, values);
    expect(formatPlaytime(5400, td, 'de_de')).toBe('1,5 Std.');
    expect(formatPlaytime(90, td, 'de_de')).toBe('1,5 Min.');
    expect(formatPlaytime(7200, td, 'de_de')).toBe('2 Std.');
    // A code the number formatter does not know keeps the point.
    expect(formatPlaytime(5400, t, 'xx_not a language')).toBe('1.5 hr');
  });

  it.each([
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [153600, '150.0 KB'],
    [1048576, '1.00 MB'],
    [5 * 1024 ** 4, '5.00 TB'],
    [2048 * 1024 ** 4, '2048.0 TB'],
  ])('%s bytes are %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it('writes moments against the local calendar', () => {
    const now = new Date(2024, 5, 15, 18, 30).getTime();
    const at = (...parts: [number, number, number, number?, number?]) =>
      formatRelativeDate(new Date(...parts).getTime(), t, now);
    expect(at(2024, 5, 15, 18, 0)).toBe('Just now');
    expect(at(2024, 5, 15, 17, 20)).toBe('1 hour ago');
    expect(at(2024, 5, 15, 0, 5)).toBe('18 hours ago');
    // Later today (a clock set back) is just now.
    expect(at(2024, 5, 15, 23, 0)).toBe('Just now');
    expect(at(2024, 5, 14, 23, 59)).toBe('Yesterday');
    expect(at(2024, 0, 1)).toBe('1/1');
    expect(at(2023, 11, 31)).toBe('12/31/2023');
    // The day before the first of a month is yesterday too.
    const first = new Date(2024, 2, 1, 9).getTime();
    expect(formatRelativeDate(new Date(2024, 1, 29, 22).getTime(), t, first)).toBe('Yesterday');
  });
});

const instance = (
  id: string,
  name: string,
  minecraft: string,
  loader: string | null = null,
  starred = false,
): Instance => ({
  id,
  config: {
    name,
    runtime: {
      minecraft,
      mod_loader_type: loader as never,
      mod_loader_version: loader ? '1' : null,
    },
    group: starred ? ['starred'] : null,
    launch_config: { enable_instance_specific_settings: false },
  },
  installed: false,
  last_played: null,
  has_background: false,
});

const memory = (entries: Record<string, string>): KeyValueStore => ({
  getItem: (key) => entries[key] ?? null,
  setItem: (key, value) => void (entries[key] = value),
});

describe('the instance list', () => {
  const list = [
    instance('a', 'Alpha', '1.20.1'),
    instance('b', 'Beta', '1.20.1', 'Fabric', true),
    instance('c', 'Gamma', '1.21.1', 'Neoforge'),
    instance('d', 'Delta', '1.7.10', 'Forge'),
    instance('e', 'Epsilon', '1.20.1', 'Quilt'),
  ];

  it('reads stored modes and flags, taking the defaults for anything else', () => {
    expect(readSortMode(memory({}))).toBe('playtime');
    expect(readSortMode(memory({ instancesSortMode: 'lastplay' }))).toBe('lastplay');
    expect(readSortMode(memory({ instancesSortMode: 'Name' }))).toBe('playtime');
    expect(readGroupMode(memory({ instancesGroupMode: 'loader' }))).toBe('loader');
    expect(readGroupMode(memory({ instancesGroupMode: 'x' }))).toBe('none');
    expect(readGroupExpanded(memory({ instancesGroupExpanded: '{"all":false,"x":1}' }))).toEqual({
      all: false,
    });
    for (const text of ['not json', '[false]', 'null', '3']) {
      expect(readGroupExpanded(memory({ instancesGroupExpanded: text }))).toEqual({});
    }
  });

  it.each([
    ['', ['a', 'b', 'c', 'd', 'e']],
    ['  GAM ', ['c']],
    ['vanilla', ['a']],
    ['1.20', ['a', 'b', 'e']],
    ['forge', ['c', 'd']],
    ['nothing', []],
  ])('the query %j shows %j', (query, ids) =>
    expect(filterInstances(list, query).map((i) => i.id)).toEqual(ids),
  );

  it('groups the favourites first, then the loaders in their order or all instances', () => {
    const summary = (mode: 'none' | 'loader', shown = list) =>
      buildGroups(shown, mode, t).map((g) => [g.key, g.title, g.instances.map((i) => i.id)]);
    expect(summary('none')).toEqual([
      ['starred', 'Favourites', ['b']],
      ['all', 'All instances', ['a', 'b', 'c', 'd', 'e']],
    ]);
    expect(summary('loader')).toEqual([
      ['starred', 'Favourites', ['b']],
      ['quilt', 'Quilt', ['e']],
      ['fabric', 'Fabric', ['b']],
      ['neoforge', 'Neoforge', ['c']],
      ['forge', 'Forge', ['d']],
      ['vanilla', 'Vanilla', ['a']],
    ]);
    expect(summary('none', [])).toEqual([]);
  });

  it('steps through the open groups, each instance once, stopping at both ends', () => {
    const groups = buildGroups([list[1]!, list[0]!, list[2]!], 'none', t);
    const order = cardOrder(groups, {});
    // The favourite is first of both groups: ArrowDown from it goes to the second of "all".
    expect(order).toEqual(['b', 'a', 'c']);
    expect(stepSelection(order, 'b', 1)).toBe('a');
    expect(stepSelection(order, 'c', 1)).toBe('c');
    expect(stepSelection(order, 'b', -1)).toBe('b');
    expect(stepSelection(order, 'gone', -1)).toBe('b');
    expect(stepSelection(order, null, 1)).toBe('b');
    expect(stepSelection([], 'b', 1)).toBeNull();
    expect(cardOrder(groups, { starred: false })).toEqual(['b', 'a', 'c']);
    expect(cardOrder(groups, { all: false })).toEqual(['b']);
  });

  it('puts a card the most to the left at the middle of the view', () => {
    expect(arcOffset(200, 400)).toBe(-160);
    expect(arcOffset(0, 400)).toBe(-120);
    expect(arcOffset(600, 400)).toBe(-0);
    expect(arcOffset(-1000, 400)).toBe(-0);
  });
});

describe('creating an instance', () => {
  it('names it after the versions', () => {
    expect(defaultInstanceName('1.20.1', 'Fabric', '0.16.0', 'Unnamed')).toBe(
      '1.20.1-fabric0.16.0',
    );
    expect(defaultInstanceName('1.20.1', 'None', '', 'Unnamed')).toBe('1.20.1');
    expect(defaultInstanceName('', 'None', '', 'Unnamed')).toBe('Unnamed');
  });

  it.each([
    ['1.20.1', '1.20.1'],
    ['  My world  ', 'My world'],
    ['../x', '.._x'],
    ['a/b\\c', 'a_b_c'],
    ['..', '__'],
    ['.', '_'],
    ['   ', '_'],
    ['tab\there\nline', 'tab_here_line'],
    ['a\u0000b', 'a_b'],
  ])('the name %j becomes the id %j', (name, id) => expect(sanitizeInstanceId(name)).toBe(id));

  it('cuts a long name at a character within the folder name limit', () => {
    const id = sanitizeInstanceId('世'.repeat(100));
    expect(new TextEncoder().encode(id).length).toBeLessThanOrEqual(200);
    expect(id).toBe('世'.repeat(66));
  });

  it('keeps ids apart with " 1", " 2", ... after the id is made plain', () => {
    expect(uniqueInstanceId('1.20.1', [])).toBe('1.20.1');
    expect(uniqueInstanceId('1.20.1', ['1.20.1'])).toBe('1.20.1 1');
    expect(uniqueInstanceId('1.20.1', ['1.20.1', '1.20.1 1', 'x'])).toBe('1.20.1 2');
    // Two names that make the same folder name never share it.
    const existing = [sanitizeInstanceId('a/b')];
    expect(uniqueInstanceId(sanitizeInstanceId('a\\b'), existing)).toBe('a_b 1');
  });

  it.each([
    ['20.4.80-beta', '1.20.4'],
    ['21.0.3', '1.21'],
    ['26.1.0.5', '26.1'],
    ['26.0.0.1', '26'],
    ['26.1.2.3-rc_1', '26.1.2'],
    ['20.2.3-beta', '1.20.2'],
    ['47.1.106', '1.47.1'],
    ['1.20.1-47.1.106', null],
    ['21.1', null],
    ['21.1.1-beta+x', null],
  ])('NeoForge %s belongs to the game version %s', (version, game) =>
    expect(neoforgeGameVersion(version)).toBe(game),
  );

  it('takes a Forge version after its first dash and builds the configuration', () => {
    expect(forgeLoaderVersion('1.20.1-47.2.0')).toBe('47.2.0');
    expect(forgeLoaderVersion('1.7.10-10.13.4.1614-1.7.10')).toBe('10.13.4.1614-1.7.10');
    expect(newInstanceConfig('n', '1.20.1', 'None', '')).toEqual({
      name: 'n',
      runtime: { minecraft: '1.20.1' },
      launch_config: { enable_instance_specific_settings: false },
    });
    expect(newInstanceConfig('n', '1.20.1', 'Forge', '47.2.0').runtime).toEqual({
      minecraft: '1.20.1',
      mod_loader_type: 'Forge',
      mod_loader_version: '47.2.0',
    });
  });
});

describe("the instance's own settings", () => {
  const global = {
    auto_memory: true,
    max_memory: 2048,
    server: null,
    width: 854,
    height: 480,
    fullscreen: false,
    extra_jvm_args: '-Xss1M',
    gc: 'G1',
    launcher_name: 'Brask_Launcher',
    skip_refresh_account: true,
    quit_app_after_launch: false,
  };

  it('copy the global launch settings, the server only with an address', () => {
    const copy = instanceOverrides(global);
    expect(copy).toMatchObject({
      enable_instance_specific_settings: true,
      width: 854,
      extra_jvm_args: '-Xss1M',
      quit_app_after_launch: false,
    });
    expect(copy).not.toHaveProperty('server');
    expect(copy).not.toHaveProperty('skip_refresh_account');
    expect(
      instanceOverrides({ ...global, server: { ip: 'mc.local', port: 25565 } }).server,
    ).toEqual({
      ip: 'mc.local',
      port: 25565,
    });
    expect(instanceOverrides({ ...global, server: { ip: '' } })).not.toHaveProperty('server');
  });
});
