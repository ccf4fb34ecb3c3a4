// The command palette's Modrinth search in Chromium against the launcher and the fake catalogue
// mirror: the results of the text typed, and Enter opening the project's detail view.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { settle, startWithService, useEnglish, type ServiceSetup } from './pages';

let setup: ServiceSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

const project = (id: string, title: string, loaders: string[]) => ({
  project_id: id,
  title,
  description: `${title} for the palette`,
  members: ['maker'],
  loaders,
  game_versions: ['1.20.1'],
  content: `the jar of ${id}`,
});

beforeAll(async () => {
  setup = await startWithService({
    variable: 'BRASK_FAKE_CATALOGUE',
    args: (home) => ['--seed', join(home, 'seed.json'), '--endpoints-into', join(home, '.brask')],
    prepare: (home) =>
      writeFileSync(
        join(home, 'seed.json'),
        JSON.stringify({
          modrinth: [
            project('fastlight', 'Fast Light', ['fabric', 'quilt']),
            project('fastsky', 'Fast Sky', ['forge']),
            project('other', 'Something Else', ['fabric']),
          ],
        }),
      ),
  });
  ({ page } = setup);
  await page.locator('.game-view').waitFor({ timeout: 30_000 });
  await useEnglish(page);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

describe('the palette search', () => {
  it('lists the Modrinth projects found and opens the one chosen', async () => {
    await page.keyboard.press('Control+/');
    const input = page.locator('[data-test=palette-input]');
    await input.waitFor();
    await page.keyboard.type('modrinth');
    await page.keyboard.press('Enter');
    await expect.poll(() => input.getAttribute('placeholder')).toBe('Search projects on Modrinth…');
    await page.keyboard.type('fast');
    const rows = page.locator('[data-test=command-palette] .row');
    const keys = () => rows.evaluateAll((all) => all.map((row) => row.getAttribute('data-key')));
    // In the order of the answer, which is the catalogue's.
    await expect
      .poll(async () => [...(await keys())].sort())
      .toEqual(['modrinth-fastlight', 'modrinth-fastsky']);
    expect(await page.locator('[data-test=command-palette]').innerText()).toContain('Fast Light');
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'palette-modrinth.png') });
    if ((await keys())[0] !== 'modrinth-fastsky') await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.locator('[data-test=command-palette]').waitFor({ state: 'detached' });
    const details = page.locator('[data-test=catalogue-details][data-platform=modrinth]');
    await details.waitFor();
    await expect.poll(() => details.innerText()).toContain('Fast Sky');
  });
});
