// The game view in Chromium against the launcher, its version lists from the fake game services:
// the empty start, the instance list with its modes and keys, the favourite, creating instances
// and the instance's own launch settings.
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { Launcher } from './launcher';
import {
  instanceToml,
  levelDat,
  settle,
  startWithGameServices,
  storeValue,
  useEnglish,
  type GameSetup,
} from './pages';

let setup: GameSetup;
let launcher: Launcher;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

const instancesDir = () => join(launcher.home, '.brask', 'instances');
const readInstance = (id: string) =>
  readFileSync(join(instancesDir(), id, 'instance.toml'), 'utf8');
const seed = (id: string, toml: string) => {
  mkdirSync(join(instancesDir(), id), { recursive: true });
  writeFileSync(join(instancesDir(), id, 'instance.toml'), toml);
};
const skin = (name: string) => join(import.meta.dirname, '../../src/assets/skins', `${name}.png`);
/** Gives an instance a world with an icon, a screenshot, an hour and a half of play and a picture. */
function furnish(id: string): void {
  const folder = (...parts: string[]) => {
    const path = join(instancesDir(), id, ...parts);
    mkdirSync(path, { recursive: true });
    return path;
  };
  writeFileSync(join(folder('saves', 'World'), 'level.dat'), levelDat('My World', 1, Date.now()));
  copyFileSync(skin('wide-kai'), join(folder('saves', 'World'), 'icon.png'));
  copyFileSync(skin('slim-noor'), join(folder('screenshots'), '2024-06-01_10.00.00.png'));
  writeFileSync(join(folder('logs'), 'latest.log'), '[10:00:00] start\n[11:30:00] stop\n');
  copyFileSync(skin('wide-zuri'), join(folder(), 'background'));
}

beforeAll(async () => {
  setup = await startWithGameServices();
  ({ launcher, page } = setup);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const cardNames = () =>
  page
    .locator('.instances-list .card .name')
    .evaluateAll((names) => names.map((n) => n.textContent));
const groupTitles = () =>
  page.locator('.group-title').evaluateAll((titles) => titles.map((t) => t.textContent));
const stored = (key: string) => page.evaluate((key) => localStorage.getItem(key), key);
const current = () => page.locator('[data-test=summary-name]').innerText();
const reloadPage = async () => {
  await page.reload();
  await page.locator('.game-view').waitFor();
  await useEnglish(page);
  await settle(page);
};
async function choose(dropdown: string, option: string): Promise<void> {
  await page.locator(`[data-test=${dropdown}] .toggle`).click();
  await page.locator(`[data-test=${dropdown}] [data-option=${option}]`).click();
}

describe('a fresh start', () => {
  it('shows no instance, the placeholder and the not-signed-in footer', async () => {
    await expect.poll(current).toBe('no instance selected!');
    await expect.poll(() => page.locator('.game-footer').innerText()).toContain('Not signed in');
    await page.locator('[data-test=instances-placeholder]').waitFor();
    expect(await page.locator('[data-test=start-game]').isDisabled()).toBe(true);
    // Nothing to start: Enter leaves the page where it is.
    await page.keyboard.press('Enter');
    expect(await page.locator('.main-area').getAttribute('data-page')).toBe('game');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'game-empty.png') });
  });
});

describe('the instance list', () => {
  beforeAll(async () => {
    seed('alpha', instanceToml('Alpha', '1.20.1'));
    seed('beta', instanceToml('Beta', '1.20.1', { loader: ['Fabric', '0.15.7'], starred: true }));
    seed('gamma', instanceToml('Gamma', '1.21.1', { loader: ['Neoforge', '21.1.77'] }));
    seed('delta', instanceToml('Delta', '1.7.10', { loader: ['Forge', '10.13.4.1614'] }));
    furnish('beta');
    await reloadPage();
  });

  it('lists every instance, the favourite twice, sorted by name when asked', async () => {
    await choose('sort-mode', 'name');
    await expect.poll(cardNames).toEqual(['Beta', 'Alpha', 'Beta', 'Delta', 'Gamma']);
    expect(await groupTitles()).toEqual(['Favourites', 'All instances']);
    expect(await stored('instancesSortMode')).toBe('name');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'game-list.png') });
  });

  it("shows the current instance's play time and content", async () => {
    await page.locator('.card[data-key="all:beta"]').click();
    await expect.poll(current).toBe('Beta');
    await expect
      .poll(() => page.locator('[data-test=summary-playtime]').innerText())
      .toContain('1.5 hr');
    const count = (tile: string) =>
      page.locator(`[data-tile=${tile}] [data-test=tile-count]`).innerText();
    await expect.poll(() => count('saves')).toBe('1');
    await expect.poll(() => count('screenshots')).toBe('1');
    expect(await count('mods')).toBe('0');
    await page.locator('[data-tile=saves] img[src^="data:image/png"]').waitFor();
    await page.locator('.card[data-key="all:beta"] .background').waitFor();
    if (shots) await page.screenshot({ path: join(shots, 'game-content.png') });
  });

  it('searches names, versions and loaders', async () => {
    const search = page.locator('[data-test=instance-search]');
    for (const [query, names] of [
      ['neo', ['Gamma']],
      ['VANILLA', ['Alpha']],
      ['1.20', ['Beta', 'Alpha', 'Beta']],
    ] as const) {
      await search.fill(query);
      await expect.poll(cardNames).toEqual(names);
    }
    await search.fill('nothing like it');
    await page.locator('[data-test=instances-placeholder]').waitFor();
    await search.fill('');
    await expect.poll(cardNames).toHaveLength(5);
  });

  it('groups by loader and moves with j/k through the open groups', async () => {
    await choose('group-mode', 'loader');
    await expect
      .poll(groupTitles)
      .toEqual(['Favourites', 'Fabric', 'Neoforge', 'Forge', 'Vanilla']);
    expect(await stored('instancesGroupMode')).toBe('loader');
    await page.locator('.card[data-key="vanilla:alpha"]').click();
    await expect.poll(current).toBe('Alpha');
    // Order: Beta (favourites), Gamma, Delta, Alpha; k from Alpha goes up, j at the end stays.
    await page.keyboard.press('k');
    await expect.poll(current).toBe('Delta');
    await page.keyboard.press('ArrowUp');
    await expect.poll(current).toBe('Gamma');
    // The focus goes with the choice, and the current card is the one Tab reaches.
    const focusedCard = () =>
      page.evaluate(() => document.activeElement?.closest('.card')?.getAttribute('data-key'));
    await expect.poll(focusedCard).toBe('neoforge:gamma');
    expect(
      await page
        .locator('.card[tabindex="0"]')
        .evaluateAll((cards) => cards.map((c) => c.dataset.key)),
    ).toEqual(['neoforge:gamma']);
    await page.keyboard.press('j');
    await page.keyboard.press('j');
    await page.keyboard.press('j');
    await expect.poll(current).toBe('Alpha');
    expect(await stored('currentInstanceId')).toBe('alpha');
    // A closed group is skipped.
    await page.locator('[data-group=forge] [data-test=group-header]').click();
    await expect.poll(cardNames).toEqual(['Beta', 'Beta', 'Gamma', 'Alpha']);
    await expect.poll(() => stored('instancesGroupExpanded')).toBe('{"forge":false}');
    await page.waitForTimeout(400);
    await page.keyboard.press('k');
    await expect.poll(current).toBe('Gamma');
  });

  it('keeps the modes, the closed group and the current instance across a start', async () => {
    await reloadPage();
    await expect.poll(current).toBe('Gamma');
    expect(await page.locator('[data-test=sort-mode] .value').innerText()).toBe('Name');
    expect(await page.locator('[data-test=group-mode] .value').innerText()).toBe('Mod loader');
    expect(await cardNames()).toEqual(['Beta', 'Beta', 'Gamma', 'Alpha']);
    await page.locator('[data-group=forge] [data-test=group-header]').click();
    await expect.poll(cardNames).toHaveLength(5);
    await choose('group-mode', 'none');
  });

  it('stars the current instance in its instance.toml', async () => {
    await page.locator('.card[data-key="all:gamma"]').click();
    await page.locator('[data-test=star]').click();
    await expect.poll(() => readInstance('gamma')).toMatch(/^group = \["starred"\]$/m);
    await expect.poll(groupTitles).toEqual(['Favourites', 'All instances']);
    await expect.poll(cardNames).toEqual(['Beta', 'Gamma', 'Alpha', 'Beta', 'Delta', 'Gamma']);
    await page.locator('[data-test=star]').click();
    await expect.poll(() => readInstance('gamma')).toMatch(/^group = \[\]$/m);
  });
});

describe('creating instances', () => {
  async function create(name?: string): Promise<void> {
    await page.locator('[data-test=new-instance]').click();
    await page.locator('[data-value="1.20.1"]').click();
    if (name !== undefined) await page.locator('[data-test=new-instance-name]').fill(name);
    await page.locator('[data-test=create-instance-confirm]').click();
    await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
  }

  it('offers the manifest by category and the loaders of the chosen version', async () => {
    await page.locator('[data-test=new-instance]').click();
    await page.locator('[data-value="1.21.1"]').waitFor();
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'create-versions.png') });
    await page.locator('[data-test=version-category] [data-value=snapshot]').click();
    await page.locator('[data-value="24w14a"]').click();
    // 24w14a has no loader on the fake services; 1.20.1 has Fabric, Quilt and Forge.
    await expect
      .poll(() => page.locator('[data-test=loader-type] .unavailable').evaluateAll((c) => c.length))
      .toBe(4);
    await page.locator('[data-test=choose-minecraft]').click();
    await page.locator('[data-value="1.20.1"]').click();
    await page.locator('[data-test=loader-type] [data-value=Forge]:not(.unavailable)').click();
    await page.locator('[data-test=choose-loader-version]').click();
    await page.locator('[data-value="47.2.0"]').click();
    await expect
      .poll(() => page.locator('[data-test=new-instance-name]').getAttribute('placeholder'))
      .toBe('1.20.1-forge47.2.0');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'create-settings.png') });
    await page.locator('.create-instance .dialog-actions button').first().click();
    await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
  });

  it('gives "1.20.1" three times three ids and keeps a typed path inside instances', async () => {
    for (let i = 0; i < 3; i++) await create();
    await create('../x');
    await expect
      .poll(() => readdirSync(instancesDir()).sort())
      .toEqual(['.._x', '1.20.1', '1.20.1 1', '1.20.1 2', 'alpha', 'beta', 'delta', 'gamma']);
    expect(existsSync(join(launcher.home, '.brask', 'x'))).toBe(false);
    expect(readInstance('.._x')).toMatch(/^name = "\.\.\/x"$/m);
    expect(readInstance('1.20.1 2')).toContain('minecraft = "1.20.1"');
  });
});

describe("the instance's own settings", () => {
  it('copy the global launch settings when switched on and drop them when off', async () => {
    await page.locator('.card[data-key="all:alpha"]').click();
    await page.locator('[data-test=instance-settings]').click();
    await page.locator('[data-test=instance-setting-panel]').waitFor();
    await page.locator('[data-test=instance-name]').click();
    await page.locator('[data-test=instance-name-field]').fill('  Alpha One ');
    await page.locator('[data-test=instance-name-field]').blur();
    // Blanks typed around the name are not kept.
    await expect.poll(() => readInstance('alpha')).toMatch(/^name = "Alpha One"$/m);
    await page.locator('[data-test=own-settings]').click();
    await expect
      .poll(() => readInstance('alpha'))
      .toContain('enable_instance_specific_settings = true');
    const text = readInstance('alpha');
    for (const line of ['width = 854', 'height = 480', 'gc = "G1"', 'auto_memory = true']) {
      expect(text).toContain(line);
    }
    // The width takes a whole number when left and restores it when left empty.
    const width = page.locator('[data-test=instance-width]');
    await width.fill('1280');
    await width.blur();
    await expect.poll(() => readInstance('alpha')).toContain('width = 1280');
    await width.fill('');
    await width.blur();
    await expect.poll(() => width.inputValue()).toBe('1280');
    // Fullscreen disables the size fields.
    await page.locator('[data-test=instance-fullscreen]').click();
    await expect.poll(() => page.locator('[data-test=instance-width]').isDisabled()).toBe(true);
    await expect.poll(() => readInstance('alpha')).toContain('fullscreen = true');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'instance-settings.png') });
    // The advanced rows are the settings page's: a text commits when it is left.
    await page.locator('[data-test=instance-setting-panel] .collapse-head').click();
    const jvmArgs = page.locator('[data-test=instance-extra_jvm_args]');
    await jvmArgs.fill('-Dbrask.probe=1');
    await jvmArgs.blur();
    await expect.poll(() => readInstance('alpha')).toContain('extra_jvm_args = "-Dbrask.probe=1"');
    await page.locator('[data-test=own-settings]').click();
    // The save lands a moment after the click: wait for it, then look at what it kept.
    await expect
      .poll(() => readInstance('alpha'))
      .toContain('enable_instance_specific_settings = false');
    expect(readInstance('alpha')).not.toContain('width = 1280');
    await page.locator('[data-overlay=instance-settings]').click({ position: { x: 5, y: 5 } });
    await page.locator('[data-test=instance-setting-panel]').waitFor({ state: 'detached' });
    expect(await storeValue(page, 'instance', 'currentInstance.config.launch_config')).toEqual({
      enable_instance_specific_settings: false,
    });
  });

  it("put the instance's picture behind the window while it asks for that", async () => {
    await page.locator('.card[data-key="all:beta"]').click();
    await page.locator('[data-test=instance-settings]').click();
    await page.locator('[data-test=instance-setting-panel]').waitFor();
    const background = page.locator('[data-test=window-background]');
    const shown = background.locator('img.picture');
    expect(await shown.count()).toBe(0);
    await page.locator('[data-test=instance-launcher-background]').click();
    await expect.poll(() => readInstance('beta')).toContain('use_as_launcher_background = true');
    await expect
      .poll(() => shown.evaluate((img) => (img as HTMLImageElement).naturalWidth))
      .toBe(64);
    expect(await background.getAttribute('data-scene')).toBe('covered');
    await page.locator('[data-test=instance-launcher-background]').click();
    await expect.poll(() => shown.count()).toBe(0);
    await page.locator('[data-overlay=instance-settings]').click({ position: { x: 5, y: 5 } });
    await page.locator('[data-test=instance-setting-panel]').waitFor({ state: 'detached' });
  });
});
