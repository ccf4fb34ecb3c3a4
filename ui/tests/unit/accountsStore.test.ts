import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';

import type { Config, JsonObject } from '../../src/bindings/types';
import { useAccountsStore } from '../../src/stores/accounts';
import { useYggdrasilServersStore } from '../../src/stores/yggdrasilServers';
import { initial } from '../../src/stores/initial';
import { fakeHost, type FakeHost } from './bridge';

const ms: JsonObject = { profile: { profile_name: 'M', uuid: 'm-1', skins: [], capes: [] } };
const off: JsonObject = { name: 'O', uuid: 'o-1', skin: null };
const ygg = (root: string): JsonObject => ({
  api_root: root,
  identifier: `id-${root}`,
  profile: { id: 'y-1', name: 'Y' },
  textures: {},
});

describe('the accounts store', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = fakeHost();
    initial.config = { current_account: null } as unknown as Config;
    initial.accounts = { microsoft: [], offline: [], yggdrasil: [] };
    setActivePinia(createPinia());
  });

  it('reloads the lists and picks Microsoft, then offline, then external as the next account', async () => {
    const accounts = useAccountsStore();
    const cases: [JsonObject[], JsonObject[], JsonObject[], unknown][] = [
      [[ms], [off], [ygg('https://a')], { type: 'Microsoft', data: ms }],
      [[], [off], [ygg('https://a')], { type: 'Offline', data: off }],
      [[], [], [ygg('https://a')], { type: 'Yggdrasil', data: ygg('https://a') }],
      [[], [], [], null],
    ];
    for (const [microsoft, offline, yggdrasil, next] of cases) {
      const reload = accounts.reloadFromFile();
      host.resolve(host.last('plugin:account|cmd_list_accounts'), {
        microsoft,
        offline,
        yggdrasil,
      });
      await reload;
      accounts.selectNextAccount();
      expect(accounts.current).toEqual(next);
    }
  });

  it('lists entries Microsoft first, then external, then offline', () => {
    initial.accounts = { microsoft: [ms], offline: [off], yggdrasil: [ygg('https://a')] };
    const accounts = useAccountsStore();
    expect(accounts.entries.map((e) => e.key)).toEqual([
      'microsoft-m-1',
      'yggdrasil-y-1',
      'offline-o-1',
    ]);
  });

  it('asks each server once and leaves out one that fails', async () => {
    initial.accounts = {
      microsoft: [],
      offline: [],
      yggdrasil: [ygg('https://a'), ygg('https://a'), ygg('https://b')],
    };
    const servers = useYggdrasilServersStore();
    const asked = host.posted.filter(
      (c) => c.cmd === 'plugin:account|cmd_yggdrasil_get_server_info',
    );
    expect(asked.map((c) => c.args.apiRoot)).toEqual(['https://a', 'https://b']);
    host.resolve(asked[0]!, { meta: { serverName: 'A' } });
    host.reject(asked[1]!, { kind: 'Network', message: 'down' });
    await host.settle();
    expect(servers.serverName('https://a')).toBe('A');
    expect(Object.keys(servers.serverList)).toEqual(['https://a']);
  });
});
