// A first day by keyboard alone, in Chromium against the launcher and the fake game services:
// the empty lists and the palette's launch list say there is nothing yet (and only a search that
// finds nothing says so), an offline account added with Enter in its one field, a Forge instance
// made in the create dialog with Tab, the arrows, Enter and Space, started from its card with
// Enter, a drop-down of the list's toolbar by the arrows, and its empty world, mod and resource
// pack lists.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { settle, startWithGameServices, type GameSetup } from './pages';

let setup: GameSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

beforeAll(async () => {
  setup = await startWithGameServices();
  ({ page } = setup);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const currentPage = () => page.locator('.main-area').getAttribute('data-page');
/** Whether the focused element matches `selector`. */
const focusIs = (selector: string) =>
  page.evaluate((selector) => document.activeElement?.matches(selector) ?? false, selector);
/** The focused element's `data-value`. */
const focusedValue = () =>
  page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.value ?? null);

/**
 * Presses Tab until the focus is on the element `selector` names: it must be in the Tab order
 * (a bounded number of presses, so a control Tab never reaches fails here).
 */
async function tabTo(selector: string, key: 'Tab' | 'Shift+Tab' = 'Tab'): Promise<void> {
  const reached: string[] = [];
  for (let i = 0; i < 60; i++) {
    if (await focusIs(selector)) return;
    await page.keyboard.press(key);
    reached.push(
      await page.evaluate(() => {
        const active = document.activeElement as HTMLElement | null;
        return active ? `${active.tagName} ${active.dataset.test ?? active.className}` : 'none';
      }),
    );
  }
  throw new Error(`Tab never reached ${selector}; it reached ${reached.join(', ')}`);
}

/** Presses `key` until the focused element's `data-value` is `value`. */
async function arrowTo(key: string, value: string): Promise<void> {
  for (let i = 0; i < 40; i++) {
    if ((await focusedValue()) === value) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${value}; the focus is on ${await focusedValue()}`);
}

/** The instance list's empty state: which one, and what it says. */
const placeholder = {
  state: () => page.locator('[data-test=instances-placeholder]').getAttribute('data-state'),
  text: () => page.locator('[data-test=instances-placeholder] p').innerText(),
};

describe('with nothing yet', () => {
  it('says there is no instance yet, and that a search finds none only after a search', async () => {
    await page.locator('[data-test=instances-placeholder]').waitFor();
    expect(await placeholder.state()).toBe('empty');
    expect(await placeholder.text()).toBe('No instances yet');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'instances-none-yet.png') });
    // A search with no instance at all still says there is none yet.
    await page.locator('.instances-list input').fill('forge');
    expect(await placeholder.text()).toBe('No instances yet');
    await page.locator('.instances-list input').fill('');
  });

  it("the palette's launch list says there is no instance yet", async () => {
    await page.keyboard.press('Control+/');
    await page.locator('[data-test=palette-input]').waitFor();
    // "Launch an instance", the first command, opens the list of instances.
    await page.keyboard.press('Enter');
    await expect
      .poll(() => page.locator('[data-test=palette-empty]').innerText())
      .toBe('No instances yet');
    const palette = page.locator('[data-test=command-palette]');
    for (let i = 0; i < 3 && (await palette.count()) > 0; i++) {
      await page.keyboard.press('Escape');
    }
    await palette.waitFor({ state: 'detached' });
  });

  it('adds an offline account with Enter in its name field', async () => {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await tabTo('[data-test=footer-avatar]');
    await page.keyboard.press('Enter');
    await tabTo('[role=dialog] [data-kind=offline]');
    await page.keyboard.press('Enter');
    await tabTo('[data-test=offline-name]');
    await page.keyboard.type('Steve');
    await page.keyboard.press('Enter');
    await page.locator('.game-footer .name', { hasText: 'Steve' }).waitFor();
    await page.locator('[role=dialog]').waitFor({ state: 'detached' });
  });
});

describe('a Forge instance by keyboard', () => {
  it('is chosen, named and created with Tab, the arrows and Enter', async () => {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await tabTo('[data-test=new-instance]');
    await page.keyboard.press('Enter');
    // The version list takes the focus on its first row once it has loaded.
    await page.locator('[data-test=create-instance] [role=option]').first().waitFor();
    await expect.poll(() => focusIs('[role=option]')).toBe(true);
    await arrowTo('ArrowDown', '1.20.1');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'create-keyboard-versions.png') });
    await page.keyboard.press('Enter');
    // Back on the settings, the focus is on the row that opened the list.
    await expect.poll(() => focusIs('[data-test=choose-minecraft]')).toBe(true);
    await page
      .locator('[data-test=loader-type] [data-value=Forge]:not(.unavailable)')
      .waitFor({ timeout: 30_000 });
    await tabTo('[data-test=loader-type] [role=radio]');
    await arrowTo('ArrowRight', 'Forge');
    expect(
      await page.locator('[data-test=loader-type] [data-value=Forge]').getAttribute('aria-checked'),
    ).toBe('true');
    await tabTo('[data-test=choose-loader-version]');
    await page.keyboard.press('Space');
    await expect.poll(() => focusIs('[role=option]')).toBe(true);
    await arrowTo('ArrowDown', '47.2.0');
    await page.keyboard.press('Enter');
    await expect.poll(() => focusIs('[data-test=choose-loader-version]')).toBe(true);
    // The name is a labelled field the Tab order reaches; Enter in it creates the instance.
    const name = page.locator('[data-test=new-instance-name]');
    expect(await name.getAttribute('placeholder')).toBe('1.20.1-forge47.2.0');
    expect(
      await name.evaluate((field) => field.closest('label')?.textContent?.trim().split('\n')[0]),
    ).toBe('Instance name');
    await tabTo('[data-test=new-instance-name]');
    await page.keyboard.type('Forge by keys');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'create-keyboard-settings.png') });
    await page.keyboard.press('Enter');
    await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
    const toml = readFileSync(
      join(setup.launcher.home, '.brask', 'instances', 'Forge by keys', 'instance.toml'),
      'utf8',
    );
    expect(toml).toContain('name = "Forge by keys"');
    expect(toml).toContain('mod_loader_type = "Forge"');
    expect(toml).toContain('mod_loader_version = "47.2.0"');
  });

  it('is started from its card with Enter', async () => {
    const card = '.card[data-key="all:Forge by keys"]';
    await page.locator(card).waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await tabTo(card);
    expect(await page.locator(card).getAttribute('aria-current')).toBe('true');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'card-focused.png') });
    await page.keyboard.press('Enter');
    await expect.poll(currentPage).toBe('launch');
    await expect.poll(currentPage, { timeout: 120_000 }).toBe('game');
    const run = JSON.parse(
      readFileSync(
        join(setup.launcher.home, '.brask', 'instances', 'Forge by keys', 'fake-game-run.json'),
        'utf8',
      ),
    );
    expect(run.args.join(' ')).toContain('--launchTarget forgeclient');
    expect(run.args.join(' ')).toContain('--username Steve');
  }, 150_000);
});

describe("the instance list's toolbar", () => {
  it('opens a drop-down with the arrows at its choice and chooses with Enter', async () => {
    const sort = '[data-test=sort-mode]';
    const before = await page.locator(`${sort} [aria-selected=true]`).getAttribute('data-option');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await tabTo(`${sort} .toggle`);
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => focusIs(`${sort} [data-option=${before}]`)).toBe(true);
    await page.keyboard.press('Home');
    expect(await focusIs(`${sort} [data-option=name]`)).toBe(true);
    await page.keyboard.press('ArrowDown');
    expect(await focusIs(`${sort} [data-option=version]`)).toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator(`${sort} .value`).innerText()).toBe('Version');
    // The arrows moved through the menu, not through the instances.
    expect(await page.locator('.card[aria-current=true]').getAttribute('data-key')).toBe(
      'all:Forge by keys',
    );
  });
});

describe('the empty lists of an instance', () => {
  it('a search that finds no instance says so', async () => {
    await page.locator('.instances-list input').fill('nothing like it');
    await page.locator('[data-test=instances-placeholder]').waitFor();
    expect(await placeholder.state()).toBe('no-match');
    expect(await placeholder.text()).toBe('No instance matches your search');
    await page.locator('.instances-list input').fill('');
    await page.locator('[data-test=instances-placeholder]').waitFor({ state: 'detached' });
  });

  it.each([
    ['saves', 'No worlds yet'],
    ['mods', 'No mods yet'],
    ['resourcepacks', 'No resource packs yet'],
  ])('the %s list says it holds nothing yet', async (tile, text) => {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await tabTo(`[data-tile=${tile}]`);
    await page.keyboard.press('Enter');
    const message = page.locator(`[data-overlay=content-${tile}] [data-test=content-not-found] p`);
    await message.first().waitFor();
    expect(await message.first().innerText()).toBe(text);
    expect(await message.first().getAttribute('data-state')).toBe('empty');
    if (shots && tile === 'saves') {
      await settle(page);
      await page.screenshot({ path: join(shots, 'saves-none-yet.png') });
    }
    await page.keyboard.press('Escape');
    await page.locator(`[data-overlay=content-${tile}]`).waitFor({ state: 'detached' });
  });
});
