// The launch view in Chromium against the launcher and the fake game services: without an
// account; with an offline account added in the window, an instance created in the window
// installed and the fake game started, then a launch whose game services are gone.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { Launcher } from './launcher';
import { instanceToml, settle, startWithGameServices, type GameSetup } from './pages';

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
    await page
      .locator('[data-test=launch-status]', { hasText: /^Downloading game files/ })
      .waitFor();
    if (shots) await page.screenshot({ path: join(shots, 'launch-progress.png') });
    // Once the game has started, the page leaves by itself.
    await expect.poll(currentPage, { timeout: 60_000 }).toBe('game');
    const statuses = await page.evaluate(
      () => (window as unknown as { statuses: string[] }).statuses,
    );
    expect(statuses[0]).toBe('Preparing');
    expect(statuses).toContain('Preparing download');
    expect(statuses.some((s) => /^Downloading game files \S+ \S+ \/ /.test(s))).toBe(true);
    expect(statuses).toContain('Preparing to launch');
    expect(statuses.at(-1)).toMatch(/^(Game started|Waiting for game process to start)$/);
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

  it('shows why the install failed when the game services are gone, and cancel goes back', async () => {
    await setup.services.stop();
    await page.locator('.card[data-key="all:fresh"]').click();
    await page.keyboard.press('Enter');
    await expect.poll(currentPage).toBe('launch');
    await expect.poll(status, { timeout: 30_000 }).toMatch(/^Error: ./);
    expect(await page.locator('.status-box').getAttribute('class')).toContain('failed');
    expect(await page.locator('[data-test=launch-auth]').innerText()).toBe('Offline');
    expect(await page.locator('[data-test=launch-profile]').innerText()).toBe('Steve');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'launch-failed.png') });
    await page.locator('[data-test=launch-cancel]').click();
    await expect.poll(currentPage).toBe('game');
    expect(readdirSync(join(instancesDir(), 'fresh'))).not.toContain('.install.lock');
  });
});
