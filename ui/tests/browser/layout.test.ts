// The game view's layout measured in Chromium at the smallest window (840 by 532) and a common one
// (1280 by 800): text that is cut keeps its letters whole, the view uses a large window, long
// names and long phrases keep to their line, a loader's version row comes into sight in the create
// dialog once the loader is chosen, and light palettes' tiles stand off the window. In
// every language at 840 by 532, the game view, the accounts page, the settings, the version list
// and the create dialog cut no text and wrap no button's label.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { languages } from '../../src/i18n';
import {
  instanceToml,
  levelDat,
  setStoreValue,
  settle,
  startWithGameServices,
  useEnglish,
  type GameSetup,
} from './pages';

let setup: GameSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;
const longName =
  'Ein sehr langer Instanzname mit Übergrößen, Umlauten und noch mehr Wörtern dahinter';

beforeAll(async () => {
  setup = await startWithGameServices((root) => {
    const instance = (id: string, name: string) => {
      mkdirSync(join(root, 'instances', id), { recursive: true });
      writeFileSync(join(root, 'instances', id, 'instance.toml'), instanceToml(name, '1.20.1'));
    };
    instance('emile', 'Émile');
    instance('long', longName);
    const world = join(root, 'instances', 'emile', 'saves', 'Welt');
    mkdirSync(world, { recursive: true });
    writeFileSync(join(world, 'level.dat'), levelDat('Émile Été', 1, 1e12));
  });
  ({ page } = setup);
  await page.locator('.card[data-key="all:emile"]').click();
  await settle(page);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

/**
 * Elements below `root` that cut their text at their box (overflow hidden, one line) with a box
 * shorter than the text's letters need: capitals with accents lose their tops there.
 */
const clippedText = (root: string) =>
  page.evaluate((root) => {
    const short: string[] = [];
    for (const element of document.querySelectorAll<HTMLElement>(`${root} *`)) {
      const style = getComputedStyle(element);
      if (style.overflow !== 'hidden' || style.whiteSpace !== 'nowrap') continue;
      if (!element.textContent?.trim() || element.getClientRects().length === 0) continue;
      if (element.clientHeight < 1.2 * parseFloat(style.fontSize)) {
        short.push(`${element.className}: ${element.clientHeight}px for ${style.fontSize}`);
      }
    }
    return short;
  }, root);

describe('at 840 by 532', () => {
  it('draws capitals with accents whole in names and world rows', async () => {
    expect(await clippedText('.game-view')).toEqual([]);
    await page.locator('[data-tile=saves]').click();
    await page.locator('[data-overlay=content-saves] .row-name').first().waitFor();
    await settle(page);
    expect(await clippedText('[data-overlay=content-saves]')).toEqual([]);
    if (shots) await page.screenshot({ path: join(shots, 'saves-accents.png') });
    await page.keyboard.press('Escape');
    await page.locator('[data-overlay=content-saves]').waitFor({ state: 'detached' });
  });

  it('keeps a long name to one line in the delete dialog', async () => {
    const long = await page.evaluate(() => {
      const app = (document.querySelector('#window') as any).__vue_app__;
      const pinia = app.config.globalProperties.$pinia._s;
      const instance = pinia.get('instance').instances.find((i: any) => i.id === 'long');
      const dialog = pinia.get('dialog').confirmDeleteInstance;
      dialog.instanceToDelete = instance;
      dialog.visible = true;
      return instance.config.name;
    });
    const name = page.locator('[data-test=delete-instance-name]');
    await name.waitFor();
    await settle(page);
    expect(await name.textContent()).toBe(long);
    const box = await name.evaluate((element) => ({
      height: element.getBoundingClientRect().height,
      line: parseFloat(getComputedStyle(element).lineHeight),
      cut: element.scrollWidth > element.clientWidth,
    }));
    expect(box.height).toBeLessThan(1.5 * box.line);
    expect(box.cut).toBe(true);
    if (shots) await page.screenshot({ path: join(shots, 'delete-long-name.png') });
    await page.keyboard.press('Escape');
    await name.waitFor({ state: 'detached' });
  });

  it.each(['Fabric', 'Forge'])(
    "brings the loader version's row into sight when %s is chosen in the create dialog",
    async (loader) => {
      try {
        await setStoreValue(page, 'dialog', 'createInstance.visible', true);
        await page.locator('[data-test=create-instance] [data-value="1.20.1"]').click();
        const chip = page.locator(
          `[data-test=loader-type] [data-value=${loader}]:not(.unavailable)`,
        );
        await chip.waitFor({ timeout: 30_000 });
        await settle(page);
        // How much of the row the fields' scroll view shows, from 0 to 1.
        const shown = () =>
          page.locator('[data-test=choose-loader-version]').evaluate((row) => {
            const view = row.closest('.settings-body')!.getBoundingClientRect();
            const box = row.getBoundingClientRect();
            const seen = Math.min(box.bottom, view.bottom) - Math.max(box.top, view.top);
            return Math.max(0, seen) / box.height;
          });
        // It starts below the fold, with Create waiting for it.
        expect(await shown()).toBeLessThan(1);
        await chip.click();
        await expect.poll(shown).toBe(1);
        expect(await page.locator('[data-test=create-instance-confirm]').isDisabled()).toBe(true);
        if (shots) await page.screenshot({ path: join(shots, `create-${loader}-chosen.png`) });
        await page.locator('[data-test=loader-type] [data-value=None]').click();
      } finally {
        await setStoreValue(page, 'dialog', 'createInstance.visible', false);
        await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
      }
    },
  );

  it.each([
    ['de_de', 'Zuletzt: Gerade eben'],
    ['ru_ru', 'Запуск: Только что'],
    ['fr_fr', 'Joué à l’instant'],
  ])('keeps "last played" to one line on the instance cards in %s', async (language, phrase) => {
    await setStoreValue(page, 'global_config', 'language', language);
    // Played a moment ago: the longest of the phrases.
    await page.evaluate(() => {
      const app = (document.querySelector('#window') as any).__vue_app__;
      for (const instance of app.config.globalProperties.$pinia._s.get('instance').instances) {
        instance.last_played = Date.now() - 5000;
      }
    });
    await expect.poll(() => page.locator('.card .last-played').first().textContent()).toBe(phrase);
    const lines = await page.locator('.card .last-played').evaluateAll((phrases) =>
      phrases.map((phrase) => ({
        text: phrase.textContent ?? '',
        lines: Math.round(
          phrase.getBoundingClientRect().height / parseFloat(getComputedStyle(phrase).lineHeight),
        ),
      })),
    );
    expect(lines.length).toBeGreaterThan(0);
    for (const shown of lines) expect(shown.lines, shown.text).toBe(1);
    if (shots) await page.screenshot({ path: join(shots, `cards-${language}.png`) });
  });

  afterAll(() => useEnglish(page));
});

/**
 * Texts below `root` that their box cuts (an element whose own text is wider than its box, a
 * field whose placeholder is wider than the room inside it) and button labels that wrap (one text of a button on more than one line). Texts holding one of
 * `userData` (names people type, which may be cut) are left out.
 */
const cutOrWrapped = (root: string, userData: string[]) =>
  page.evaluate(
    ([root, userData]) => {
      const found: string[] = [];
      const shown = (element: Element) => element.getClientRects().length > 0;
      const describe = (element: Element, text: string) =>
        `${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${text}"`;
      // A field's placeholder, set in the field's font, against the room inside its padding.
      for (const field of document.querySelectorAll<HTMLInputElement>(`${root} input`)) {
        if (!field.placeholder || field.value || !shown(field)) continue;
        const style = getComputedStyle(field);
        const probe = document.createElement('span');
        probe.textContent = field.placeholder;
        probe.style.cssText = 'position: fixed; white-space: pre; visibility: hidden';
        for (const property of ['fontFamily', 'fontSize', 'fontWeight', 'letterSpacing'] as const)
          probe.style[property] = style[property];
        document.body.append(probe);
        const width = probe.getBoundingClientRect().width;
        probe.remove();
        const room =
          field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (width > room + 1) {
          found.push(`cut: ${describe(field, field.placeholder)} ${Math.ceil(width)} > ${room}`);
        }
      }
      for (const element of document.querySelectorAll<HTMLElement>(`${root} *`)) {
        const texts = [...element.childNodes].filter(
          (node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== '',
        );
        if (texts.length === 0 || !shown(element)) continue;
        const text = element.textContent!.trim().replace(/\s+/g, ' ');
        if (userData.some((data) => text.includes(data))) continue;
        const style = getComputedStyle(element);
        if (style.visibility === 'hidden' || Number(style.opacity) === 0) continue;
        const scrolls = ['auto', 'scroll'].includes(style.overflowX);
        if (
          style.display !== 'inline' &&
          !scrolls &&
          element.scrollWidth > element.clientWidth + 1
        ) {
          found.push(
            `cut: ${describe(element, text)} ${element.scrollWidth} > ${element.clientWidth}`,
          );
        }
        if (!element.closest('button, [role=tab], [role=radio]')) continue;
        for (const node of texts) {
          const range = document.createRange();
          range.selectNodeContents(node);
          const tops = new Set(
            [...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)),
          );
          if (tops.size > 1) found.push(`wraps: ${describe(element, text)} on ${tops.size} lines`);
        }
      }
      return found;
    },
    [root, userData] as const,
  );

describe('in every language at 840 by 532', () => {
  const screens = [
    ['the game view', async () => {}],
    ['the accounts page', () => navigate('accounts')],
    ['the settings', () => navigate('settings')],
    [
      'the version list',
      async () => {
        await navigate('game');
        await setStoreValue(page, 'dialog', 'createInstance.visible', true);
        await page.locator('[data-test=create-instance] [data-value="1.20.1"]').waitFor();
      },
    ],
    [
      'the create dialog',
      async () => {
        await page.locator('[data-test=create-instance] [data-value="1.20.1"]').click();
        await page
          .locator('[data-test=loader-type] [data-value=Forge]:not(.unavailable)')
          .waitFor({ timeout: 30_000 });
      },
    ],
  ] as const;
  const navigate = (to: string) =>
    page.evaluate((to) => {
      const app = (document.querySelector('#window') as any).__vue_app__;
      app.config.globalProperties.$pinia._s.get('navigation').navigate(to);
    }, to);

  beforeAll(async () => {
    // An account, so that the accounts page shows its manager.
    await setStoreValue(page, 'dialog', 'accountAdd.visible', true);
    await page.locator('[role=dialog] [data-kind=offline]').click();
    await page.locator('[data-test=offline-name]').fill('Steve');
    await page.locator('[data-test=offline-create]').click();
    await page.locator('.game-footer .name', { hasText: 'Steve' }).waitFor();
  });

  it.each(languages.map((language) => language.code))(
    'cuts no text and wraps no button label in %s',
    async (language) => {
      await setStoreValue(page, 'global_config', 'language', language);
      await page.waitForFunction(
        (language) => document.documentElement.lang === language.replace('_', '-'),
        language,
      );
      const found: string[] = [];
      for (const [name, open] of screens) {
        await open();
        await settle(page);
        for (const problem of await cutOrWrapped('#window', [longName, 'Steve'])) {
          found.push(`${name}: ${problem}`);
        }
        if (shots && ['en_us', 'ja_jp', 'de_de', 'ru_ru'].includes(language)) {
          const file = `${language}-${name.replaceAll(' ', '-')}.png`;
          await page.screenshot({ path: join(shots, file) });
        }
      }
      await setStoreValue(page, 'dialog', 'createInstance.visible', false);
      await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
      expect(found).toEqual([]);
    },
  );

  afterAll(() => useEnglish(page));
});

describe('at 1280 by 800', () => {
  beforeAll(async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await settle(page);
  });
  afterAll(() => page.setViewportSize({ width: 840, height: 532 }));

  it('uses the window rather than its top-left corner', async () => {
    const boxes = await page.evaluate(() => {
      const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
      return {
        column: box('.summary-column'),
        tiles: box('.instance-summary .tiles'),
        list: box('.list-column'),
      };
    });
    // The tiles span most of their column and reach well down the window.
    expect(boxes.tiles.width).toBeGreaterThan(0.7 * boxes.column.width);
    expect(boxes.tiles.bottom).toBeGreaterThan(0.55 * 800);
    expect(boxes.list.width).toBeGreaterThan(280);
    expect(await clippedText('.game-view')).toEqual([]);
    if (shots) await page.screenshot({ path: join(shots, 'game-1280x800.png') });
  });
});

describe('in the light palette', () => {
  it("sets every tile off the window's colour", async () => {
    await setStoreValue(page, 'global_config', 'appearance.palette_follow_system', false);
    await setStoreValue(page, 'global_config', 'appearance.palette', 'Latte');
    // The palette's colours fade in; a busy machine may still be fading them after a fixed wait.
    const readTiles = () =>
      page.locator('.tile').evaluateAll((tiles) => {
        const channels = (colour: string) => colour.match(/[\d.]+/g)!.map(Number);
        const luminance = ([r, g, b]: number[]) => {
          const lin = (c: number) => {
            const s = c / 255;
            return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
          };
          return 0.2126 * lin(r!) + 0.7152 * lin(g!) + 0.0722 * lin(b!);
        };
        const window = channels(
          getComputedStyle(document.querySelector('#window')!).backgroundColor,
        );
        return tiles.map((tile) => {
          const style = getComputedStyle(tile);
          const [r, g, b, a = 1] = channels(style.backgroundColor);
          // The tile's colour over the window's, as drawn.
          const drawn = [r!, g!, b!].map((c, i) => a * c + (1 - a) * window[i]!);
          const [x, y] = [luminance(drawn), luminance(window)];
          return {
            kind: tile.getAttribute('data-tile'),
            contrast: (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05),
            shadow: style.boxShadow,
          };
        });
      });
    await expect
      .poll(async () => Math.min(...(await readTiles()).map((tile) => tile.contrast)))
      .toBeGreaterThan(1.1);
    const tiles = await readTiles();
    expect(tiles).toHaveLength(4);
    for (const tile of tiles) {
      expect(tile.contrast, tile.kind!).toBeGreaterThan(1.1);
      expect(tile.shadow, tile.kind!).not.toBe('none');
    }
    if (shots) await page.screenshot({ path: join(shots, 'game-latte.png') });
    await setStoreValue(page, 'global_config', 'appearance.palette', 'Mocha');
  });
});
