// CurseForge in the page, in Chromium against the launcher and the fake catalogue mirror: a
// search for a mod, its detail view with the catalogue's description, and the download of the
// file that fits the instance into its mods folder, shown installed. The catalogue knows one mod
// with a file for another game version and loader beside the fitting one.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { eventually } from './launcher';
import {
  instanceToml,
  settle,
  startWithService,
  useEnglish,
  zip,
  type ServiceSetup,
} from './pages';

let setup: ServiceSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

interface SeedFile {
  mod_id: number;
  display_name: string;
}
const seed = JSON.parse(
  readFileSync(join(import.meta.dirname, 'fixtures', 'curseforge.json'), 'utf8'),
);

/** The jar the catalogue serves for a file: a Fabric mod named after the file. */
const jarOf = (file: SeedFile) =>
  zip({
    'fabric.mod.json': JSON.stringify({
      schemaVersion: 1,
      id: `mod${file.mod_id}`,
      version: '1.0.0',
      name: file.display_name,
    }),
  });
const files: SeedFile[] = seed.curseforge;
const fitting = files.find((file) => file.display_name === 'lantern-glow-fabric-1.20.1.jar')!;

const mods = () => join(setup.launcher.home, '.brask', 'instances', 'fabric', 'mods');

beforeAll(async () => {
  setup = await startWithService({
    variable: 'BRASK_FAKE_CATALOGUE',
    args: (home) => ['--seed', join(home, 'seed.json'), '--endpoints-into', join(home, '.brask')],
    prepare: (home) => {
      const content = files.map((file) => ({
        ...file,
        content_base64: jarOf(file).toString('base64'),
      }));
      writeFileSync(join(home, 'seed.json'), JSON.stringify({ ...seed, curseforge: content }));
      const instance = join(home, '.brask', 'instances', 'fabric');
      mkdirSync(instance, { recursive: true });
      writeFileSync(
        join(instance, 'instance.toml'),
        instanceToml('Fabric Pack', '1.20.1', { loader: ['Fabric', '0.16.0'] }),
      );
    },
  });
  ({ page } = setup);
  await page.locator('.game-view').waitFor({ timeout: 30_000 });
  await useEnglish(page);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

describe('CurseForge in the page', () => {
  it('finds a mod, shows its description and downloads the file that fits the instance', async () => {
    await page.locator('[data-tile=mods]').click();
    await page.locator('[data-source=curseforge]').click();
    const query = page.locator('[data-test=catalogue-query]');
    await query.fill('lantern');
    await query.press('Enter');
    const rows = page.locator('[data-test=catalogue-row]');
    const lantern = page.locator('[data-test=catalogue-row][data-id="7001"]');
    await lantern.waitFor();
    await expect.poll(() => rows.count()).toBe(1);
    expect(await lantern.innerText()).toContain('Lantern Glow');
    expect(await lantern.innerText()).toContain('Lanterns that light the night');
    if (shots) await page.screenshot({ path: join(shots, 'curseforge-search.png') });

    await lantern.click();
    const details = page.locator('[data-test=catalogue-details][data-platform=curseforge]');
    await details.locator('.details-title').waitFor();
    expect(await details.locator('.details-title').innerText()).toBe('Lantern Glow');
    expect(await details.locator('.details-description').innerText()).toBe(
      'Lanterns that light the night',
    );
    const readme = details.locator('[data-test=readme]');
    await readme.locator('h2').waitFor();
    expect(await readme.locator('h2').innerText()).toBe('Lantern Glow');
    expect(await readme.locator('strong').innerText()).toBe('glows');
    expect(await readme.locator('li').allInnerTexts()).toEqual(['Fabric', '1.20.1']);
    expect(existsSync(mods()) ? readdirSync(mods()) : []).toEqual([]);

    await details.locator('[data-test=download]').click();
    await details.locator('[data-test=remove]').waitFor();
    expect(readdirSync(mods())).toEqual([fitting.display_name]);
    expect(readFileSync(join(mods(), fitting.display_name)).equals(jarOf(fitting))).toBe(true);
    // The file is known by its fingerprint: the catalogue's name of it stands as its version.
    await expect
      .poll(() => details.locator('.installed').innerText())
      .toBe(`Installed: ${fitting.display_name}`);
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'curseforge-installed.png') });

    // The instance's own list shows the downloaded mod.
    await page.keyboard.press('Escape');
    await page.locator('[data-overlay=detail-curseforge-mod]').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('[data-overlay=content-mods]').waitFor({ state: 'detached' });
    await page.locator('[data-tile=mods]').click();
    const local = page.locator('[data-test=local-mod]');
    await eventually(async () => ((await local.count()) === 1 ? true : undefined));
    expect(await local.innerText()).toContain(fitting.display_name);
  });
});
