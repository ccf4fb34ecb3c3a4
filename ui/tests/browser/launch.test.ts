// The launch view in Chromium against the launcher and the fake game services: without an
// account; with an offline account added in the window, an instance created in the window
// installed and the fake game started; an old version with natives and a Forge 1.17+ version
// (its bootstrap on the module path) installed and started from the window; a game that closes
// before it starts, with its last lines and its log folder; then a launch whose game services
// are gone, with Retry and Back.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ownRequest, type Launcher } from './launcher';
import {
  instanceToml,
  setStoreValue,
  settle,
  startWithGameServices,
  type GameSetup,
} from './pages';

let setup: GameSetup;
let launcher: Launcher;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

const instancesDir = () => join(launcher.home, '.brask', 'instances');

beforeAll(async () => {
  // The client's download lasts long enough for the page to show it.
  setup = await startWithGameServices(
    (root) => {
      mkdirSync(join(root, 'instances', 'fresh'), { recursive: true });
      writeFileSync(
        join(root, 'instances', 'fresh', 'instance.toml'),
        instanceToml('Fresh', '1.20.1'),
      );
      mkdirSync(join(root, 'instances', 'legacy'), { recursive: true });
      writeFileSync(
        join(root, 'instances', 'legacy', 'instance.toml'),
        instanceToml('Legacy', '1.7.10'),
      );
      mkdirSync(join(root, 'instances', 'forge'), { recursive: true });
      writeFileSync(
        join(root, 'instances', 'forge', 'instance.toml'),
        instanceToml('Forge', '1.20.1', { loader: ['Forge', '47.2.0'] }),
      );
      // A file stands where the install puts the version's folder: the install fails.
      mkdirSync(join(root, 'instances', 'blocked'), { recursive: true });
      writeFileSync(
        join(root, 'instances', 'blocked', 'instance.toml'),
        instanceToml('Blocked', '1.21.1'),
      );
      mkdirSync(join(root, 'versions'), { recursive: true });
      writeFileSync(join(root, 'versions', '1.21.1'), 'not a folder');
      // The JVM refuses an option it does not know: the game closes before it starts.
      mkdirSync(join(root, 'instances', 'broken'), { recursive: true });
      writeFileSync(
        join(root, 'instances', 'broken', 'instance.toml'),
        instanceToml('Broken', '1.20.1').replace(
          'enable_instance_specific_settings = false',
          'enable_instance_specific_settings = true\nextra_jvm_args = "-XX:+NoSuchOption"',
        ),
      );
    },
    ['--slow-client', '600'],
  );
  ({ launcher, page } = setup);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const currentPage = () => page.locator('.main-area').getAttribute('data-page');
const status = () => page.locator('[data-test=launch-status]').innerText();

describe('without an account', () => {
  it('shows the no-account dialog, whose cancel goes back to the game view', async () => {
    await page.locator('[data-test=start-game]').click();
    await expect.poll(currentPage).toBe('launch');
    const dialog = page.locator('[role=dialog]', {
      hasText: 'To start the game you need to add at least one account',
    });
    await dialog.waitFor();
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'launch-no-account.png') });
    await dialog.locator('button', { hasText: 'Cancel launch' }).click();
    await expect.poll(currentPage).toBe('game');
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('with an offline account', () => {
  beforeAll(async () => {
    // Added as a person would: the footer, the offline form, a name.
    await page.locator('[data-test=footer-avatar]').click();
    await page.locator('[role=dialog] [data-kind=offline]').click();
    await page.locator('[data-test=offline-name]').fill('Steve');
    await page.locator('[data-test=offline-create]').click();
    await page.locator('.game-footer .name', { hasText: 'Steve' }).waitFor();
  });

  it('installs an instance created in the window and starts the fake game, showing each stage', async () => {
    await page.locator('[data-test=new-instance]').click();
    await page.locator('[data-value="1.20.1"]').click();
    await page.locator('[data-test=create-instance-confirm]').click();
    await page.locator('.card[data-key="all:1.20.1"]').click();
    await expect.poll(() => page.locator('[data-test=summary-name]').innerText()).toBe('1.20.1');
    // Every status the page shows, in order, each once.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { statuses: string[] }).statuses = seen;
      new MutationObserver(() => {
        const text = document.querySelector('[data-test=launch-status]')?.textContent?.trim();
        if (text && seen.at(-1) !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.locator('[data-test=start-game]').click();
    await expect.poll(currentPage).toBe('launch');
    // The observer sees every status; a locator's polling can miss a short one on a busy machine.
    const recorded = () =>
      page.evaluate(() => (window as unknown as { statuses: string[] }).statuses);
    // On failure the message lists what was shown instead.
    await expect
      .poll(recorded, { timeout: 60_000 })
      .toEqual(expect.arrayContaining([expect.stringMatching(/^Downloading game files/)]));
    if (shots) await page.screenshot({ path: join(shots, 'launch-progress.png') });
    // Once the game has started, the page leaves by itself.
    await expect.poll(currentPage, { timeout: 60_000 }).toBe('game');
    const statuses = await recorded();
    expect(statuses[0]).toBe('Preparing');
    expect(statuses.some((s) => /^Downloading game files \S+ \S+ \/ /.test(s))).toBe(true);
    expect(statuses.at(-1)).toMatch(/^(Game started|Waiting for game process to start)$/);
    // The stages between may pass unseen: on a busy machine the page can take two status events
    // in one frame.
    expect(statuses.some((s) => s.startsWith('Error'))).toBe(false);
    const folder = join(instancesDir(), '1.20.1');
    expect(readFileSync(join(folder, '.install.lock'), 'utf8')).toBe('ok');
    const run = JSON.parse(readFileSync(join(folder, 'fake-game-run.json'), 'utf8'));
    expect(run.args.join(' ')).toContain('--username Steve');
    // The list is read again: the instance is installed and was played just now.
    await expect
      .poll(() => page.locator('.card[data-key="all:1.20.1"] .last-played').innerText())
      .toContain('Just now');
  });

  it.each([
    ['legacy', '1.7.10', '--version 1.7.10'],
    ['forge', '1.20.1-forge-47.2.0', '--launchTarget forgeclient'],
  ])(
    'installs and starts %s (%s) from the window',
    async (id, version, argument) => {
      await page.locator(`.card[data-key="all:${id}"]`).click();
      await page.locator('[data-test=start-game]').click();
      await expect.poll(currentPage).toBe('launch');
      await expect.poll(currentPage, { timeout: 90_000 }).toBe('game');
      const folder = join(instancesDir(), id);
      expect(readFileSync(join(folder, '.install.lock'), 'utf8')).toBe('ok');
      const run = JSON.parse(readFileSync(join(folder, 'fake-game-run.json'), 'utf8'));
      expect(run.args.join(' ')).toContain(`--version ${version}`);
      expect(run.args.join(' ')).toContain(argument);
      // Java got every argument as it is: no quotes, no names left unreplaced.
      for (const text of [...run.jvm, ...run.args, run.properties['java.class.path']]) {
        expect(text).not.toMatch(/["]|\$\{|classpath_separator|natives_directory/);
      }
    },
    120_000,
  );

  it('shows the last lines of a game that closes before it starts, and opens its log folder', async () => {
    await page.locator('.card[data-key="all:broken"]').click();
    await page.locator('[data-test=start-game]').click();
    await expect.poll(currentPage).toBe('launch');
    await expect
      .poll(status, { timeout: 60_000 })
      .toBe('The game closed before it started (exit code: 1).');
    const lines = await page.locator('[data-test=launch-game-lines]').innerText();
    expect(lines).toContain("Unrecognized VM option 'NoSuchOption'");
    expect(await page.locator('[data-test=launch-cancel]').count()).toBe(0);
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'launch-game-exited.png') });
    // In German the way it ended is German too; in Japanese as well.
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    await expect
      .poll(status)
      .toBe('Das Spiel wurde beendet, bevor es gestartet ist (Exit-Code 1).');
    await setStoreValue(page, 'global_config', 'language', 'ja_jp');
    await expect.poll(status).toBe('ゲームが起動する前に終了しました（終了コード 1）。');
    if (shots) await page.screenshot({ path: join(shots, 'launch-game-exited-ja.png') });
    await setStoreValue(page, 'global_config', 'language', 'en_us');
    await expect.poll(status).toMatch(/^The game closed/);
    await page.locator('[data-test=launch-open-logs]').click();
    await expect
      .poll(async () => (await ownRequest(launcher, 'GET', '/test/opened')).body)
      .toContain(JSON.stringify(join(instancesDir(), 'broken')).slice(1, -1));
    await page.locator('[data-test=launch-back]').click();
    await expect.poll(currentPage).toBe('game');
  });

  it("says a failed install is one and names the folder, in the player's language", async () => {
    const root = join(launcher.home, '.brask');
    const auth = () => page.locator('[data-test=launch-auth]').innerText();
    await page.locator('.card[data-key="all:blocked"]').click();
    await page.locator('[data-test=start-game]').click();
    await expect.poll(currentPage).toBe('launch');
    await expect.poll(status, { timeout: 60_000 }).toBe(`Installing the game into ${root} failed.`);
    expect(await page.locator('[data-test=launch-detail]').innerText()).toMatch(/^Details: ./);
    expect(await auth()).toBe('Offline');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'launch-install-failed.png') });
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    await expect.poll(status).toBe(`Die Installation des Spiels nach ${root} ist fehlgeschlagen.`);
    expect(await auth()).toBe('Offline');
    await setStoreValue(page, 'global_config', 'language', 'ja_jp');
    await expect.poll(status).toBe(`${root} へのゲームのインストールに失敗しました。`);
    expect(await auth()).toBe('オフライン');
    if (shots) await page.screenshot({ path: join(shots, 'launch-install-failed-ja.png') });
    await setStoreValue(page, 'global_config', 'language', 'en_us');
    await expect.poll(status).toMatch(/^Installing the game/);
    await page.locator('[data-test=launch-back]').click();
    await expect.poll(currentPage).toBe('game');
  });

  it('says the services are out of reach, keeps the details and offers Retry and Back', async () => {
    await setup.services.stop();
    await page.locator('.card[data-key="all:fresh"]').click();
    await page.keyboard.press('Enter');
    await expect.poll(currentPage).toBe('launch');
    await expect
      .poll(status, { timeout: 30_000 })
      .toBe("Couldn't reach the download service. Check your network connection, then try again.");
    expect(await page.locator('[data-test=launch-detail]').innerText()).toMatch(/^Details: ./);
    expect(await page.locator('.status-box').getAttribute('class')).toContain('failed');
    expect(await page.locator('[data-test=launch-auth]').innerText()).toBe('Offline');
    expect(await page.locator('[data-test=launch-profile]').innerText()).toBe('Steve');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'launch-failed.png') });
    // Retry runs the flow again, which fails again the same way.
    await page.locator('[data-test=launch-retry]').click();
    await expect.poll(status, { timeout: 30_000 }).toMatch(/^Couldn't reach/);
    await page.locator('[data-test=launch-back]').click();
    await expect.poll(currentPage).toBe('game');
    expect(readdirSync(join(instancesDir(), 'fresh'))).not.toContain('.install.lock');
  });
});
