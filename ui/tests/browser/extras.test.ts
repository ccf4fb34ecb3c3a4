// The world map, the music player and the multiplayer dialog in Chromium against the launcher:
// a world written by the world builder's program, tones written into the music folder, and the
// multiplayer library absent.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { instanceToml, settle, startWithGameServices, type GameSetup } from './pages';

let setup: GameSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;
const shot = async (name: string) => {
  if (shots) await page.screenshot({ path: join(shots, `extras-${name}.png`) });
};

function furnish(root: string): void {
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
