// The window background in Chromium against the launcher: the scene's still frame for the fixed
// field, its redraws, when its camera moves, and the sky alone without WebGL2.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  openBrowser,
  setSettings as setStoreSettings,
  startLauncher,
  type Browser,
  type Launcher,
} from './launcher';

let launcher: Launcher;
let browser: Browser;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

// The still frame of the scene in the test's window (840 by 532, Mocha), as a difference hash of
// its 16 by 10 blocks: each block's mean brightness against its right and its lower neighbour.
// The upper half is the faint sky: its blocks come out equal.
const stillFrame = '000000000000000000000000000000050554414040045006dc80766faaefab7e0d55560010';
const bits = (hex: string) =>
  [...hex].map((digit) => parseInt(digit, 16).toString(2).padStart(4, '0')).join('');

beforeAll(async () => {
  launcher = await startLauncher({
    prepare(home) {
      mkdirSync(join(home, '.brask'), { recursive: true });
      writeFileSync(
        join(home, '.brask', 'config.toml'),
        'language = "en_us"\n[appearance]\npalette_follow_system = false\npalette = "Mocha"\n' +
          'background_camera_move = false\nbackground_parallax = false\n',
      );
    },
  });
  browser = await openBrowser();
  page = browser.page;
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await page.goto(launcher.url);
  await page.locator('.title-bar').waitFor({ timeout: 30_000 });
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
});

const setSettings = (changes: Record<string, unknown>) => setStoreSettings(page, changes);
const background = (on: Page = page) => on.locator('[data-test=window-background]');

/** The hash of what the window shows behind the pages, once the intro has faded in. */
async function frameHash(on: Page = page): Promise<string> {
  await expect
    .poll(() => background(on).evaluate((element) => getComputedStyle(element).opacity))
    .toBe('1');
  const hide = (hidden: boolean) =>
    on.evaluate((hidden) => {
      for (const layer of document.querySelectorAll<HTMLElement>(
        '#window > :not([data-test=window-background])',
      )) {
        layer.style.visibility = hidden ? 'hidden' : '';
      }
    }, hidden);
  await hide(true);
  const png = await on.screenshot();
  await hide(false);
  return on.evaluate(async (data) => {
    const picture = new Image();
    picture.src = `data:image/png;base64,${data}`;
    await picture.decode();
    const canvas = document.createElement('canvas');
    canvas.width = picture.width;
    canvas.height = picture.height;
    const context = canvas.getContext('2d')!;
    context.drawImage(picture, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const columns = 16;
    const rows = 10;
    const means: number[] = [];
    for (let row = 0; row < rows; row++) {
      for (let column = 0; column < columns; column++) {
        const [x0, x1] = [column, column + 1].map((c) => Math.floor((c * canvas.width) / columns));
        const [y0, y1] = [row, row + 1].map((r) => Math.floor((r * canvas.height) / rows));
        let sum = 0;
        for (let y = y0!; y < y1!; y++) {
          for (let x = x0!; x < x1!; x++) {
            const at = (y * canvas.width + x) * 4;
            sum += 0.299 * pixels[at]! + 0.587 * pixels[at + 1]! + 0.114 * pixels[at + 2]!;
          }
        }
        means.push(sum / ((x1! - x0!) * (y1! - y0!)));
      }
    }
    // Neighbours less than half a step of brightness apart count as equal.
    const brighter = (a: number, b: number) => (means[a]! > means[b]! + 0.5 ? '1' : '0');
    let bits = '';
    for (let i = 0; i < means.length; i++) {
      if (i % columns !== columns - 1) bits += brighter(i, i + 1);
      if (i + columns < means.length) bits += brighter(i, i + columns);
    }
    return bits;
  }, png.toString('base64'));
}

const bodyClass = () => page.evaluate(() => document.body.className);
const distance = (a: string, b: string) => [...a].filter((bit, i) => bit !== b[i]).length;

describe('the scene', () => {
  it('draws the same still frame of the field on every start', async () => {
    await expect.poll(() => background().getAttribute('data-scene')).toBe('still');
    expect(await background().getAttribute('data-field')).toBe('on');
    const first = await frameHash();
    if (shots) await page.screenshot({ path: join(shots, 'scene-still-mocha.png') });
    await page.reload();
    await page.locator('.title-bar').waitFor();
    const again = await frameHash();
    expect(distance(first, again)).toBe(0);
    expect(distance(first, bits(stillFrame))).toBeLessThanOrEqual(6);
  });

  it('keeps the still field for repaints after the task that drew it', async () => {
    // A window painted in software reads the field's canvas again whenever the page repaints over
    // it: what it reads once the frame is long presented must still be the field.
    await expect.poll(() => background().getAttribute('data-scene')).toBe('still');
    const shown = await page.evaluate(async () => {
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      await new Promise((done) => setTimeout(done, 200));
      const canvases = document.querySelectorAll<HTMLCanvasElement>(
        '[data-test=window-background] canvas:not(.sky)',
      );
      return [...canvases]
        .filter((canvas) => getComputedStyle(canvas).visibility === 'visible')
        .map((canvas) => {
          const reader = document.createElement('canvas');
          reader.width = canvas.width;
          reader.height = canvas.height;
          const context = reader.getContext('2d')!;
          context.drawImage(canvas, 0, 0);
          const pixels = context.getImageData(0, 0, reader.width, reader.height).data;
          let drawn = 0;
          for (let at = 3; at < pixels.length; at += 4) if (pixels[at]! > 0) drawn += 1;
          return drawn / (reader.width * reader.height);
        });
    });
    expect(shown).toHaveLength(1);
    expect(shown[0]).toBeGreaterThan(0.5);
  });

  it('draws a still frame again for a new theme and a new window size', async () => {
    const mocha = await frameHash();
    await setSettings({ 'appearance.palette': 'Latte' });
    await expect.poll(bodyClass).toContain('theme-Latte');
    await expect.poll(bodyClass).not.toContain('changing-theme');
    const latte = await frameHash();
    expect(distance(latte, mocha)).toBeGreaterThan(20);
    if (shots) await page.screenshot({ path: join(shots, 'scene-still-latte.png') });
    await setSettings({ 'appearance.palette': 'Mocha' });
    await expect.poll(bodyClass).not.toContain('changing-theme');
    expect(distance(await frameHash(), mocha)).toBe(0);

    const width = () =>
      page.locator('canvas.field').evaluate((c) => (c as HTMLCanvasElement).width);
    await page.setViewportSize({ width: 700, height: 532 });
    await expect.poll(width).toBe(698);
    await page.setViewportSize({ width: 840, height: 532 });
    await expect.poll(width).toBe(838);
  });

  it('asks for no frames while nothing moves', async () => {
    // Without a GPU to composite the page every frame asked for repaints part of the window: with
    // the camera still and no music, nothing in the page may keep asking.
    await expect.poll(() => background().getAttribute('data-scene')).toBe('still');
    const asked = await page.evaluate(async () => {
      let count = 0;
      const original = window.requestAnimationFrame;
      window.requestAnimationFrame = (callback) => {
        count += 1;
        return original.call(window, callback);
      };
      await new Promise((done) => setTimeout(done, 1000));
      window.requestAnimationFrame = original;
      return count;
    });
    expect(asked).toBe(0);
  });

  it('moves while it may, pauses while the window is hidden and keeps still without animations', async () => {
    const state = () => background().getAttribute('data-scene');
    const hidden = (value: boolean) =>
      page.evaluate((value) => {
        Object.defineProperty(document, 'visibilityState', {
          configurable: true,
          get: () => (value ? 'hidden' : 'visible'),
        });
        document.dispatchEvent(new Event('visibilitychange'));
      }, value);
    await setSettings({ 'appearance.background_camera_move': true });
    await expect.poll(state).toBe('moving');
    const moving = await frameHash();
    await expect.poll(frameHash).not.toBe(moving);

    await hidden(true);
    await expect.poll(state).toBe('paused');
    const paused = await frameHash();
    expect(await frameHash()).toBe(paused);
    await hidden(false);
    await expect.poll(state).toBe('moving');

    await page.emulateMedia({ reducedMotion: 'reduce' });
    await expect.poll(state).toBe('still');
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await expect.poll(state).toBe('moving');

    await setSettings({ 'accessibility.disable_animations': true });
    await expect.poll(state).toBe('still');
    expect(await page.evaluate(() => document.body.classList.contains('no-animations'))).toBe(true);
    const still = await frameHash();
    expect(await frameHash()).toBe(still);
    await setSettings({
      'accessibility.disable_animations': false,
      'appearance.background_camera_move': false,
    });
    await expect.poll(state).toBe('still');
  });

  it('follows the pointer while parallax is on', async () => {
    const stack = background().locator('.stack');
    const shift = () => stack.evaluate((element) => (element as HTMLElement).style.transform);
    await page.mouse.move(840, 0);
    expect(await shift()).toBe('translate(0px, 0px) scale(1.08)');
    await setSettings({ 'appearance.background_parallax': true });
    await page.mouse.move(630, 399);
    await expect.poll(shift).toBe('translate(2px, 2px) scale(1.08)');
    await setSettings({ 'appearance.background_parallax': false });
    await expect.poll(shift).toBe('translate(0px, 0px) scale(1.08)');
  });

  it('shows the sky alone without WebGL2', async () => {
    const plain = await browser.context.newPage();
    const errors: string[] = [];
    plain.on('pageerror', (error) => errors.push(error.message));
    await plain.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (
        this: HTMLCanvasElement,
        kind: string,
        ...rest: unknown[]
      ) {
        return kind === 'webgl2' ? null : (original as Function).call(this, kind, ...rest);
      } as typeof original;
    });
    await plain.goto(launcher.url);
    await plain.locator('.title-bar').waitFor({ timeout: 30_000 });
    await expect.poll(() => background(plain).getAttribute('data-field')).toBe('off');
    const skyPainted = () =>
      plain.locator('canvas.sky').evaluate((canvas) => {
        const c = canvas as HTMLCanvasElement;
        const pixels = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        return pixels.some((value, index) => index % 4 === 3 && value > 0);
      });
    await expect.poll(skyPainted).toBe(true);
    expect(distance(await frameHash(plain), bits(stillFrame))).toBeGreaterThan(20);
    if (shots) await plain.screenshot({ path: join(shots, 'scene-sky-only.png') });
    // Nothing moves without the field: no frames are drawn for it.
    await plain.emulateMedia({ reducedMotion: 'no-preference' });
    await setStoreSettings(plain, { 'appearance.background_camera_move': true });
    expect(await background(plain).getAttribute('data-scene')).toBe('still');
    expect(errors).toEqual([]);
    await plain.close();
  });
});
