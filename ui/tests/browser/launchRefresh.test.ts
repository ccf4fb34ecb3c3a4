// Launches from the page with an online account whose token must be refreshed first: the launch
// view refreshes a Microsoft account whose game token has expired, and validates an
// authentication server's account and refreshes and stores it again when the server no longer
// takes its token, before it starts the game. The game gets the new token and never the old one,
// and the account file keeps the new one. A refresh the server refuses shows the failure in the
// player's language and starts no game.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startLauncher, startService, type Browser, type Launcher, type Service } from './launcher';
import { instanceToml, openGameView, setStoreValue, storeValue } from './pages';

const microsoftUuid = '069a79f4-44e9-4726-a5be-fca90e38aaf5';
// What the fake services hand out: the Microsoft chain's game token, and the authentication
// server's token after a refresh.
const newMicrosoftToken = 'mc-access';
const newServerToken = 'access-2';

let launcher: Launcher;
let browser: Browser;
let page: Page;
const services: Service[] = [];
// The commands the page sent, in order, with their arguments.
const calls: { cmd: string; args: Record<string, unknown> }[] = [];

const data = (...parts: string[]) => join(launcher.home, '.brask', ...parts);

// An authentication server's account as the sign-in stores it.
const serverAccount = (apiRoot: string, identifier: string, id: string, name: string) => ({
  api_root: apiRoot,
  username: 'player@example.org',
  access_token: 'server-stale-token',
  client_token: 'client',
  identifier,
  profile: { id, name, properties: null },
  textures: {},
  added_at: 1700000000000,
});

beforeAll(async () => {
  launcher = await startLauncher({
    prepare: async (home) => {
      const root = join(home, '.brask');
      const scratch = join(home, 'scratch');
      const [game, microsoft, server, refusing] = [
        await startService('BRASK_FAKE_GAME_SERVICES', [
          '--assets',
          '4',
          '--endpoints-into',
          join(scratch, 'game'),
        ]),
        await startService('BRASK_FAKE_MICROSOFT', [
          '--endpoints-into',
          join(scratch, 'microsoft'),
        ]),
        await startService('BRASK_FAKE_AUTH_SERVER', ['--profiles', '1']),
        await startService('BRASK_FAKE_AUTH_SERVER', ['--refuse-refresh']),
      ];
      services.push(game!, microsoft!, server!, refusing!);
      const endpoints = (kind: string) =>
        JSON.parse(readFileSync(join(scratch, kind, 'endpoints.json'), 'utf8'));
      mkdirSync(join(root, 'accounts'), { recursive: true });
      writeFileSync(
        join(root, 'endpoints.json'),
        JSON.stringify({ ...endpoints('game'), ...endpoints('microsoft') }),
      );
      for (const id of ['microsoft', 'server', 'refused']) {
        mkdirSync(join(root, 'instances', id), { recursive: true });
        writeFileSync(join(root, 'instances', id, 'instance.toml'), instanceToml(id, '1.20.1'));
      }
      // The tokens in clear, as a file written by hand: the store seals them when it next writes.
      const expired = Math.floor(Date.now() / 1000) - 60;
      writeFileSync(
        join(root, 'accounts', 'microsoft.json'),
        JSON.stringify([
          {
            refresh_token: 'M.R3-stale-refresh',
            minecraft_access_token: 'mc-stale-token',
            expires_at: expired,
            profile: { profile_name: 'Steve', uuid: microsoftUuid, skins: [], capes: [] },
          },
        ]),
      );
      writeFileSync(
        join(root, 'accounts', 'yggdrasil-accounts.json'),
        JSON.stringify([
          serverAccount(
            server!.url,
            '5d0b7e52-0d5f-4c2a-9b3e-6a1c2d3e4f50',
            '3c1b7f2e-9a4d-4e0b-8f6a-2d5c7e9b1a3f',
            'Ash',
          ),
          serverAccount(
            refusing!.url,
            '6e1c8f63-1e60-4d3b-8c4f-7b2d3e4f5a61',
            '5d2e8a1f-0b3c-4d6e-9a7b-8c0d1e2f3a4b',
            'Birch',
          ),
        ]),
      );
    },
  });
  browser = await openGameView(launcher);
  page = browser.page;
  await page.route('**/ipc', async (route) => {
    const call = JSON.parse(route.request().postData() ?? '{}');
    calls.push({ cmd: String(call.cmd).replace(/^plugin:\w+\|/, ''), args: call.args ?? {} });
    await route.continue();
  });
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
  for (const service of services) await service.stop();
});

const currentPage = () => page.locator('.main-area').getAttribute('data-page');

// The refresh and launch commands the page sent since call `from`, by name.
const steps = (from: number) =>
  calls
    .slice(from)
    .map((call) => call.cmd)
    .filter((cmd) => /^cmd_(microsoft_refresh|yggdrasil_\w+)_account$|^cmd_spawn_launch/.test(cmd));

// Makes the account of that entry current as the footer's menu does (the menu shows only once an
// account is current), then presses the launch button with the instance chosen; answers where
// the page's calls began.
async function launchWith(accountKey: string, instance: string): Promise<number> {
  await page.evaluate((key) => {
    const app = (document.querySelector('#window') as unknown as { __vue_app__: any }).__vue_app__;
    const accounts = app.config.globalProperties.$pinia._s.get('accounts');
    accounts.select(accounts.entries.find((entry: { key: string }) => entry.key === key).account);
  }, accountKey);
  await expect
    .poll(() => page.locator('.account-list-dropdown .entry.current').getAttribute('data-key'))
    .toBe(accountKey);
  await page.locator(`.card[data-key="all:${instance}"]`).click();
  const from = calls.length;
  await page.locator('[data-test=start-game]').click();
  await expect.poll(currentPage).toBe('launch');
  return from;
}

describe('an online account whose token must be refreshed', () => {
  // Each kind: its entry, the page's steps with what its first one sends, and the account file
  // with the token's place in the page's copy of it.
  it.each([
    {
      kind: 'Microsoft account whose game token has expired',
      key: `microsoft-${microsoftUuid}`,
      instance: 'microsoft',
      steps: ['cmd_microsoft_refresh_account', 'cmd_spawn_launch_task'],
      sent: { uuid: microsoftUuid, forceRefresh: false },
      file: 'microsoft.json',
      stored: 'microsoft.0.minecraft_access_token',
      stale: 'mc-stale-token',
      fresh: newMicrosoftToken,
    },
    {
      kind: 'authentication server account whose token the server no longer takes',
      key: 'yggdrasil-3c1b7f2e-9a4d-4e0b-8f6a-2d5c7e9b1a3f',
      instance: 'server',
      steps: [
        'cmd_yggdrasil_validate_account',
        'cmd_yggdrasil_refresh_account',
        'cmd_yggdrasil_update_account',
        'cmd_spawn_launch_task',
      ],
      sent: { account: expect.objectContaining({ access_token: 'server-stale-token' }) },
      file: 'yggdrasil-accounts.json',
      stored: 'yggdrasil.0.access_token',
      stale: 'server-stale-token',
      fresh: newServerToken,
    },
  ])(
    'refreshes a $kind before the launch and gives the game only the new token',
    async ({ key, instance, steps: expected, sent, file, stored, stale, fresh }) => {
      const from = await launchWith(key, instance);
      // Once the game has started, the page leaves by itself.
      await expect.poll(currentPage, { timeout: 90_000 }).toBe('game');
      expect(steps(from)).toEqual(expected);
      expect(calls.slice(from).find((call) => call.cmd === expected[0])?.args).toEqual(sent);

      const run = data('instances', instance, 'fake-game-run.json');
      await expect.poll(() => existsSync(run)).toBe(true);
      const game = JSON.parse(readFileSync(run, 'utf8')) as { args: string[] };
      expect(game.args[game.args.indexOf('--accessToken') + 1]).toBe(fresh);
      expect(JSON.stringify(game)).not.toContain(stale);

      // The file holds the new token, sealed: neither token is left in clear.
      const text = readFileSync(data('accounts', file), 'utf8');
      expect(text).not.toContain(stale);
      expect(text).not.toContain(fresh);
      expect(await storeValue(page, 'accounts', stored)).toBe(fresh);
    },
    120_000,
  );
});

describe('a refresh the server refuses', () => {
  it('shows the failure in the player’s language and starts no game', async () => {
    const from = await launchWith('yggdrasil-5d2e8a1f-0b3c-4d6e-9a7b-8c0d1e2f3a4b', 'refused');
    const message = page.locator('[role=dialog] .dialog-message-text');
    await expect
      .poll(() => message.innerText(), { timeout: 30_000 })
      .toBe(
        'Refreshing the account failed. Check the network connection and try again, or sign in to the account again',
      );
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    await expect
      .poll(() => message.innerText())
      .toBe(
        'Das Konto konnte nicht aktualisiert werden. Prüfe die Netzwerkverbindung und versuche es erneut, oder melde dich neu an',
      );
    await page.locator('[role=dialog] button', { hasText: 'Start abbrechen' }).click();
    await expect.poll(currentPage).toBe('game');
    await setStoreValue(page, 'global_config', 'language', 'en_us');

    expect(steps(from)).toEqual([
      'cmd_yggdrasil_validate_account',
      'cmd_yggdrasil_refresh_account',
    ]);
    expect(existsSync(data('instances', 'refused', 'fake-game-run.json'))).toBe(false);
    // The stored account keeps its token for a later sign-in.
    expect(await storeValue(page, 'accounts', 'yggdrasil.1.access_token')).toBe(
      'server-stale-token',
    );
  });
});
