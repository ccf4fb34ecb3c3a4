// The command palette in Chromium against the launcher: opened by its shortcut, an instance
// found by name, launched from the launch mode, and the Escape cascade.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { instanceToml, settle, startWithGameServices, storeValue, type GameSetup } from './pages';

let setup: GameSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

beforeAll(async () => {
  setup = await startWithGameServices((root) => {
    const seed = (id: string, toml: string) => {
      mkdirSync(join(root, 'instances', id), { recursive: true });
      writeFileSync(join(root, 'instances', id, 'instance.toml'), toml);
    };
    seed('skyblock', instanceToml('Skyblock Run', '1.20.1', { loader: ['Fabric', '0.15.0'] }));
    seed('plain', instanceToml('Plain Survival', '1.19.4'));
  });
  ({ page } = setup);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const palette = () => page.locator('[data-test=command-palette]');
const input = () => page.locator('[data-test=palette-input]');
const rowKeys = () =>
  page
    .locator('[data-test=command-palette] .row')
    .evaluateAll((rows) => rows.map((row) => row.getAttribute('data-key')));
const currentPage = () => page.locator('.main-area').getAttribute('data-page');

describe('the command palette', () => {
  it('opens on Ctrl+/, lists an instance by its name and walks back out with Escape', async () => {
    await page.keyboard.press('Control+/');
    await palette().waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('INPUT');
    await expect.poll(rowKeys).toHaveLength(5);
    await page.keyboard.type('skyblock');
    await expect.poll(rowKeys).toEqual(['instance-skyblock']);
    await expect.poll(() => palette().locator('.section-label').innerText()).toBe('Instances');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'palette-instance.png') });

    // Into the launch mode and out again, one Escape at a time.
    await page.keyboard.press('Escape');
    await expect.poll(() => input().inputValue()).toBe('');
    await page.keyboard.press('Enter');
    await expect
      .poll(() => input().getAttribute('placeholder'))
      .toBe('Choose an instance to launch…');
    await page.keyboard.type('plain');
    await page.keyboard.press('Escape');
    await expect.poll(() => input().inputValue()).toBe('');
    await page.keyboard.press('Escape');
    await expect.poll(() => input().getAttribute('placeholder')).toBe('Type a command or search…');
    await page.keyboard.press('Escape');
    await palette().waitFor({ state: 'detached' });
    expect(await currentPage()).toBe('game');
  });

  it('launches the instance chosen in the launch mode', async () => {
    await page.locator('.title-bar .search').click();
    await palette().waitFor();
    await page.keyboard.type('launch');
    await expect.poll(rowKeys).toEqual(['launch-instance']);
    await page.keyboard.press('Enter');
    await page.keyboard.type('survival');
    await expect.poll(rowKeys).toEqual(['instance-plain']);
    if (shots) await page.screenshot({ path: join(shots, 'palette-launch.png') });
    await page.keyboard.press('Enter');
    await palette().waitFor({ state: 'detached' });
    await expect.poll(currentPage).toBe('launch');
    expect(await storeValue(page, 'instance', 'currentInstance.id')).toBe('plain');
  });
});
