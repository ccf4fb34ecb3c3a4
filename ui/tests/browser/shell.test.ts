// The interface's shell in Chromium against the launcher: start-up, the settings store, themes,
// languages, the document-wide handlers, dialogs and a start that fails.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  eventually,
  failCommand,
  openBrowser,
  ownRequest,
  setSettings as setStoreSettings,
  startLauncher,
  type Browser,
  type Launcher,
} from './launcher';

let launcher: Launcher;
let browser: Browser;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

beforeAll(async () => {
  launcher = await startLauncher();
  browser = await openBrowser();
  page = browser.page;
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(launcher.url);
  await page.locator('.title-bar').waitFor({ timeout: 30_000 });
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
});

const configFile = () => join(launcher.home, '.brask', 'config.toml');
const bodyClass = () => page.evaluate(() => document.body.className);

// Changes the settings as a settings screen would: through the store every screen shares.
const setSettings = (changes: Record<string, unknown>) => setStoreSettings(page, changes);

async function ownJson(path: string): Promise<unknown> {
  return JSON.parse((await ownRequest(launcher, 'GET', path)).body);
}

describe('a fresh start', () => {
  it('shows the shell, stores the settings and follows the dark system', async () => {
    await expect.poll(() => existsSync(configFile())).toBe(true);
    await expect.poll(bodyClass).toContain('theme-Mocha');
    // No language set, and the system's is not one of the launcher's on this machine or it is
    // English: either way the interface leaves its initial Chinese only for a known language.
    await expect
      .poll(() => page.locator('.title-bar input').getAttribute('placeholder'))
      .toMatch(/^(搜索实例、命令和模组|Search instances and commands)$/);
    expect(await page.locator('.main-area').getAttribute('data-page')).toBe('game');
  });

  it('follows the system into light and back', async () => {
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(bodyClass).toContain('theme-Latte');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(bodyClass).toContain('theme-Mocha');
  });
});

describe('the settings store', () => {
  it('changes the language of every text at once and saves it', async () => {
    const placeholder = page.locator('.title-bar input');
    await setSettings({ language: 'zh_cn' });
    await expect.poll(() => placeholder.getAttribute('placeholder')).toBe('搜索实例、命令和模组');
    await expect.poll(() => readFileSync(configFile(), 'utf8')).toContain('language = "zh_cn"');
    if (shots) await page.screenshot({ path: join(shots, 'shell-mocha-zh_cn.png') });

    await setSettings({ language: 'en_us' });
    await expect
      .poll(() => placeholder.getAttribute('placeholder'))
      .toBe('Search instances and commands');
    await expect.poll(() => readFileSync(configFile(), 'utf8')).toContain('language = "en_us"');
  });

  it('chooses the theme: the stored flavour once following is off, and high contrast', async () => {
    await setSettings({ 'appearance.palette_follow_system': false, 'appearance.palette': 'Latte' });
    await expect.poll(bodyClass).toContain('theme-Latte');
    await page.emulateMedia({ colorScheme: 'dark' });
    expect(await bodyClass()).toContain('theme-Latte');
    await page.waitForTimeout(400);
    if (shots) await page.screenshot({ path: join(shots, 'shell-latte-en_us.png') });

    await setSettings({ 'appearance.palette': 'Frappe', 'accessibility.high_contrast_mode': true });
    await expect.poll(bodyClass).toMatch(/(^| )theme-Frappe-hc( |$)/);
    await expect.poll(() => readFileSync(configFile(), 'utf8')).toContain('palette = "Frappe"');
    // The fade is over 300 ms after the switch.
    await expect.poll(bodyClass, { timeout: 2000 }).not.toContain('changing-theme');
    const text = await page.evaluate(() =>
      getComputedStyle(document.body).getPropertyValue('--default-text-color').trim(),
    );
    expect(text).toBe('255, 255, 255');
    if (shots) await page.screenshot({ path: join(shots, 'shell-frappe-hc-en_us.png') });
  });
});

describe('the document', () => {
  it('offers the context menu only in text fields', async () => {
    const shown = await page.evaluate(() => {
      const field = document.createElement('input');
      const area = document.createElement('textarea');
      const box = document.createElement('input');
      box.type = 'checkbox';
      document.querySelector('.main-area')!.append(field, area, box);
      const open = (target: Element) =>
        target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      const result = [field, area, box, document.querySelector('.title-bar')!].map(open);
      field.remove();
      area.remove();
      box.remove();
      return result;
    });
    expect(shown).toEqual([true, true, false, false]);
  });

  it('opens web links in the system browser and stays on the page', async () => {
    await page.evaluate(() => {
      for (const href of ['https://example.org/news', 'mailto:someone@example.org']) {
        const link = document.createElement('a');
        link.href = href;
        link.textContent = href;
        link.className = 'test-link';
        document.querySelector('.main-area')!.append(link);
      }
    });
    await page.locator('a.test-link').first().click();
    await expect
      .poll(() => ownJson('/test/opened'))
      .toContainEqual(['xdg-open', 'https://example.org/news']);
    expect(page.url()).toBe(`${launcher.base}/`);
    // Another scheme keeps its default action: nothing reaches the opener.
    const prevented = await page.evaluate(() => {
      const link = document.querySelectorAll('a.test-link')[1]!;
      link.addEventListener('click', (event) => event.preventDefault());
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.dispatchEvent(event);
      document.querySelectorAll('a.test-link').forEach((l) => l.remove());
      return event.defaultPrevented;
    });
    expect(prevented).toBe(true);
    expect(JSON.stringify(await ownJson('/test/opened'))).not.toContain('mailto:');
  });

  it('navigates with the title bar and asks before closing on the launch page', async () => {
    await page.locator('.page-button[data-page=settings]').click();
    await expect.poll(() => page.locator('.main-area').getAttribute('data-page')).toBe('settings');
    await page.locator('.page-button[data-page=game]').click();
    await expect.poll(() => page.locator('.main-area').getAttribute('data-page')).toBe('game');

    // The launch page starts its flow: with an account and no instance it stops at its failure
    // and opens no dialog of its own.
    await setSettings({
      current_account: {
        type: 'Offline',
        data: { name: 'Steve', uuid: '5627dd98-e6be-3c21-b8a8-e92344183641' },
      },
    });
    await page.evaluate(() => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      app.config.globalProperties.$pinia._s.get('navigation').navigate('launch');
    });
    await page.locator('.window-button[data-button=close]').click();
    const dialog = page.locator('[role=dialog]');
    await expect.poll(() => dialog.innerText()).toContain('Running tasks will be stopped');
    // The box grows in after the backdrop.
    await page.waitForTimeout(600);
    if (shots) await page.screenshot({ path: join(shots, 'shell-quit-dialog.png') });
    expect(JSON.stringify(await ownJson('/test/window'))).not.toContain('"close"');
    await page.locator('[data-test=stay]').click();
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('leaves the launch page when a launch error dialog is closed', async () => {
    await page.evaluate(() => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      app.config.globalProperties.$pinia._s.get('dialog').noAccountError.visible = true;
    });
    const dialog = page.locator('[role=dialog]');
    await expect
      .poll(() => dialog.innerText())
      .toContain('To start the game you need to add at least one account');
    // The backdrop does not close it; its button does, and goes back.
    await page.locator('.dialog-backdrop').click({ position: { x: 20, y: 80 } });
    expect(await dialog.count()).toBe(1);
    await dialog.getByText('Cancel launch').click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await page.locator('.main-area').getAttribute('data-page')).toBe('game');
  });
});

describe('dialogs of the desktop', () => {
  it('answer what the test queued, and a picked file may then be shown', async () => {
    const picture = join(launcher.home, 'picked.svg');
    mkdirSync(launcher.home, { recursive: true });
    writeFileSync(picture, '<svg xmlns="http://www.w3.org/2000/svg" width="5" height="4"/>');
    await ownRequest(launcher, 'POST', '/test/dialog', JSON.stringify(picture));
    const result = await page.evaluate(async () => {
      const internals = window.__BRASK_INTERNALS__!;
      const path = (await internals.invoke('plugin:dialog|open', {
        options: { filters: [{ name: 'Images', extensions: ['svg'] }] },
      })) as string;
      const size = await new Promise<string>((resolve) => {
        const image = new Image();
        image.onload = () => resolve(`${image.naturalWidth}x${image.naturalHeight}`);
        image.onerror = () => resolve('refused');
        image.src = internals.convertFileSrc(path);
      });
      const cancelled = await internals.invoke('plugin:dialog|open', {});
      return { path, size, cancelled };
    });
    expect(result).toEqual({ path: picture, size: '5x4', cancelled: null });
    const asked = (await ownJson('/test/desktop')) as { dialog: string }[];
    expect(asked.map((entry) => entry.dialog)).toEqual(['open', 'open']);
  });
});

describe('a start that fails', () => {
  it('shows the error in a panel whose button closes the window', async () => {
    const failing = await browser.context.newPage();
    await failCommand(failing, 'plugin:config|cmd_load_config_file', {
      kind: 'Io',
      message: '<b>config.toml</b>: Permission denied',
    });
    await failing.goto(launcher.url);
    const panel = failing.locator('.startup-error');
    await expect
      .poll(() => panel.innerText(), { timeout: 30_000 })
      .toContain('<b>config.toml</b>: Permission denied');
    expect(await failing.locator('.title-bar').count()).toBe(0);
    if (shots) await failing.screenshot({ path: join(shots, 'startup-error.png') });
    await panel.locator('button').click();
    await eventually(async () => {
      const calls = (await ownJson('/test/window')) as { command: string }[];
      return calls.some((c) => c.command === 'close') ? true : undefined;
    });
    await failing.close();
  });
});

describe('quitting from the launch page', () => {
  it('fades the page out, then closes the window', async () => {
    await page.evaluate(() => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      app.config.globalProperties.$pinia._s.get('navigation').navigate('launch');
    });
    const closes = async () =>
      ((await ownJson('/test/window')) as { command: string }[]).filter(
        (c) => c.command === 'close',
      ).length;
    const before = await closes();
    await page.locator('.window-button[data-button=close]').click();
    await page.locator('[data-test=quit]').click();
    await expect.poll(closes).toBe(before + 1);
    expect(await page.evaluate(() => document.body.style.opacity)).toBe('0');
  });
});
