// The world map, the music player and the multiplayer dialog in Chromium against the launcher:
// a world written by the world builder's program, tones written into the music folder, and the
// multiplayer library absent.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ownRequest } from './launcher';
import {
  instanceToml,
  setStoreValue,
  settle,
  startWithGameServices,
  storeValue,
  type GameSetup,
} from './pages';

let setup: GameSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;
const shot = async (name: string) => {
  if (shots) await page.screenshot({ path: join(shots, `extras-${name}.png`) });
};

/** A WAV file of a sine tone: 16-bit mono at 22050 Hz. */
function tone(frequency: number, seconds: number): Buffer {
  const rate = 22050;
  const samples = Math.round(rate * seconds);
  const out = Buffer.alloc(44 + samples * 2);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36);
  out.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) {
    out.writeInt16LE(
      Math.round(Math.sin((2 * Math.PI * frequency * i) / rate) * 12000),
      44 + i * 2,
    );
  }
  return out;
}

function furnish(root: string): void {
  mkdirSync(join(root, 'music'), { recursive: true });
  writeFileSync(join(root, 'music', 'Low Tone.wav'), tone(220, 20));
  writeFileSync(join(root, 'music', 'High Tone.wav'), tone(880, 20));
  const instance = join(root, 'instances', 'vanilla');
  mkdirSync(join(instance, 'saves'), { recursive: true });
  writeFileSync(join(instance, 'instance.toml'), instanceToml('Vanilla', '1.21.1'));
  const world = join(instance, 'saves', 'Built');
  const program = process.env.BRASK_MAKE_WORLD;
  if (!program) throw new Error('BRASK_MAKE_WORLD names the world builder program');
  execFileSync(program, [world]);
}

beforeAll(async () => {
  setup = await startWithGameServices(furnish);
  page = setup.page;
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

describe('world map', () => {
  it('shows the tiles of the selected world and the block under the pointer', async () => {
    await page.locator('[data-tile=saves]').click();
    const row = page.locator('[data-test=save-row][data-folder=Built]');
    await row.locator('.save-text').click();
    const map = row.locator('[data-test=world-map]');
    await expect.poll(async () => Number(await map.getAttribute('data-loaded'))).toBeGreaterThan(0);
    // Three wheel steps in at the middle, where the spawn point (0, 0) lies, and it stays there.
    const box = (await map.locator('canvas').boundingBox())!;
    const middle = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(middle.x, middle.y);
    const view = () => map.getAttribute('data-view').then((text) => text!.split(' ').map(Number));
    const [first] = await view();
    for (let i = 0; i < 3; i += 1) await page.mouse.wheel(0, -300);
    await expect.poll(async () => (await view())[0]).toBeCloseTo(first! * Math.exp(0.48 * 3), 3);
    await page.mouse.move(middle.x + 10, middle.y - 5);
    const [scale, offsetX, offsetY] = await view();
    const block = (x: number, offset: number) => Math.floor((x - offset) / scale!);
    const expected = ` x: ${block(box.width / 2 + 10, offsetX!)}, z: ${block(box.height / 2 - 5, offsetY!)}`;
    const coords = map.locator('[data-test=cursor-coords]');
    await expect.poll(() => coords.evaluate((label) => label.textContent)).toBe(expected);
    // The middle of the canvas shows the pond.
    await settle(page);
    const pixel = await map
      .locator('canvas')
      .evaluate((canvas: HTMLCanvasElement) => [
        ...canvas.getContext('2d')!.getImageData(canvas.width / 2, canvas.height / 2, 1, 1).data,
      ]);
    expect(pixel[3]).toBe(255);
    expect(pixel[2]).toBeGreaterThan(pixel[0]!);
    await settle(page);
    await shot('world-map');
    await page.locator('[data-overlay=content-saves]').click({ position: { x: 4, y: 4 } });
  });
});

describe('music player', () => {
  it('lists the music folder, remembers the track it plays and goes back within 3 s', async () => {
    await setStoreValue(page, 'global_config', 'music.enabled', true);
    await page.locator('.title-bar [data-test=music]').click();
    await page.locator('[data-test=music-playlist]').click();
    const tracks = page.locator('[data-test=music-track]');
    await expect.poll(() => tracks.allInnerTexts()).toEqual(['High Tone', 'Low Tone']);
    await tracks.nth(1).click();
    await expect.poll(() => storeValue(page, 'music', 'isPlaying')).toBe(true);
    await expect.poll(() => storeValue(page, 'music', 'currentTime')).toBeGreaterThan(0);
    const remembered = await page.evaluate(() => localStorage.getItem('brask.music.lastTrack'));
    expect(JSON.parse(remembered!).path).toMatch(/Low Tone\.wav$/);
    expect(await page.locator('[data-test=music-title]').innerText()).toBe('Low Tone');
    await shot('music');
    await page.locator('[data-test=music-prev]').click();
    await expect.poll(() => storeValue(page, 'music', 'currentIndex')).toBe(0);
    await expect.poll(() => page.locator('[data-test=music-title]').innerText()).toBe('High Tone');
    await page.locator('[data-test=music-play]').click();
    await expect.poll(() => storeValue(page, 'music', 'isPlaying')).toBe(false);
    await page.locator('[data-test=music-panel]').click({ position: { x: 10, y: 10 } });
    await page.locator('[data-test=music-panel]').waitFor({ state: 'detached' });
  });

  it('lists files copied in while the window is open, and skips one it cannot play, saying so', async () => {
    const music = join(setup.launcher.home, '.brask', 'music');
    writeFileSync(join(music, 'Middle Tone.wav'), tone(440, 20));
    writeFileSync(join(music, 'Broken.wav'), 'RIFF, but no sound in it');
    await page.locator('.title-bar [data-test=music]').click();
    const tracks = page.locator('[data-test=music-track]');
    // The playlist stays open from before; the panel read the folder again as it opened.
    await expect
      .poll(() => tracks.allInnerTexts())
      .toEqual(['Broken', 'High Tone', 'Low Tone', 'Middle Tone']);
    // Added while the panel is open, it shows once the playlist is opened again.
    writeFileSync(join(music, 'Zeta Tone.wav'), tone(660, 20));
    await page.locator('[data-test=music-playlist]').click();
    await page.locator('[data-test=music-playlist]').click();
    await expect.poll(() => tracks.count()).toBe(5);

    await tracks.first().click();
    const notice = page.locator('[data-test=music-unplayable]');
    await expect.poll(() => notice.innerText()).toBe('"Broken" cannot be played and was skipped.');
    // The next track plays in its place; the broken one is marked, not selected.
    await expect.poll(() => page.locator('[data-test=music-title]').innerText()).toBe('High Tone');
    await expect.poll(() => storeValue(page, 'music', 'isPlaying')).toBe(true);
    expect(await tracks.first().getAttribute('class')).toContain('unplayable');
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    await expect
      .poll(() => notice.innerText())
      .toBe('„Broken“ kann nicht abgespielt werden und wurde übersprungen.');
    await settle(page);
    await shot('music-unplayable-de');
    await setStoreValue(page, 'global_config', 'language', 'ja_jp');
    await settle(page);
    await shot('music-unplayable-ja');
    await setStoreValue(page, 'global_config', 'language', 'en_us');
    await page.locator('[data-test=music-play]').click();
    await expect.poll(() => storeValue(page, 'music', 'isPlaying')).toBe(false);
    await page.locator('[data-test=music-panel]').click({ position: { x: 10, y: 10 } });
    await page.locator('[data-test=music-panel]').waitFor({ state: 'detached' });
  });
});

describe('multiplayer', () => {
  it('offers the library download without it, and joining only with a valid code', async () => {
    await page.locator('[data-test=multiplayer]').click();
    await page.locator('[data-test=multiplayer-description]').waitFor();
    await page.getByText('Download the Brask Quorrel extension').waitFor();
    await settle(page);
    await shot('multiplayer-download');
    // The manager as it shows once the library is there; the session stays "waiting".
    await setStoreValue(
      page,
      'dialog',
      'multiplayerExtension.currentComponent',
      'multiplayerManager',
    );
    const manager = page.locator('[data-test=multiplayer-manager]');
    await manager.waitFor();
    await page.locator('[data-test=join-room]').click();
    await expect.poll(() => manager.getAttribute('data-view')).toBe('guestCodeInput');
    const input = page.locator('input[data-test=room-code-input]');
    const join = page.locator('[data-test=join]');
    await input.fill('U/1000-0000-0000-0000');
    expect(await join.isDisabled()).toBe(true);
    await input.fill(' U/BBBB-AAAA-KKKK-AAAA');
    expect(await join.isDisabled()).toBe(true);
    await input.fill('U/BBBB-AAAA-KKKK-AAAA');
    expect(await join.isEnabled()).toBe(true);
    await settle(page);
    await shot('multiplayer-join');
    await page.locator('[data-test=back]').click();
    await expect.poll(() => manager.getAttribute('data-view')).toBe('waiting');

    // The session's events drive the views: scanning, then the room with its code.
    const emit = (type: number, payload: unknown) =>
      ownRequest(
        setup.launcher,
        'POST',
        '/test/emit',
        JSON.stringify({ event: 'brask-quorrel://event', payload: { sequence: 1, type, payload } }),
      );
    await emit(0, { state: 1 });
    await expect.poll(() => manager.getAttribute('data-view')).toBe('hostScan');
    expect(await page.locator('[data-test=countdown]').innerText()).toMatch(/^(60|59)s$/);
    await emit(3, { room: 'U/7000-0000-0000-0000' });
    await emit(0, { state: 3 });
    await expect.poll(() => manager.getAttribute('data-view')).toBe('hostReady');
    expect(await page.locator('[data-test=room-code]').innerText()).toBe('U/7000-0000-0000-0000');
    await settle(page);
    await shot('multiplayer-room');
    await page.locator('[data-test=hide]').click();
    await manager.waitFor({ state: 'detached' });
    expect(await storeValue(page, 'multiplayer', 'roomCode')).toBe('U/7000-0000-0000-0000');
  });
});
