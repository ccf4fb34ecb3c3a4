// The game view's layout measured in Chromium at the smallest window (840 by 532) and a common one
// (1280 by 800): text that is cut keeps its letters whole, the view uses a large window, long
// names and long phrases keep to their line, and light palettes' tiles stand off the window.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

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

  it.each([
    ['de_de', 'Zuletzt gespielt Gerade eben'],
    ['ru_ru', 'Последний запуск Только что'],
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
