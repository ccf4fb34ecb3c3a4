// The accounts screens in Chromium against the launcher, its Microsoft sign-in pointed at the
// fake services and an authentication server of our own: the footer, the three sign-in forms,
// the accounts page and deleting an account.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  failCommand,
  openBrowser,
  ownRequest,
  startLauncher,
  startService,
  type Browser,
  type Launcher,
  type Service,
} from './launcher';
import { setStoreValue, useEnglish } from './pages';

const shots = process.env.BRASK_SCREENSHOT_DIR;
const skins = join(import.meta.dirname, '../../src/assets/skins');
const steveOffline = '5627dd98-e6be-3c21-b8a8-e92344183641';
const msProfile = '069a79f4-44e9-4726-a5be-fca90e38aaf5';

let launcher: Launcher;
let browser: Browser;
let page: Page;
let microsoft: Service;
let authServer: Service;
let approval: string;

const data = (...parts: string[]) => join(launcher.home, '.brask', ...parts);
const read = (...parts: string[]) => {
  try {
    return readFileSync(data(...parts), 'utf8');
  } catch {
    return '';
  }
};

beforeAll(async () => {
  authServer = await startService('BRASK_FAKE_AUTH_SERVER', [
    '--skin',
    join(skins, 'slim-zuri.png'),
  ]);
  launcher = await startLauncher({
    prepare: async (home) => {
      const root = join(home, '.brask');
      mkdirSync(root, { recursive: true });
      approval = join(home, 'device-code-approved');
      microsoft = await startService('BRASK_FAKE_MICROSOFT', [
        '--endpoints-into',
        root,
        '--approve-when',
        approval,
        '--skin',
        join(skins, 'wide-noor.png'),
        '--cape',
        join(import.meta.dirname, 'fixtures/cape.png'),
      ]);
      // Launches of the offline account: two today, one a month ago, one two years ago.
      const now = Math.floor(Date.now() / 1000);
      const entry = (secondsAgo: number) => ({
        profile: { Offline: steveOffline },
        instance_id: 'demo',
        launch_at_unix_secs: now - secondsAgo,
      });
      writeFileSync(
        join(root, 'statistics.json'),
        JSON.stringify([entry(2 * 365 * 86400), entry(30 * 86400), entry(60), entry(30)]),
      );
    },
  });
  browser = await openBrowser();
  page = browser.page;
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(launcher.url);
  await page.locator('.game-footer').waitFor({ timeout: 30_000 });
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
  await microsoft?.stop();
  await authServer?.stop();
});

const dialog = () => page.locator('[role=dialog]');
const openAddDialog = () =>
  page.evaluate(() => {
    const app = (document.querySelector('#window') as unknown as { __vue_app__: any }).__vue_app__;
    app.config.globalProperties.$pinia._s.get('dialog').accountAdd.visible = true;
  });
const emit = (event: string, payload: unknown) =>
  ownRequest(launcher, 'POST', '/test/emit', JSON.stringify({ event, payload }));
const opened = async () =>
  JSON.parse((await ownRequest(launcher, 'GET', '/test/opened')).body) as string[][];
// The box grows in after the backdrop; a screenshot waits for it.
const settle = () => page.waitForTimeout(600);

/** Another launcher's page in `other`, in English, with the dialog that adds an account open. */
async function openAddDialogIn(other: Page, another: Launcher): Promise<void> {
  await other.emulateMedia({ colorScheme: 'dark' });
  await other.goto(another.url);
  await other.locator('.game-footer').waitFor({ timeout: 30_000 });
  await useEnglish(other);
  await setStoreValue(other, 'dialog', 'accountAdd.visible', true);
}

/**
 * A network's sign-in page on 127.0.0.1, as a hotel's or a school's network puts in place of
 * whatever a device asks for: every request, whatever its method and path, is answered with the
 * same web page and a success status.
 */
async function startSignInPage(): Promise<{
  url: string;
  asked: () => number;
  stop: () => Promise<void>;
}> {
  let asked = 0;
  const server = createServer((request, response) => {
    asked += 1;
    request.resume();
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(
      '<!DOCTYPE html>\n<html><head><title>Guest Wi-Fi</title></head><body><form method="post">' +
        '<p>Accept the terms of use to connect.</p><button>Connect</button></form></body></html>\n',
    );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    asked: () => asked,
    stop: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

describe('the footer and an offline account', () => {
  it('adds an offline account from the footer and makes it current', async () => {
    const footer = page.locator('.game-footer');
    await expect.poll(() => footer.innerText()).toMatch(/未登录|Not signed in/);
    if (shots) await page.screenshot({ path: join(shots, 'accounts-footer-none.png') });
    await page.locator('[data-test=footer-avatar]').click();
    await dialog().locator('[data-kind=offline]').click();
    await page.locator('[data-test=offline-name]').fill('  Steve ');
    // The field follows the name and the switch through watchers, after the event has returned.
    const uuidField = page.locator('[data-test=offline-uuid]');
    await expect.poll(() => uuidField.inputValue()).toBe(steveOffline);
    // Advanced settings empty the UUID for one of the user's own; a bad one is refused.
    await page.locator('[data-test=offline-advanced]').click();
    await expect.poll(() => uuidField.inputValue()).toBe('');
    await page.locator('[data-test=offline-uuid]').fill('not-a-uuid');
    await expect.poll(() => dialog().innerText()).toContain('This UUID is not valid');
    expect(await page.locator('[data-test=offline-create]').isDisabled()).toBe(true);
    await page.locator('[data-test=offline-advanced]').click();
    await expect.poll(() => uuidField.inputValue()).toBe(steveOffline);
    if (shots) {
      await settle();
      await page.screenshot({ path: join(shots, 'accounts-add-offline.png') });
    }
    await page.locator('[data-test=offline-create]').click();

    await expect.poll(() => dialog().count()).toBe(0);
    await expect.poll(() => footer.innerText()).toContain('Steve');
    expect(JSON.parse(read('accounts', 'offline.json'))).toContainEqual(
      expect.objectContaining({ name: 'Steve', uuid: steveOffline }),
    );
    await expect.poll(() => read('config.toml')).toContain(steveOffline);
    expect(read('config.toml')).toMatch(/\[current_account\][^[]*type = "Offline"/);
    await page.waitForTimeout(300);
    if (shots) await page.screenshot({ path: join(shots, 'accounts-footer-offline.png') });
  });

  it('lists every account in the footer menu and makes the chosen one current', async () => {
    await openAddDialog();
    await dialog().locator('[data-kind=offline]').click();
    await page.locator('[data-test=offline-name]').fill('Alex');
    await page.locator('[data-test=offline-create]').click();
    await expect.poll(() => dialog().count()).toBe(0);
    await page.locator('[data-test=account-menu]').click();
    const menu = page.locator('.account-list-dropdown .entry');
    await expect.poll(() => menu.allInnerTexts()).toEqual(['Steve', 'Alex']);
    await page.waitForTimeout(300);
    if (shots) await page.screenshot({ path: join(shots, 'accounts-footer-menu.png') });
    await menu.nth(1).click();
    await expect.poll(() => page.locator('.game-footer .name').innerText()).toBe('Alex');
    await expect
      .poll(() => read('config.toml'))
      .toMatch(/\[current_account\.data\][^[]*name = "Alex"/);
    // Back to Steve for what follows.
    await page.locator('[data-test=account-menu]').click();
    await menu.nth(0).click();
    await expect.poll(() => page.locator('.game-footer .name').innerText()).toBe('Steve');
    await page.locator('.main-area').click({ position: { x: 400, y: 100 } });
  });
});

describe('Microsoft sign-in', () => {
  it('completes in the browser through the deep link, ignoring a link of another state', async () => {
    await openAddDialog();
    await page.locator('[data-test=browser-view]').waitFor();
    await page.locator('[data-test=microsoft-sign-in]').click();
    const address = await expect
      .poll(async () => (await opened()).map((c) => c[1]!).find((u) => u.includes('/authorize')))
      .toBeDefined()
      .then(async () => (await opened()).map((c) => c[1]!).find((u) => u.includes('/authorize'))!);
    expect(address.startsWith(`${microsoft.url}/identity/`)).toBe(true);
    const state = new URL(address).searchParams.get('state')!;
    if (shots) {
      await settle();
      await page.screenshot({ path: join(shots, 'accounts-add-microsoft-browser.png') });
    }

    const callback = 'brask-launcher://oauth2/microsoft/callback';
    await emit('deep-link://new-url', [`${callback}?code=stolen&state=not-${state}`]);
    await page.waitForTimeout(500);
    expect(await page.locator('[data-test=browser-view]').count()).toBe(1);
    expect(read('accounts', 'microsoft.json')).not.toContain(msProfile.replaceAll('-', ''));
    expect(read('accounts', 'microsoft.json')).not.toContain(msProfile);

    await emit('deep-link://new-url', [`${callback}?code=good-code&state=${state}`]);
    await expect.poll(() => dialog().count(), { timeout: 20_000 }).toBe(0);
    expect(read('accounts', 'microsoft.json')).toContain(msProfile);
    // The offline account stays current.
    expect(read('config.toml')).toMatch(/\[current_account\][^[]*type = "Offline"/);
  });

  it('says so when no browser can be opened, and offers the device code instead', async () => {
    const refuse = (text: string | null) =>
      ownRequest(launcher, 'POST', '/test/opener', JSON.stringify({ refuse: text }));
    await refuse('No such file or directory (os error 2)');
    await openAddDialog();
    await page.locator('[data-test=browser-view]').waitFor();
    const address = page.locator('[data-test=sign-in-address]');
    await expect.poll(() => address.innerText()).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/identity\//);
    const signInAddress = await address.innerText();
    await page.locator('[data-test=microsoft-sign-in]').click();
    const noBrowser = page.locator('[data-test=no-browser]');
    await noBrowser.waitFor();
    expect(await noBrowser.innerText()).toContain('No browser could be opened');
    expect(await noBrowser.locator('[data-test=request-failed-details]').textContent()).toBe(
      'No such file or directory (os error 2)',
    );
    // The address to copy by hand is there, and a click copies it.
    expect(await noBrowser.locator('[data-test=sign-in-address]').innerText()).toBe(signInAddress);
    await noBrowser.locator('[data-test=sign-in-address]').click();
    await expect
      .poll(() => noBrowser.locator('[data-test=sign-in-address]').innerText())
      .toBe('Copied!');
    const desktop = JSON.parse((await ownRequest(launcher, 'GET', '/test/desktop')).body);
    expect(JSON.stringify(desktop)).toContain(JSON.stringify(signInAddress).slice(1, -1));
    await expect
      .poll(() => noBrowser.locator('[data-test=sign-in-address]').innerText())
      .toBe(signInAddress);
    if (shots) {
      await settle();
      await page.screenshot({ path: join(shots, 'accounts-add-microsoft-no-browser.png') });
      await setStoreValue(page, 'global_config', 'language', 'ja_jp');
      await settle();
      await page.screenshot({ path: join(shots, 'accounts-add-microsoft-no-browser-ja.png') });
      await useEnglish(page);
    }
    await refuse(null);
    await page.locator('[data-test=no-browser-device-code]').click();
    const code = page.locator('[data-test=device-code]');
    await expect.poll(() => code.innerText(), { timeout: 20_000 }).toBe('ABCD-EFGH');
    await dialog().locator('.device-view .dialog-actions button').click();
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it("says so when the desktop has no browser, in the handler's own words", async () => {
    // A desktop without a browser: every handler the opener could start fails as the desktop's
    // own does when no program takes the address.
    const bin = join(launcher.home, 'no-browser-bin');
    mkdirSync(bin, { recursive: true });
    for (const name of ['xdg-open', 'gio', 'x-www-browser', 'sensible-browser']) {
      writeFileSync(
        join(bin, name),
        `#!/bin/sh\necho "${name}: no method available for opening '$1'" >&2\nexit 4\n`,
        { mode: 0o755 },
      );
    }
    const plain = await startLauncher({
      testRoutes: false,
      prepare: (home) => {
        mkdirSync(join(home, '.brask'), { recursive: true });
        copyFileSync(data('endpoints.json'), join(home, '.brask', 'endpoints.json'));
      },
      env: () => ({ PATH: `${bin}:${process.env.PATH ?? ''}` }),
    });
    const other = await browser.context.newPage();
    try {
      await openAddDialogIn(other, plain);
      await other.locator('[data-test=browser-view]').waitFor();
      await other.locator('[data-test=microsoft-sign-in]').click();
      const noBrowser = other.locator('[data-test=no-browser]');
      await noBrowser.waitFor({ timeout: 20_000 });
      expect(await noBrowser.innerText()).toContain('No browser could be opened');
      expect(await noBrowser.locator('[data-test=request-failed-details]').textContent()).toMatch(
        /^xdg-open: no method available for opening 'http:\/\/127\.0\.0\.1:\d+\/.*'$/,
      );
      await other.locator('[data-test=no-browser-device-code]').click();
      const code = other.locator('[data-test=device-code]');
      await expect.poll(() => code.innerText(), { timeout: 20_000 }).toBe('ABCD-EFGH');
      await other.locator('[role=dialog] .device-view .dialog-actions button').click();
      await expect.poll(() => other.locator('[role=dialog]').count()).toBe(0);
    } finally {
      await other.close();
      expect(await plain.stop()).toBe(0);
    }
  });

  it("names the sign-in service, not a file, when a network's sign-in page answers in its place", async () => {
    const signInPage = await startSignInPage();
    const behind = await startLauncher({
      prepare: (home) => {
        mkdirSync(join(home, '.brask'), { recursive: true });
        const endpoints = JSON.parse(read('endpoints.json')) as Record<string, string>;
        endpoints.microsoft_identity = `${signInPage.url}/identity`;
        writeFileSync(join(home, '.brask', 'endpoints.json'), JSON.stringify(endpoints));
      },
    });
    const other = await browser.context.newPage();
    try {
      await openAddDialogIn(other, behind);
      await other.locator('[data-test=use-device-code]').click();
      const failed = other.locator('[role=dialog] [data-test=request-failed]');
      await failed.waitFor({ timeout: 20_000 });
      expect(await failed.getAttribute('data-reason')).toBe('webPage');
      expect(await failed.locator('[data-test=request-failed-details]').textContent()).toContain(
        `the answer for url (${signInPage.url}/identity/`,
      );
      for (const [language, title] of [
        ['en_us', "A web page came instead of the sign-in service's answer"],
        ['ja_jp', 'サインインサービスの応答の代わりにウェブページが届きました'],
      ] as const) {
        await setStoreValue(other, 'global_config', 'language', language);
        await expect.poll(() => failed.locator('.title').innerText()).toBe(title);
        if (shots) {
          await other.waitForTimeout(600);
          await other.screenshot({ path: join(shots, `accounts-device-web-page-${language}.png`) });
        }
      }
      await useEnglish(other);
    } finally {
      await other.close();
      expect(await behind.stop()).toBe(0);
      await signInPage.stop();
    }
  });

  it('counts the device code down and completes once it is approved', async () => {
    await openAddDialog();
    await page.locator('[data-test=use-device-code]').click();
    const code = page.locator('[data-test=device-code]');
    await expect.poll(() => code.innerText(), { timeout: 20_000 }).toBe('ABCD-EFGH');
    const remaining = page.locator('[data-test=device-remaining]');
    const first = await remaining.innerText();
    expect(first).toMatch(/^1[45] min \d\d s$/);
    await expect.poll(() => remaining.innerText(), { timeout: 5000 }).not.toBe(first);
    // The code went to the clipboard as it arrived.
    const desktop = JSON.parse((await ownRequest(launcher, 'GET', '/test/desktop')).body);
    expect(JSON.stringify(desktop)).toContain('ABCD-EFGH');
    if (shots) {
      await settle();
      await page.screenshot({ path: join(shots, 'accounts-add-microsoft-device.png') });
    }

    writeFileSync(approval, '');
    await expect.poll(() => dialog().count(), { timeout: 20_000 }).toBe(0);
  });
});

describe('an authentication server', () => {
  it('shows the chooser for two profiles and adds the one ticked', async () => {
    await openAddDialog();
    await dialog().locator('[data-kind=yggdrasil]').click();
    await page.locator('[data-test=yggdrasil-root]').fill(authServer.url);
    await expect
      .poll(() => page.locator('[data-test=yggdrasil-server-name]').innerText())
      .toContain('Fake Skin Site');
    expect(await page.locator('[data-test=yggdrasil-in-clear]').count()).toBe(0);
    await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
    await page.locator('[data-test=yggdrasil-password]').fill('secret');
    await page.locator('[data-test=yggdrasil-verify]').click();
    const chooser = page.locator('[data-test=profile-chooser]');
    await chooser.waitFor({ timeout: 20_000 });
    expect(await chooser.locator('.profile').allInnerTexts()).toEqual(['Ash', 'Birch']);
    await chooser.locator('[data-profile=Birch] .base-checkbox').click();
    if (shots) await page.screenshot({ path: join(shots, 'accounts-add-chooser.png') });
    await page.locator('[data-test=yggdrasil-add-profiles]').click();
    await expect.poll(() => dialog().count()).toBe(0);
    const stored = JSON.parse(read('accounts', 'yggdrasil-accounts.json'));
    expect(stored.map((a: { profile: { name: string } }) => a.profile.name)).toEqual(['Birch']);

    // Signing in again marks Birch as added.
    await openAddDialog();
    await dialog().locator('[data-kind=yggdrasil]').click();
    await page.locator('[data-test=yggdrasil-root]').fill(authServer.url);
    await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
    await page.locator('[data-test=yggdrasil-password]').fill('secret');
    await page.locator('[data-test=yggdrasil-verify]').click();
    await chooser.waitFor({ timeout: 20_000 });
    expect(await chooser.locator('.profile').allInnerTexts()).toEqual([
      'Ash',
      'Birch (already added)',
    ]);
    await dialog().getByText('Back', { exact: true }).click();
    await dialog().getByText('Cancel', { exact: true }).click();
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it("says so in the player's language when the address is no authentication server", async () => {
    const root = page.locator('[data-test=yggdrasil-root]');
    const notServer = page.locator('[data-test=yggdrasil-not-auth-server]');
    // An authentication server's refusal of a wrong password is not taken for another service.
    await openAddDialog();
    await dialog().locator('[data-kind=yggdrasil]').click();
    await root.fill(authServer.url);
    await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
    await page.locator('[data-test=yggdrasil-password]').fill('wrong');
    await page.locator('[data-test=yggdrasil-verify]').click();
    const refused = page.locator('[data-test=yggdrasil-failure]');
    await refused.waitFor({ timeout: 20_000 });
    expect(await refused.innerText()).toBe(
      'Sign-in failed: check the server address and your credentials',
    );
    expect(await notServer.count()).toBe(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);

    for (const [language, title] of [
      ['en_us', 'This address is not an authentication server'],
      ['de_de', 'Diese Adresse ist kein Authentifizierungsserver'],
      ['ja_jp', 'このアドレスは認証サーバーではありません'],
    ] as const) {
      await setStoreValue(page, 'global_config', 'language', language);
      await openAddDialog();
      await dialog().locator('[data-kind=yggdrasil]').click();
      // Something answers there: the fake Microsoft services, with no record of a sign-in.
      await root.fill(`${microsoft.url}/elsewhere`);
      await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
      await page.locator('[data-test=yggdrasil-password]').fill('secret');
      await page.locator('[data-test=yggdrasil-verify]').click();
      await notServer.waitFor({ timeout: 20_000 });
      await expect.poll(() => notServer.locator('[role=alert]').innerText()).toBe(title);
      // An error answer of another service is no sign-in page: a Retry would change nothing.
      expect(await notServer.locator('[data-test=retry]').count()).toBe(0);
      expect(await notServer.locator('[data-test=request-failed-details]').textContent()).toMatch(
        /^HTTP status client error \(404 Not Found\) for url \(http:\/\/127\.0\.0\.1:\d+\/elsewhere\/authserver\/authenticate\)/,
      );
      if (shots) {
        await settle();
        await page.screenshot({ path: join(shots, `accounts-not-auth-server-${language}.png`) });
      }
      await page.keyboard.press('Escape');
      await expect.poll(() => dialog().count()).toBe(0);
    }
    await useEnglish(page);
  });

  it.each([
    [
      'en_us',
      'This address may not be an authentication server',
      /not an authentication server, or a network sign-in page .* is answering in its place/,
    ],
    [
      'de_de',
      'Diese Adresse ist vielleicht kein Authentifizierungsserver',
      /kein Authentifizierungsserver, oder eine Anmeldeseite des Netzwerks .* antwortet an seiner Stelle/,
    ],
  ])(
    "names a network's sign-in page as well when a web page answers at the address (%s)",
    async (language, title, hint) => {
      const signInPage = await startSignInPage();
      try {
        await setStoreValue(page, 'global_config', 'language', language);
        await openAddDialog();
        await dialog().locator('[data-kind=yggdrasil]').click();
        await page.locator('[data-test=yggdrasil-root]').fill(`${signInPage.url}/api`);
        await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
        await page.locator('[data-test=yggdrasil-password]').fill('secret');
        await page.locator('[data-test=yggdrasil-verify]').click();
        const notServer = page.locator('[data-test=yggdrasil-not-auth-server]');
        await notServer.waitFor({ timeout: 20_000 });
        await expect.poll(() => notServer.locator('[role=alert]').innerText()).toBe(title);
        expect(await notServer.locator('.note').innerText()).toMatch(hint);
        expect(await notServer.locator('[data-test=request-failed-details]').textContent()).toMatch(
          /^the answer for url \(http:\/\/127\.0\.0\.1:\d+\/api\/authserver\/authenticate\) is a web page \(HTTP status 200 OK\)/,
        );
        if (shots) {
          await settle();
          await page.screenshot({ path: join(shots, `accounts-sign-in-page-${language}.png`) });
        }
        // Once the player has signed in to the network, Retry asks again.
        const before = signInPage.asked();
        await notServer.locator('[data-test=retry]').click();
        await expect.poll(signInPage.asked).toBeGreaterThan(before);
        await notServer.waitFor({ timeout: 20_000 });
        await page.keyboard.press('Escape');
        await expect.poll(() => dialog().count()).toBe(0);
      } finally {
        await useEnglish(page);
        await signInPage.stop();
      }
    },
  );

  it('warns before a password goes to a plain-http server elsewhere', async () => {
    // The page asks the server for its name; that request never leaves the machine here.
    await failCommand(page, 'plugin:account|cmd_yggdrasil_get_server_info', {
      kind: 'Network',
      message: 'x',
    });
    await openAddDialog();
    await dialog().locator('[data-kind=yggdrasil]').click();
    await page.locator('[data-test=yggdrasil-root]').fill('http://skins.example.org/api');
    await expect.poll(() => page.locator('[data-test=yggdrasil-in-clear]').count()).toBe(1);
    await page.locator('[data-test=yggdrasil-root]').fill('https://skins.example.org/api');
    await expect.poll(() => page.locator('[data-test=yggdrasil-in-clear]').count()).toBe(0);
    await dialog().getByText('Cancel', { exact: true }).click();
    await expect.poll(() => dialog().count()).toBe(0);
    await page.unroute('**/ipc');
  });
});

describe('the accounts page', () => {
  it('shows the accounts, the launches of the viewed one and its skin', async () => {
    await page.locator('[data-test=footer-avatar]').click();
    await expect.poll(() => page.locator('.main-area').getAttribute('data-page')).toBe('accounts');
    const entries = page.locator('.account-manager .entry[data-key]');
    await expect
      .poll(() => entries.evaluateAll((list) => list.map((e) => e.getAttribute('data-key'))))
      .toEqual([
        `microsoft-${msProfile}`,
        'yggdrasil-5d2e8a1f-0b3c-4d6e-9a7b-8c0d1e2f3a4b',
        `offline-${steveOffline}`,
        'offline-36532b5e-c442-3dbb-a24c-c7e55d0f979a',
      ]);
    await expect.poll(() => page.locator('[data-test=launch-count]').innerText()).toContain('4');
    await expect
      .poll(() => page.locator('[data-test=calendar-total]').innerText())
      .toContain('in the last year: 3');
    // The months' labels lie whole in the calendar's view and apart from each other.
    const months = await page.locator('.activity-calendar').evaluate((calendar) => {
      const view = calendar.querySelector('.year')!.getBoundingClientRect();
      const labels = [...calendar.querySelectorAll('[data-test=calendar-month]')].map((label) =>
        label.getBoundingClientRect(),
      );
      return {
        count: labels.length,
        cut: labels.filter((box) => box.left < view.left + 32 || box.right > view.right).length,
        crowded: labels.filter((box, i) => i > 0 && box.left < labels[i - 1]!.right + 4).length,
      };
    });
    expect(months.count).toBeGreaterThan(0);
    expect(months).toMatchObject({ cut: 0, crowded: 0 });
    // The external account names its server.
    await expect
      .poll(() => entries.nth(1).innerText())
      .toContain('Fake Skin Site (external sign-in)');
    await page.waitForTimeout(400);
    if (shots) await page.screenshot({ path: join(shots, 'accounts-page-offline.png') });

    // Viewing the Microsoft account does not make it current; its skin and cape are drawn.
    await entries.nth(0).click();
    await expect.poll(() => page.locator('[data-test=viewed-name]').innerText()).toBe('Steve');
    await expect.poll(() => page.locator('.player-cape').count()).toBe(1);
    const painted = () =>
      page.evaluate(() =>
        ['.player-skin-model', '.player-cape'].map((selector) => {
          const canvas = document.querySelector(selector) as HTMLCanvasElement;
          const pixels = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
          return pixels.data.some((value, index) => index % 4 === 3 && value > 0);
        }),
      );
    await expect.poll(painted).toEqual([true, true]);
    expect(read('config.toml')).toMatch(/\[current_account\][^[]*type = "Offline"/);
    if (shots) await page.screenshot({ path: join(shots, 'accounts-page-microsoft.png') });

    // Its skin is saved where the save dialog points, as the picture the services served.
    const target = join(launcher.home, 'my-skin.png');
    await ownRequest(launcher, 'POST', '/test/dialog', JSON.stringify(target));
    await page.locator('[data-test=save-skin]').click();
    await expect
      .poll(
        () =>
          existsSync(target) &&
          readFileSync(target).equals(readFileSync(join(skins, 'wide-noor.png'))),
      )
      .toBe(true);
  });

  it('keeps the dialog with the error when a deletion fails', async () => {
    await failCommand(page, 'plugin:account|cmd_yggdrasil_delete_account', {
      kind: 'Io',
      message: 'yggdrasil-accounts.json: Permission denied',
    });
    await page.locator('.account-manager .entry[data-key^=yggdrasil]').click();
    await page.locator('[data-test=delete-account]').click();
    await page.locator('[data-test=confirm-delete]').click();
    await expect
      .poll(() => page.locator('[data-test=delete-failure]').innerText())
      .toContain('Permission denied');
    expect(await dialog().count()).toBe(1);
    if (shots) await page.screenshot({ path: join(shots, 'accounts-delete-failed.png') });
    await page.unroute('**/ipc');
    await dialog().getByText('Cancel', { exact: true }).click();
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it('deletes an account from its file; the current one stays', async () => {
    await page.locator('.account-manager .entry[data-key^=yggdrasil]').click();
    await page.locator('[data-test=delete-account]').click();
    await page.locator('[data-test=confirm-delete]').click();
    await expect.poll(() => dialog().count()).toBe(0);
    expect(JSON.parse(read('accounts', 'yggdrasil-accounts.json'))).toEqual([]);
    await expect
      .poll(() => page.locator('.account-manager .entry[data-key^=yggdrasil]').count())
      .toBe(0);
    expect(read('config.toml')).toMatch(/\[current_account\][^[]*type = "Offline"/);

    // Making the Microsoft account the default changes the current account.
    await page.locator('.account-manager .entry[data-key^=microsoft]').click();
    await page.locator('[data-test=make-default]').click();
    await expect
      .poll(() => read('config.toml'))
      .toMatch(/\[current_account\][^[]*type = "Microsoft"/);
  });
});
