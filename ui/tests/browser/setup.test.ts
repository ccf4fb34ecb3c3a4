// The setup wizard in Chromium against the launcher and the fake game services, from a fresh
// data folder: opened from the settings, walked through with an offline account added on the
// way, it ends with an instance of the newest release.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { Launcher } from './launcher';
import { settle, startWithGameServices, storeValue, type GameSetup } from './pages';

let setup: GameSetup;
let launcher: Launcher;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

beforeAll(async () => {
  setup = await startWithGameServices();
  ({ launcher, page } = setup);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const step = () => page.locator('.setup-wizard').getAttribute('data-step');
const forward = () => page.locator('[data-test=setup-forward]').click();

describe('the setup wizard', () => {
  it('walks from the language to a first instance of the newest release', async () => {
    await page.locator('.title-bar [data-page=settings]').click();
    await page.locator('[data-setting=setup]').click();
    await expect.poll(step).toBe('language');
    // Back on the first step stays there.
    await page.locator('[data-test=setup-back]').click({ force: true });
    expect(await step()).toBe('language');
    await page.locator('[data-language=en_us]').click();
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'setup-language.png') });
    await forward();

    await expect.poll(step).toBe('palette');
    // Following the dark system, Mocha is marked; switched off, a swatch can be chosen.
    const swatch = (name: string) => page.locator(`.setup-wizard [data-palette=${name}]`);
    expect(await swatch('Mocha').getAttribute('aria-pressed')).toBe('true');
    await page.locator('.setup-wizard [data-test=follow-system]').click();
    await swatch('Latte').click();
    await expect.poll(() => storeValue(page, 'global_config', 'appearance.palette')).toBe('Latte');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'setup-palette.png') });
    await forward();

    await expect.poll(step).toBe('add-account');
    await page.locator('.setup-wizard [data-kind=offline]').click();
    await page.locator('[data-test=offline-name]').fill('Alex');
    await page.locator('[data-test=offline-create]').click();
    await expect
      .poll(() => page.locator('[data-test=setup-account] .name').innerText())
      .toBe('Alex');
    if (shots) await page.screenshot({ path: join(shots, 'setup-account.png') });
    await forward();

    await expect.poll(step).toBe('java-settings');
    await forward();
    await expect.poll(step).toBe('launch-options');
    await forward();

    await expect.poll(step).toBe('import-instances');
    await page.locator('[data-test=create-release]').click();
    await expect.poll(() => page.locator('[data-test=create-release]').innerText()).toBe('1.21.1');
    // The instance list has it at once, without a reload.
    const names = () =>
      storeValue(page, 'instance', 'instances').then((list) =>
        (list as { config: { name: string } }[]).map((i) => i.config.name),
      );
    await expect.poll(names).toEqual(['Latest release']);
    if (shots) await page.screenshot({ path: join(shots, 'setup-instance.png') });
    await forward();
    await expect.poll(() => page.locator('.main-area').getAttribute('data-page')).toBe('game');
    await expect
      .poll(() => page.locator('.instances-list .card .name').allInnerTexts())
      .toContain('Latest release');

    const instances = join(launcher.home, '.brask', 'instances');
    const tomls = readdirSync(instances).map((id) =>
      readFileSync(join(instances, id, 'instance.toml'), 'utf8'),
    );
    expect(tomls).toHaveLength(1);
    expect(tomls[0]).toContain('name = "Latest release"');
    expect(tomls[0]).toContain('minecraft = "1.21.1"');
    expect(await storeValue(page, 'global_config', 'current_account.data.name')).toBe('Alex');
  });
});
