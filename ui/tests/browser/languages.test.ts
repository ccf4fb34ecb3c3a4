// Every screen in the language chosen, drawn on any machine: the screens that once kept fixed
// Chinese texts hold none in English, and a browser that sees no system font for Chinese,
// Japanese, Korean or emoji still draws real glyphs from the page's own fonts.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openBrowser, startLauncher, type Browser, type Launcher } from './launcher';
import { setStoreValue, settle, useEnglish } from './pages';

const shots = process.env.BRASK_SCREENSHOT_DIR;
const cjk = /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]/u;

let launcher: Launcher;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  launcher = await startLauncher();
  browser = await openBrowser();
  page = browser.page;
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(launcher.url);
  await page.locator('.game-footer').waitFor({ timeout: 30_000 });
  await useEnglish(page);
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
});

const dialog = (p: Page) => p.locator('[role=dialog]');
const showDialog = (p: Page, name: string, visible = true) =>
  setStoreValue(p, 'dialog', `${name}.visible`, visible);
const navigate = (p: Page, to: string) =>
  p.evaluate((to) => {
    const app = (document.querySelector('#window') as unknown as { __vue_app__: any }).__vue_app__;
    app.config.globalProperties.$pinia._s.get('navigation').navigate(to);
  }, to);
const cjkIn = async (p: Page, selector: string) => {
  const text = await p.locator(selector).first().innerText();
  return [...text].filter((c) => cjk.test(c)).join('') || `none in: ${text.slice(0, 60)}…`;
};

async function addOfflineAccount(p: Page, name: string): Promise<void> {
  await showDialog(p, 'accountAdd');
  await dialog(p).locator('[data-kind=offline]').click();
  await p.locator('[data-test=offline-name]').fill(name);
  await p.locator('[data-test=offline-create]').click();
  await expect.poll(() => dialog(p).count()).toBe(0);
}

describe('in English', () => {
  it('the add-account dialog has no Chinese on any of its three forms', async () => {
    await showDialog(page, 'accountAdd');
    for (const kind of ['microsoft', 'yggdrasil', 'offline']) {
      await dialog(page).locator(`[data-kind=${kind}]`).click();
      await settle(page);
      expect(await cjkIn(page, '[role=dialog]'), kind).toMatch(/^none in/);
    }
    await dialog(page).locator('[data-test=offline-name]').fill('Steve');
    await dialog(page).locator('[data-test=offline-create]').click();
    await expect.poll(() => dialog(page).count()).toBe(0);
  });

  it('the accounts page has none', async () => {
    await page.locator('[data-test=footer-avatar]').click();
    await page.locator('.account-manager [data-test=launch-count]').waitFor();
    expect(await cjkIn(page, '.account-manager')).toMatch(/^none in/);
    expect(await page.locator('[data-test=launch-count]').innerText()).toBe(
      'Games launched with this account: 0',
    );
    await navigate(page, 'game');
  });

  it.each([
    ['confirmDeleteSave', { levelName: 'Beta World', folderName: 'beta' }],
    ['confirmDeleteInstance', {}],
    ['confirmDeleteAccount', {}],
  ])('the confirmation %s has none', async (name, fields) => {
    for (const [key, value] of Object.entries(fields)) {
      await setStoreValue(page, 'dialog', `${name}.${key}`, value);
    }
    await showDialog(page, name);
    await dialog(page).waitFor();
    expect(await cjkIn(page, '[role=dialog]')).toMatch(/^none in/);
    await showDialog(page, name, false);
    await expect.poll(() => dialog(page).count()).toBe(0);
  });

  it('the update dialog has none in any of its states', async () => {
    const info = { version: '9.9.9', date: null, notes: 'Notes', downloadUrl: 'https://x/p' };
    const states: [string, Record<string, unknown>][] = [
      ['checking', { checking: true }],
      ['update', { checking: false, updateInfo: info }],
      ['upToDate', { updateInfo: null }],
      ['updating', { updating: true, progress: { phase: 'downloading', downloaded: 0, total: 9 } }],
      ['installing', { progress: { phase: 'installing' } }],
    ];
    await showDialog(page, 'updateApp');
    await dialog(page).waitFor();
    for (const [state, fields] of states) {
      for (const [key, value] of Object.entries(fields)) {
        await setStoreValue(page, 'update', key, value);
      }
      await expect.poll(() => dialog(page).innerText(), { message: state }).not.toMatch(cjk);
    }
    await setStoreValue(page, 'update', 'updating', false);
    await showDialog(page, 'updateApp', false);
  });
});

/**
 * The characters of the page's visible texts under `selector` whose glyph is the same picture
 * as that of a character no font has (a box), or no picture at all: each is drawn alone on a
 * canvas in the font its element computes, once the page's faces for it have loaded.
 */
function boxesIn(p: Page, selector: string): Promise<{ checked: number; boxes: string }> {
  return p.evaluate(async (selector) => {
    const wanted = new Map<string, string>();
    for (const root of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement!;
        if (!element.checkVisibility()) continue;
        const style = getComputedStyle(element);
        const font = `${style.fontWeight} 32px ${style.fontFamily}`;
        for (const char of node.textContent ?? '') {
          if (
            /[^\p{Script=Latin}\p{Script=Common}\p{Script=Cyrillic}]|\p{Emoji_Presentation}/u.test(
              char,
            )
          )
            wanted.set(char, font);
        }
      }
    }
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 48;
    const context = canvas.getContext('2d', { willReadFrequently: true })!;
    const picture = (char: string, font: string) => {
      context.clearRect(0, 0, 48, 48);
      context.font = font;
      context.fillStyle = '#000';
      context.fillText(char, 4, 38);
      return context.getImageData(0, 0, 48, 48).data.join(',');
    };
    const boxes: string[] = [];
    for (const [char, font] of wanted) {
      await document.fonts.load(font, char);
      // A private-use character: no font draws it, so it shows the box.
      const box = picture('\u{10fffd}', font);
      const drawn = picture(char, font);
      if (drawn === box || !/[1-9]/.test(drawn)) boxes.push(char);
    }
    return { checked: wanted.size, boxes: boxes.join('') };
  }, selector);
}

describe('in German', () => {
  // A screenshot in German and in Japanese, for a person to look at.
  async function shotInTwo(name: string): Promise<void> {
    if (!shots) return;
    await settle(page);
    await page.screenshot({ path: join(shots, `${name}-de_de.png`) });
    await setStoreValue(page, 'global_config', 'language', 'ja_jp');
    await settle(page);
    await page.screenshot({ path: join(shots, `${name}-ja_jp.png`) });
    await setStoreValue(page, 'global_config', 'language', 'de_de');
  }

  it('the first heading, and a server typed without https:// named as such with the launcher text under Details', async () => {
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    const heading = page.locator('[data-test=summary-name]');
    await expect.poll(() => heading.innerText()).toBe('Keine Instanz ausgewählt!');
    await shotInTwo('no-instance');

    await showDialog(page, 'accountAdd');
    await dialog(page).locator('[data-kind=yggdrasil]').click();
    await page.locator('[data-test=yggdrasil-root]').fill('example.org');
    await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
    await page.locator('[data-test=yggdrasil-password]').fill('secret');
    await page.locator('[data-test=yggdrasil-verify]').click();
    const failed = dialog(page).locator('[data-test=request-failed]');
    await failed.waitFor({ timeout: 10_000 });
    expect(await failed.getAttribute('data-reason')).toBe('address');
    expect(await failed.innerText()).toContain('Die Adresse ist unvollständig');
    expect(await failed.innerText()).toContain('https://');
    expect(await failed.innerText()).not.toContain('relative URL');
    // Retry would only fail again: the address has to change first.
    expect(await failed.locator('[data-test=retry]').count()).toBe(0);
    const details = failed.locator('[data-test=request-failed-details]');
    expect(await details.textContent()).toContain('relative URL without a base');
    await shotInTwo('server-address');
    await showDialog(page, 'accountAdd', false);
    await useEnglish(page);
    await expect.poll(() => heading.innerText()).toBe('no instance selected!');
  });

  it("an update whose signature does not match, with the updater's text under Details", async () => {
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    const text = 'Signature verification failed: the trusted key did not sign this file';
    await setStoreValue(page, 'update', 'error', text);
    await showDialog(page, 'updateApp');
    const box = page.locator('[data-test=update-dialog]');
    await expect
      .poll(() => box.locator('[data-test=update-main]').innerText())
      .toBe('Die Signatur des Updates stimmt nicht');
    expect(await box.innerText()).toContain('nicht installiert');
    expect(await box.locator('[data-test=request-failed-details]').textContent()).toBe(text);
    await shotInTwo('update-signature');
    await showDialog(page, 'updateApp', false);
    await setStoreValue(page, 'update', 'error', '');
    await useEnglish(page);
  });
});

describe('on a machine without CJK or emoji fonts', () => {
  let bare: Browser;
  let other: Page;
  let fontFolder: string;

  beforeAll(async () => {
    // Fontconfig that knows one folder of Latin fonts only (or none, where it is missing).
    fontFolder = mkdtempSync(join(tmpdir(), 'brask-fonts-'));
    mkdirSync(join(fontFolder, 'cache'));
    writeFileSync(
      join(fontFolder, 'fonts.conf'),
      `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n` +
        `  <dir>/usr/share/fonts/truetype/dejavu</dir>\n` +
        `  <cachedir>${join(fontFolder, 'cache')}</cachedir>\n</fontconfig>\n`,
    );
    bare = await openBrowser({ env: { FONTCONFIG_FILE: join(fontFolder, 'fonts.conf') } });
    other = bare.page;
    await other.emulateMedia({ colorScheme: 'dark' });
    await other.goto(launcher.url);
    await other.locator('.game-footer').waitFor({ timeout: 30_000 });
    await useEnglish(other);
  });

  afterAll(async () => {
    await bare?.close();
    rmSync(fontFolder, { recursive: true, force: true });
  });

  it('the browser really lacks them: a text in a font of its own draws boxes', async () => {
    await other.evaluate(() => {
      const probe = document.createElement('span');
      probe.className = 'font-probe';
      probe.textContent = '日本語한국어🏰';
      probe.style.fontFamily = 'sans-serif';
      document.querySelector('#window')!.append(probe);
    });
    expect(await boxesIn(other, '#window > .font-probe')).toEqual({
      checked: 7,
      boxes: '日本語한국어🏰',
    });
    await other.evaluate(() => document.querySelector('#window > .font-probe')!.remove());
  });

  it('the language picker draws every language name', async () => {
    await navigate(other, 'settings');
    await other.locator('[data-setting=language] .value').click();
    const list = other.locator('[data-setting=language] .list');
    await expect
      .poll(() => list.evaluate((l) => l.getBoundingClientRect().height))
      .toBeGreaterThan(100);
    // 简体中文, 繁體中文, 日本語 and 한국어: twelve characters of their own.
    expect(await boxesIn(other, '[data-setting=language] .list')).toEqual({
      checked: 12,
      boxes: '',
    });
    await settle(other);
    if (shots) await other.screenshot({ path: join(shots, 'languages-picker-no-cjk-fonts.png') });
    await other.locator('[data-setting=language] .value').click();
  });

  it('a name with an emoji draws it', async () => {
    await addOfflineAccount(other, 'Emile');
    await other.evaluate(() => {
      const name = document.createElement('span');
      name.className = 'typed-name';
      name.textContent = 'Émile’s Base 🏰';
      document.querySelector('#window')!.append(name);
    });
    expect(await boxesIn(other, '#window > .typed-name')).toEqual({ checked: 1, boxes: '' });
    await other.evaluate(() => document.querySelector('#window > .typed-name')!.remove());
  });

  // The screens with the most text, in each language: the settings page, the add-account dialog
  // and the accounts page.
  it.each(['en_us', 'de_de', 'ja_jp', 'ko_kr', 'zh_cn', 'zh_tw'])(
    '%s draws every character of its screens',
    async (language) => {
      await setStoreValue(other, 'global_config', 'language', language);
      await expect
        .poll(() => other.evaluate(() => document.documentElement.lang))
        .toBe(language.replace('_', '-'));
      const screens: [string, () => Promise<void>, string][] = [
        ['settings', () => navigate(other, 'settings'), '.settings-view'],
        ['add-account', () => showDialog(other, 'accountAdd'), '[role=dialog]'],
        ['accounts', () => navigate(other, 'accounts'), '.account-manager'],
      ];
      for (const [name, show, selector] of screens) {
        if (name === 'accounts') await showDialog(other, 'accountAdd', false);
        await show();
        await other.locator(selector).first().waitFor();
        await settle(other);
        const { checked, boxes } = await boxesIn(other, selector);
        expect(boxes, `${language} ${name} (${checked} characters)`).toBe('');
        if (shots) await other.screenshot({ path: join(shots, `${name}-${language}.png`) });
      }
      await navigate(other, 'game');
    },
  );
});
