// The interface's start: nothing is painted before its language is known, so a person whose
// system speaks German sees German from the first frame, and a chosen language wins even when the
// system cannot say its own; and the shell's own version reaches the page.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { MessageTable } from '../../src/i18n';
import { catalogue } from '../unit/tables';
import {
  failCommand,
  openBrowser,
  setSettings,
  startLauncher,
  type Browser,
  type Launcher,
} from './launcher';

let launcher: Launcher;
let browser: Browser;
let page: Page;

// Every text the page puts into the document from its first node on, as it is put there: text
// nodes and the attributes a person reads. A mutation observer's records are taken before the
// browser paints, so no frame shows a text that is not among them.
function recordTexts(): void {
  const seen: string[] = [];
  (window as unknown as { __texts: string[] }).__texts = seen;
  const read = ['placeholder', 'title', 'aria-label', 'alt'];
  const note = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.textContent?.trim()) seen.push(node.textContent.trim());
      return;
    }
    if (!(node instanceof Element)) return;
    for (const name of read) {
      const value = node.getAttribute(name)?.trim();
      if (value) seen.push(value);
    }
    node.childNodes.forEach(note);
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'childList') record.addedNodes.forEach(note);
      else if (record.type === 'characterData') note(record.target);
      else if (record.target instanceof Element && record.attributeName) {
        const value = record.target.getAttribute(record.attributeName)?.trim();
        if (value && read.includes(record.attributeName)) seen.push(value);
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
}

function texts(table: MessageTable): Set<string> {
  const out = new Set<string>();
  const walk = (node: MessageTable) => {
    for (const value of Object.values(node)) {
      if (typeof value === 'string') out.add(value.trim());
      else walk(value);
    }
  };
  walk(table);
  return out;
}

const placeholder = () => page.locator('.title-bar input').getAttribute('placeholder');
const searchIn = (language: string) =>
  (catalogue[language]!.app as MessageTable).searchPlaceholder as string;

/** The texts seen that belong to another of these languages' tables and not to `language`'s. */
async function foreignTexts(language: string): Promise<string[]> {
  const own = texts(catalogue[language]!);
  const others = ['en_us', 'zh_cn', 'de_de', 'ja_jp']
    .filter((code) => code !== language)
    .map((code) => texts(catalogue[code]!));
  const seen = await page.evaluate(() => (window as unknown as { __texts: string[] }).__texts);
  // The record holds what the page shows: its search field's placeholder among the rest.
  expect(seen).toContain(searchIn(language));
  return [...new Set(seen)].filter(
    (text) => !own.has(text) && others.some((table) => table.has(text)),
  );
}

beforeAll(async () => {
  launcher = await startLauncher({
    env: () => ({
      LANG: 'de_DE.UTF-8',
      LANGUAGE: undefined,
      LC_ALL: undefined,
      LC_MESSAGES: undefined,
    }),
  });
  browser = await openBrowser({ env: { LANG: 'de_DE.UTF-8', LANGUAGE: 'de' } });
  page = browser.page;
  await page.addInitScript(recordTexts);
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
});

describe('the first paint', () => {
  it('is in German only on a German system, with no language set', async () => {
    await page.goto(launcher.url);
    await page.locator('.game-footer').waitFor({ timeout: 30_000 });
    await page.waitForTimeout(1000);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de-de');
    expect(await placeholder()).toBe(searchIn('de_de'));
    expect(await foreignTexts('de_de')).toEqual([]);
  });

  it('is in the language set, even when the system cannot say its own', async () => {
    await setSettings(page, { language: 'ja_jp' });
    const config = join(launcher.home, '.brask', 'config.toml');
    await expect.poll(() => readFileSync(config, 'utf8')).toContain('language = "ja_jp"');
    await failCommand(page, 'plugin:config|cmd_get_system_language', 'no locale');
    await page.reload();
    await page.locator('.game-footer').waitFor({ timeout: 30_000 });
    await page.waitForTimeout(1000);
    expect(await placeholder()).toBe(searchIn('ja_jp'));
    expect(await foreignTexts('ja_jp')).toEqual([]);
    await page.unroute('**/ipc');
  });
});

describe('the shell', () => {
  it('tells the page its own version: under --serve it shows the page in no web view of its own', async () => {
    const version = await page.evaluate(() =>
      window.__BRASK_INTERNALS__!.invoke('plugin:app|shell_version', {}),
    );
    expect(version).toBe('none');
  });
});
