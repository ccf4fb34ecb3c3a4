// The settings page in Chromium against the launcher: every control writes config.toml through
// the settings store, saves run in order and a failed one shows, the Java list and the
// background picture.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  failCommand,
  openBrowser,
  ownRequest,
  startLauncher,
  storedSetting,
  type Browser,
  type Launcher,
} from './launcher';
import { setStoreValue, useEnglish } from './pages';

let launcher: Launcher;
let browser: Browser;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

// A path and an error that look like markup: the page must show them as text.
const markedPath = '/opt/<b>jdk</b>/bin/java';
const runtime = (path: string, managed: boolean) => ({
  path,
  java_home: path.replace(/\/bin\/java$/, ''),
  major_version: 21,
  version: '21.0.2',
  vendor: 'open_jdk',
  arch: 'x64',
  is_jdk: true,
  is_managed: managed,
  is_valid: true,
});

/** Answers every call of `cmd` with `value` (until `page.unroute`). */
async function answerCommand(cmd: string, value: unknown): Promise<void> {
  await page.route('**/ipc', async (route) => {
    const call = JSON.parse(route.request().postData() ?? '{}');
    if (call.cmd !== cmd) return route.continue();
    await route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ id: call.id, ok: true, value }),
    });
  });
}

beforeAll(async () => {
  launcher = await startLauncher();
  browser = await openBrowser();
  page = browser.page;
  await page.emulateMedia({ colorScheme: 'dark' });
  await answerCommand('plugin:java-runtime|cmd_scan_java', {
    runtimes: [runtime(markedPath, false), runtime('/home/u/.brask/runtime/java/bin/java', true)],
    groups: [],
  });
  await page.goto(launcher.url);
  await page.locator('.page-button[data-page=settings]').click({ timeout: 30_000 });
  await page.locator('.settings-view').waitFor();
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
});

const configText = () => readFileSync(join(launcher.home, '.brask', 'config.toml'), 'utf8');
const row = (setting: string) => page.locator(`[data-setting=${setting}]`);
const section = (id: string) => page.locator(`.menu-item[data-section=${id}]`).click();
const storedMemory = () => storedSetting(page, 'launch.max_memory');

describe('the settings page', () => {
  it('chooses the language from its list', async () => {
    await row('language').locator('.value').click();
    await page.locator('.option[data-value=en_us]').click();
    await expect.poll(configText).toContain('language = "en_us"');
    await expect.poll(() => page.locator('h2').first().innerText()).toBe('General');
    // A choice closes the list.
    const list = row('language').locator('.list');
    await expect.poll(() => list.evaluate((l) => l.getBoundingClientRect().height)).toBe(0);
    if (shots) await page.screenshot({ path: join(shots, 'settings-general.png') });
    // The menu follows the scroll position; at the very end the last section is active.
    const active = () => page.locator('.menu-item.active').getAttribute('data-section');
    await section('download');
    await expect.poll(active).toBe('download');
    await section('about');
    await expect.poll(active).toBe('about');
    if (shots) await page.screenshot({ path: join(shots, 'settings-about.png') });
    await section('general');
    await expect.poll(active).toBe('general');
  });

  it('scrolls the open language list with the wheel and highlights the entry the arrows reach', async () => {
    const value = row('language').locator('.value');
    const list = row('language').locator('.list');
    const pageScroll = () =>
      row('language').evaluate((r) => r.closest('.smooth-scroll .wrapper')!.scrollTop);
    const before = await pageScroll();
    await value.click();
    await expect.poll(() => list.evaluate((l) => l.getBoundingClientRect().height)).toBe(240);
    const box = (await list.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 4; i++) await page.mouse.wheel(0, 200);
    // The list's last entries come into view; the page behind stays where it was.
    const last = list.locator('.option').last();
    await expect
      .poll(() => list.evaluate((l) => l.scrollTop + l.clientHeight >= l.scrollHeight - 1))
      .toBe(true);
    const lastBox = (await last.boundingBox())!;
    expect(lastBox.y + lastBox.height).toBeLessThanOrEqual(box.y + box.height + 1);
    await page.waitForTimeout(300);
    expect(await pageScroll()).toBe(before);
    if (shots) await page.screenshot({ path: join(shots, 'settings-language-list-end.png') });
    await page.keyboard.press('Escape');
    await page.mouse.move(0, 0);

    // With the keyboard: the arrows open the list at the chosen language and move on, the entry
    // they reach shown as such.
    await value.focus();
    await page.keyboard.press('ArrowDown');
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-value')))
      .toBe('en_us');
    await page.keyboard.press('ArrowDown');
    const focused = () =>
      page.evaluate(() => {
        const active = document.activeElement!;
        const other = active.parentElement!.querySelector('.option:not(:focus)')!;
        return {
          value: active.getAttribute('data-value'),
          highlighted:
            getComputedStyle(active).backgroundColor !== getComputedStyle(other).backgroundColor,
        };
      });
    await expect.poll(focused).toEqual({ value: expect.any(String), highlighted: true });
    expect((await focused()).value).not.toBe('en_us');
    await page.keyboard.press('End');
    await expect.poll(async () => (await focused()).highlighted).toBe(true);
    // The list may still be scrolling to the entry when its highlight shows.
    await expect
      .poll(async () => {
        const endBox = (await page.locator('.option:focus').boundingBox())!;
        const listBox = (await list.boundingBox())!;
        return endBox.y + endBox.height <= listBox.y + listBox.height + 1;
      })
      .toBe(true);
    if (shots) await page.screenshot({ path: join(shots, 'settings-language-list-keyboard.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => list.evaluate((l) => l.getBoundingClientRect().height)).toBe(0);
  });

  it('opens the language list with the arrows at the chosen language, shown whole', async () => {
    const value = row('language').locator('.value');
    const list = row('language').locator('.list');
    // The list's visible box lies inside its border; a pixel is left for rounding.
    const chosenInView = () =>
      list.evaluate((l) => {
        const chosen = l.querySelector('.option[aria-selected=true]')!.getBoundingClientRect();
        const top = l.getBoundingClientRect().top + l.clientTop;
        return { top: chosen.top >= top - 1, bottom: chosen.bottom <= top + l.clientHeight + 1 };
      });
    // A language further down the list is chosen first: its entry lies below the list's top; then
    // English again, for the tests after this one.
    for (const [language, heading] of [
      ['ja_jp', '一般'],
      ['en_us', 'General'],
    ] as const) {
      await value.click();
      await page.locator(`.option[data-value=${language}]`).click();
      await expect.poll(() => page.locator('h2').first().innerText()).toBe(heading);
      await expect.poll(() => list.evaluate((l) => l.getBoundingClientRect().height)).toBe(0);
      // The list scrolled to its top, as when it opens the first time.
      await list.evaluate((l) => l.scrollTo(0, 0));
      await value.focus();
      await page.keyboard.press('ArrowDown');
      await expect
        .poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-value')))
        .toBe(language);
      await expect
        .poll(() =>
          list.evaluate((l) => l.getAnimations().every((a) => a.playState === 'finished')),
        )
        .toBe(true);
      expect(await list.evaluate((l) => l.getBoundingClientRect().height)).toBe(240);
      await expect.poll(chosenInView).toEqual({ top: true, bottom: true });
      await expect
        .poll(() => list.locator('.option.active').getAttribute('data-value'))
        .toBe(language);
      if (shots) {
        await page.screenshot({
          path: join(shots, `settings-language-list-opened-${language}.png`),
        });
      }
      await page.keyboard.press('Escape');
      await expect.poll(() => list.evaluate((l) => l.getBoundingClientRect().height)).toBe(0);
    }
  });

  it('changes the theme with a palette swatch only while following the system is off', async () => {
    const bodyClass = () => page.evaluate(() => document.body.className);
    await section('appearance');
    await page.locator('.swatch[data-palette=Latte]').click({ force: true });
    expect(await bodyClass()).toContain('theme-Mocha');
    await page.locator('[data-test=follow-system]').click();
    await page.locator('.swatch[data-palette=Latte]').click();
    await expect.poll(bodyClass).toContain('theme-Latte');
    await expect.poll(configText).toMatch(/palette_follow_system = false\s+palette = "Latte"/);
    await expect.poll(bodyClass).not.toContain('changing-theme');
    if (shots) await page.screenshot({ path: join(shots, 'settings-appearance-latte.png') });
    await page.locator('.swatch[data-palette=Mocha]').click();
    await expect.poll(bodyClass).toContain('theme-Mocha');
  });

  it('writes the launch options, the window size only without fullscreen', async () => {
    await section('launch');
    const width = page.locator('[data-test=launch-width]');
    const height = page.locator('[data-test=launch-height]');
    await width.fill('1280');
    await height.fill('720');
    await height.blur();
    await expect.poll(configText).toMatch(/width = 1280\s+height = 720/);
    await page.locator('[data-test=launch-fullscreen]').click();
    await expect.poll(() => width.isDisabled()).toBe(true);
    expect(await height.isDisabled()).toBe(true);
    await expect.poll(configText).toContain('fullscreen = true');
  });

  it('restores a cleared memory field and commits a typed one when it is left', async () => {
    const memory = page.locator('[data-test=launch-max-memory]');
    expect(await memory.isDisabled()).toBe(true);
    await page.locator('[data-test=launch-auto-memory]').click();
    await expect.poll(() => memory.isDisabled()).toBe(false);
    await memory.fill('');
    await memory.blur();
    expect(await memory.inputValue()).toBe('2048');
    await memory.fill('-5');
    await memory.blur();
    expect(await memory.inputValue()).toBe('2048');
    await memory.fill('4096');
    expect(await storedMemory()).toBe(2048);
    await memory.blur();
    expect(await storedMemory()).toBe(4096);
    await expect.poll(configText).toContain('max_memory = 4096');
    if (shots) await page.screenshot({ path: join(shots, 'settings-launch.png') });
  });

  it('saves two quick changes in order and shows a save that failed', async () => {
    const saves: { launch: { quit_app_after_launch: boolean }; accessibility: object }[] = [];
    await page.route('**/ipc', async (route) => {
      const call = JSON.parse(route.request().postData() ?? '{}');
      if (call.cmd === 'plugin:config|cmd_save_config') saves.push(call.args.config);
      await route.continue();
    });
    await row('quit_app_after_launch').locator('input').click();
    await section('accessibility');
    await row('release_reminder').locator('input').click();
    await expect.poll(() => saves.length).toBe(2);
    expect(saves[0]).toMatchObject({
      launch: { quit_app_after_launch: true },
      accessibility: { release_reminder: false },
    });
    expect(saves[1]).toMatchObject({
      launch: { quit_app_after_launch: true },
      accessibility: { release_reminder: true },
    });
    await page.unroute('**/ipc');

    await failCommand(page, 'plugin:config|cmd_save_config', {
      kind: 'Io',
      message: 'config.toml: <b>No space</b> left on device',
    });
    await row('snapshot_reminder').locator('input').click();
    const failure = page.locator('[data-test=save-error]');
    await expect
      .poll(() => failure.innerText())
      .toContain('config.toml: <b>No space</b> left on device');
    expect(await failure.locator('b').count()).toBe(0);
    if (shots) await page.screenshot({ path: join(shots, 'settings-save-failed.png') });
    await page.unroute('**/ipc');
    await row('snapshot_reminder').locator('input').click();
    await row('snapshot_reminder').locator('input').click();
    await expect.poll(() => failure.count()).toBe(0);
    await expect.poll(configText).toMatch(/release_reminder = true\s+snapshot_reminder = true/);
  });

  it('lists the Java runtimes found, as text, and keeps the ones switched off', async () => {
    await section('java');
    await row('java_runtimes').click();
    const runtimes = page.locator('[data-test=java-runtime]');
    await expect.poll(() => runtimes.count()).toBe(1);
    expect(await runtimes.locator('[data-test=description-text]').innerText()).toBe(markedPath);
    expect(await runtimes.innerText()).toContain('OpenJDK');
    expect(await runtimes.locator('b').count()).toBe(0);
    await runtimes.locator('input').click();
    await expect.poll(configText).toContain(`disabled_java_runtime = ["${markedPath}"]`);
    if (shots) await page.screenshot({ path: join(shots, 'settings-java.png') });

    // Scanned anew each time the page is shown.
    await page.unroute('**/ipc');
    await failCommand(page, 'plugin:java-runtime|cmd_scan_java', {
      kind: 'Io',
      message: '<img src=x onerror="document.title=1">cannot read /usr/lib/jvm',
    });
    await page.locator('.page-button[data-page=game]').click();
    await page.locator('.page-button[data-page=settings]').click();
    await section('java');
    await row('java_runtimes').click();
    const failed = page.locator('[data-test=java-scan-failed] [data-test=description-text]');
    await expect
      .poll(() => failed.innerText())
      .toBe('<img src=x onerror="document.title=1">cannot read /usr/lib/jvm');
    expect(await page.locator('[data-test=java-scan-failed] img').count()).toBe(0);
    await page.unroute('**/ipc');
  });

  it("titles the picture dialog and names its filter in the player's language", async () => {
    await section('appearance');
    const asked = async () => {
      const log = JSON.parse((await ownRequest(launcher, 'GET', '/test/desktop')).body) as {
        dialog?: string;
        options?: { title: string | null; filters: { name: string }[] };
      }[];
      const options = log.filter((entry) => entry.dialog === 'open').at(-1)?.options;
      return options && { title: options.title, filter: options.filters[0]?.name };
    };
    for (const [language, words] of [
      ['en_us', { title: 'Choose a picture', filter: 'Images' }],
      ['de_de', { title: 'Bild auswählen', filter: 'Bilder' }],
      ['ja_jp', { title: '画像を選択', filter: '画像' }],
    ] as const) {
      await setStoreValue(page, 'global_config', 'language', language);
      // No answer queued: the dialog answers as cancelled and nothing changes. Asked again until
      // the language's table has loaded.
      await expect
        .poll(async () => {
          await row('background_image').click();
          return asked();
        })
        .toEqual(words);
    }
    await useEnglish(page);
    expect(configText()).not.toContain('background_image =');
  });

  it('shows the chosen background picture, dimmed by its darkness, until it is removed', async () => {
    const picture = join(launcher.home, 'picture.png');
    writeFileSync(picture, png(32, 20, [200, 120, 40]));
    await ownRequest(launcher, 'POST', '/test/dialog', JSON.stringify(picture));
    await section('appearance');
    await row('background_image').click();
    await expect.poll(configText).toContain('background_image = "background_image"');
    const background = page.locator('[data-test=window-background]');
    const shown = background.locator('img.picture');
    await expect
      .poll(() => shown.evaluate((img) => (img as HTMLImageElement).naturalWidth))
      .toBe(32);
    expect(await background.getAttribute('data-scene')).toBe('covered');

    await row('background_darkness').locator('input[type=range]').fill('40');
    await expect.poll(configText).toContain('background_darkness = 40');
    expect(await background.locator('.dim').evaluate((d) => getComputedStyle(d).opacity)).toBe(
      '0.4',
    );
    // The picture fades in once loaded.
    await expect.poll(() => shown.evaluate((img) => getComputedStyle(img).opacity)).toBe('1');
    if (shots) await page.screenshot({ path: join(shots, 'settings-background-picture.png') });

    await page.locator('[data-test=remove-background]').click();
    await expect.poll(() => shown.count()).toBe(0);
    await expect.poll(() => background.getAttribute('data-scene')).toBe('still');
    expect(configText()).not.toContain('background_image =');
  });
});

/** A plain PNG picture of one colour. */
function png(width: number, height: number, rgb: number[]): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (data: Buffer) => {
    let c = 0xffffffff;
    for (const byte of data) c = crcTable[(c ^ byte) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(kind, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, ...Array.from({ length: width }, () => rgb).flat()]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
