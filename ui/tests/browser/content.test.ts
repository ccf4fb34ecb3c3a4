// The content overlays and the catalogues in Chromium against the launcher: an instance's worlds,
// mods, resource packs and screenshots as the launcher reads them from its folder, and the
// catalogue mirror faked on 127.0.0.1 with 25 Modrinth projects, one of them hostile.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  eventually,
  ownRequest,
  startLauncher,
  startService,
  type Browser,
  type Launcher,
  type Service,
} from './launcher';
import {
  instanceToml,
  levelDat,
  openGameView,
  setStoreValue,
  settle,
  useEnglish,
  zip,
} from './pages';

let launcher: Launcher;
let browser: Browser;
let page: Page;
const services: Service[] = [];
const shots = process.env.BRASK_SCREENSHOT_DIR;
const shot = async (name: string) => {
  if (shots) await page.screenshot({ path: join(shots, `content-${name}.png`) });
};

const instance = () => join(launcher.home, '.brask', 'instances', 'fabric');
const skin = (name: string) => join(import.meta.dirname, '../../src/assets/skins', `${name}.png`);

const fabricMod = (id: string, name: string, authors: string[]) =>
  zip({
    'fabric.mod.json': JSON.stringify({
      schemaVersion: 1,
      id,
      version: '1.2.3',
      name,
      description: `What ${name} does`,
      authors,
    }),
  });

/** One Fabric instance for 1.20.1 with two worlds, two mods, a pack and three screenshots. */
function furnish(home: string): void {
  const folder = (...parts: string[]) => {
    const path = join(home, '.brask', 'instances', 'fabric', ...parts);
    mkdirSync(path, { recursive: true });
    return path;
  };
  writeFileSync(
    join(folder(), 'instance.toml'),
    instanceToml('Fabric Pack', '1.20.1', { loader: ['Fabric', '0.16.0'] }),
  );
  const world = folder('saves', 'Alpha');
  writeFileSync(
    join(world, 'level.dat'),
    levelDat('Alpha World', 0, Date.now(), { cheats: true, spawn: [100, 64, -200] }),
  );
  copyFileSync(skin('wide-kai'), join(world, 'icon.png'));
  writeFileSync(join(folder('saves', 'Beta'), 'level.dat'), levelDat('Beta World', 1));
  writeFileSync(join(folder('mods'), 'alpha.jar'), fabricMod('alpha', 'Alpha Mod', ['a', 'b']));
  writeFileSync(join(folder('mods'), 'beta.jar.disabled'), fabricMod('beta', 'Beta Mod', ['c']));
  const pack = folder('resourcepacks', 'Soft Pack');
  writeFileSync(
    join(pack, 'pack.mcmeta'),
    JSON.stringify({ pack: { description: 'Softer blocks', min_format: [15], max_format: [15] } }),
  );
  for (const [i, name] of ['slim-noor', 'wide-zuri', 'slim-ari'].entries()) {
    copyFileSync(skin(name), join(folder('screenshots'), `2024-06-0${i + 1}_10.00.00.png`));
  }
}

// What a hostile readme tries: handlers, frames, a refresh, a form, a base address and script
// links. None of it may reach the page.
const hostileBody = [
  '# Hostile',
  '<img src="x" onerror="window.__hostile = 1">',
  '<iframe src="https://evil.example/"></iframe>',
  '<meta http-equiv="refresh" content="0;url=https://evil.example/">',
  '<form action="https://evil.example/"><input name="q"></form>',
  '<base href="https://evil.example/">',
  '<a href="javascript:window.__hostile=2">click</a> [also](javascript:window.__hostile=3)',
  '<details open ontoggle="window.__hostile = 4"><summary>s</summary></details>',
  '<a href="https://example.org/" onclick="window.__hostile = 5">safe link</a>',
].join('\n\n');

// The mod jar of each catalogue project, by its id ("p00" to "p23").
const projectJar = (id: string) => fabricMod(id, `Project ${Number(id.slice(1))}`, ['maker']);

function catalogueSeed(): unknown {
  const projects = Array.from({ length: 24 }, (_, i) => {
    const id = `p${String(i).padStart(2, '0')}`;
    return {
      project_id: id,
      title: `Project ${i}`,
      description: `The project number ${i}`,
      team: `team-${id}`,
      members: [`maker${i}`],
      loaders: ['fabric'],
      game_versions: ['1.20.1'],
      content_base64: projectJar(id).toString('base64'),
    };
  });
  return {
    modrinth: [
      ...projects,
      { project_id: 'hostile', title: 'Hostile', description: 'x', loaders: ['fabric'] },
    ],
    // A mod whose only file is for another game version and loader than the instance's.
    curseforge: [
      {
        mod_id: 501,
        name: 'Old Forge Mod',
        summary: 'For 1.12.2 only',
        game_versions: ['1.12.2', 'Forge'],
      },
    ],
    replies: [
      {
        path: '/mirror/modrinth/v2/project/hostile',
        json: { id: 'hostile', slug: 'hostile', title: 'Hostile', body: hostileBody },
      },
    ],
  };
}

beforeAll(async () => {
  launcher = await startLauncher({
    prepare: async (home) => {
      const root = join(home, '.brask');
      const scratch = join(home, 'scratch');
      mkdirSync(join(scratch, 'game'), { recursive: true });
      mkdirSync(join(scratch, 'catalogue'), { recursive: true });
      writeFileSync(join(scratch, 'seed.json'), JSON.stringify(catalogueSeed()));
      // Both fake services write their endpoints; the launcher reads them from one file.
      services.push(
        await startService('BRASK_FAKE_GAME_SERVICES', ['--endpoints-into', join(scratch, 'game')]),
        await startService('BRASK_FAKE_CATALOGUE', [
          '--seed',
          join(scratch, 'seed.json'),
          '--endpoints-into',
          join(scratch, 'catalogue'),
        ]),
      );
      const endpoints = (kind: string) =>
        JSON.parse(readFileSync(join(scratch, kind, 'endpoints.json'), 'utf8'));
      mkdirSync(root, { recursive: true });
      writeFileSync(
        join(root, 'endpoints.json'),
        JSON.stringify({ ...endpoints('game'), ...endpoints('catalogue') }),
      );
      furnish(home);
    },
  });
  browser = await openGameView(launcher);
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
  for (const service of services) await service.stop();
});

const tileCount = (tile: string) =>
  page.locator(`[data-tile=${tile}] [data-test=tile-count]`).innerText();
const overlay = (key: string) => page.locator(`[data-overlay=${key}]`);
async function closeOverlay(key: string): Promise<void> {
  await overlay(key).click({ position: { x: 4, y: 4 } });
  await overlay(key).waitFor({ state: 'detached' });
}

describe('local content', () => {
  it('counts what the instance holds', async () => {
    await eventually(async () => ((await tileCount('screenshots')) === '3' ? true : undefined));
    expect(await tileCount('saves')).toBe('2');
    expect(await tileCount('mods')).toBe('2');
    expect(await tileCount('resourcepacks')).toBe('1');
  });

  it('shows worlds with their badges and asks before deleting one', async () => {
    await page.locator('[data-tile=saves]').click();
    const alpha = page.locator('[data-test=save-row][data-folder=Alpha]');
    const beta = page.locator('[data-test=save-row][data-folder=Beta]');
    await alpha.waitFor();
    await alpha.locator('img[src^="data:image/png"]').waitFor();
    expect(await alpha.locator('[data-test=game-type]').innerText()).toBe('Survival');
    expect(await alpha.locator('[data-test=cheats]').count()).toBe(1);
    expect(await alpha.locator('[data-test=last-played]').innerText()).toMatch(/^Last played: /);
    expect(await beta.locator('[data-test=game-type]').innerText()).toBe('Creative');
    expect(await beta.locator('[data-test=cheats]').count()).toBe(0);
    expect(await beta.locator('[data-test=last-played]').count()).toBe(0);
    // The selected world opens its map.
    await alpha.locator('.save-text').click();
    await alpha.locator('[data-test=world-map]').waitFor();
    await shot('saves');

    await beta.locator('[data-test=delete-save]').click();
    await page.getByText('Delete the world “Beta World”?').waitFor();
    await page.locator('[data-test=confirm-delete-save]').click();
    await beta.waitFor({ state: 'detached' });
    expect(existsSync(join(instance(), 'saves', 'Beta'))).toBe(false);
    expect(existsSync(join(instance(), 'saves', 'Alpha'))).toBe(true);
    await closeOverlay('content-saves');
  });

  it('lists mods with their authors, loader and switched-off state, and packs with formats', async () => {
    await page.locator('[data-tile=mods]').click();
    const rows = page.locator('[data-test=local-mod]');
    await rows.nth(1).waitFor();
    const texts = await rows.allInnerTexts();
    const alpha = texts.find((text) => text.includes('Alpha Mod'))!;
    expect(alpha).toContain('by a,b');
    expect(alpha).toContain('Fabric');
    expect(alpha).toContain('1.2.3');
    expect(texts.find((text) => text.includes('Beta Mod'))).toContain('[Disabled] Beta Mod');
    expect(await page.locator('[data-test=local-mod].disabled').count()).toBe(1);
    await shot('mods');
    await closeOverlay('content-mods');

    await page.locator('[data-tile=resourcepacks]').click();
    const pack = page.locator('[data-test=local-resourcepack]');
    await pack.waitFor();
    expect(await pack.innerText()).toContain('Softer blocks');
    expect(await pack.locator('[data-test=pack-format]').innerText()).toBe('15');
    await closeOverlay('content-resourcepacks');
  });

  it('steps through screenshots with the buttons and the arrow keys, and closes on Escape', async () => {
    await page.locator('[data-tile=screenshots]').click();
    const shown = () => page.locator('[data-test=screenshot]').getAttribute('src');
    const current = () => page.locator('[data-test=thumbnail].current').getAttribute('src');
    await page.locator('[data-test=thumbnail]').nth(2).waitFor();
    const first = await shown();
    expect(first).toContain('2024-06-01');
    expect(await page.locator('[data-test=previous-screenshot]').isDisabled()).toBe(true);
    await page.locator('[data-test=next-screenshot]').click();
    expect(await shown()).toContain('2024-06-02');
    await page.keyboard.press('ArrowRight');
    expect(await shown()).toContain('2024-06-03');
    expect(await current()).toBe(await shown());
    expect(await page.locator('[data-test=next-screenshot]').isDisabled()).toBe(true);
    await page.keyboard.press('ArrowRight');
    expect(await shown()).toContain('2024-06-03');
    await page.keyboard.press('ArrowLeft');
    expect(await shown()).toContain('2024-06-02');
    await settle(page);
    await shot('screenshots');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await overlay('content-screenshots').waitFor({ state: 'detached' });
    // Closed once: the game view takes the keys again.
    expect(await page.locator('[data-test=content-screenshots]').count()).toBe(0);
  });
});

describe('the catalogues', () => {
  it('searches Modrinth for the instance, keeps a favourite and downloads a mod', async () => {
    await page.locator('[data-tile=mods]').click();
    await page.locator('[data-source=modrinth]').click();
    const rows = page.locator('[data-test=catalogue-row]');
    await rows.nth(19).waitFor();
    expect(await rows.count()).toBe(20);
    // The instance's loader and game version are chosen; in this short window the filters start
    // folded behind their button, which counts them.
    const filters = page.locator('[data-test=filters-toggle]');
    expect(await filters.getAttribute('aria-expanded')).toBe('false');
    expect(await filters.innerText()).toMatch(/2$/);
    await filters.click();
    expect(await page.locator('[data-row=loader] .chip.selected').allInnerTexts()).toEqual([
      'Fabric',
    ]);
    await page.locator('[data-row=version] .chip.selected[data-value="1.20.1"]').waitFor();
    expect(await page.locator('[data-test=pagination] [data-page]').allInnerTexts()).toEqual([
      '1',
      '2',
    ]);
    // The fake lists its projects in the order of their files' digests.
    const first = (await rows.first().getAttribute('data-id'))!;
    expect(await rows.first().innerText()).toContain(`by maker${Number(first.slice(1))}`);

    await rows.first().locator('[data-test=favorite]').click();
    const favorites = join(launcher.home, '.brask', 'favorites.json');
    await eventually(() => (existsSync(favorites) ? true : undefined));
    expect(JSON.parse(readFileSync(favorites, 'utf8'))).toEqual([
      { platform: 'modrinth', content_type: 'mod', project_id: first },
    ]);
    await settle(page);
    await shot('modrinth');

    const second = (await rows.nth(1).getAttribute('data-id'))!;
    await rows.nth(1).click();
    const details = page.locator('[data-test=catalogue-details]');
    await details.locator('[data-test=download]').waitFor();
    await details.locator('[data-test=download]').click();
    const jar = join(instance(), 'mods', `${second}.jar`);
    await eventually(() => (existsSync(jar) ? true : undefined));
    expect(readFileSync(jar).equals(projectJar(second))).toBe(true);
    await details.locator('[data-test=remove]').waitFor();
    await closeOverlay('detail-modrinth-mod');
  });

  it('shows a hostile readme without anything that could run', async () => {
    await page.locator('[data-test=catalogue-query]').fill('Hostile');
    await page.locator('[data-test=catalogue-query]').press('Enter');
    await page.locator('[data-test=catalogue-row][data-id=hostile]').click();
    const readme = page.locator('[data-test=readme]');
    await readme.locator('h1').waitFor();
    const found = await readme.evaluate((root) => ({
      handlers: [...root.querySelectorAll('*')].flatMap((e) =>
        [...e.attributes].map((a) => a.name).filter((name) => name.startsWith('on')),
      ),
      active: root.querySelectorAll('iframe, meta, form, input, base, script').length,
      links: [...root.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      notes: root.querySelectorAll('.brask-unsafe-content').length,
    }));
    expect(found).toEqual({
      handlers: [],
      active: 0,
      links: [null, null, 'https://example.org/'],
      notes: 4,
    });
    await readme.getByText('click').click();
    await readme.locator('summary').click();
    expect(await page.evaluate(() => (window as { __hostile?: number }).__hostile)).toBe(undefined);
    expect(
      await page.evaluate(() => document.querySelectorAll('base, meta[http-equiv]').length),
    ).toBe(0);
    await settle(page);
    await shot('hostile');
    // A link in the readme goes to the system's browser; the page stays.
    await readme.getByText('safe link').click();
    const opened = await eventually(async () => {
      const list = JSON.parse((await ownRequest(launcher, 'GET', '/test/opened')).body);
      return list.length ? list : undefined;
    });
    expect(JSON.stringify(opened)).toContain('https://example.org/');
    expect(page.url()).toContain(launcher.base);
  });

  it('leaves a detail view for its list by Escape or back, and gives the results the height', async () => {
    await page.locator('[data-test=catalogue-details]').waitFor();
    await page.keyboard.press('Escape');
    await overlay('detail-modrinth-mod').waitFor({ state: 'detached' });
    await overlay('content-mods').waitFor();

    await page.locator('[data-test=catalogue-query]').fill('');
    await page.locator('[data-test=catalogue-query]').press('Enter');
    const rows = page.locator('[data-test=catalogue-row]');
    await rows.nth(19).waitFor();
    // In this short window most of the list's height shows results once the filters are folded
    // (the first search unfolded them).
    const filters = page.locator('[data-test=filters-toggle]');
    if ((await filters.getAttribute('aria-expanded')) === 'true') await filters.click();
    await settle(page);
    const shown = await overlay('content-mods').evaluate((root) => {
      const body = root.querySelector('.frame-body')!.getBoundingClientRect();
      let visible = 0;
      for (const row of root.querySelectorAll('[data-test=catalogue-row]')) {
        const box = row.getBoundingClientRect();
        visible += Math.max(0, Math.min(box.bottom, body.bottom) - Math.max(box.top, body.top));
      }
      return visible / body.height;
    });
    expect(shown).toBeGreaterThan(0.6);
    await shot('catalogue-short-window');

    await rows.first().click();
    await page.locator('[data-test=catalogue-details]').waitFor();
    await page.locator('[data-test=overlay-back]').click();
    await overlay('detail-modrinth-mod').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await overlay('content-mods').waitFor({ state: 'detached' });
  });

  it("names the instance's own files tab in the player's language", async () => {
    await page.locator('[data-tile=mods]').click();
    const tab = page.locator('[data-source=local]');
    for (const [language, name] of [
      ['en_us', 'Files of this instance'],
      ['de_de', 'Dateien dieser Instanz'],
      ['ja_jp', 'このインスタンスのファイル'],
    ] as const) {
      await setStoreValue(page, 'global_config', 'language', language);
      await expect.poll(() => tab.getAttribute('title')).toBe(name);
      expect(await tab.getAttribute('aria-label')).toBe(name);
    }
    await useEnglish(page);
    await page.keyboard.press('Escape');
    await overlay('content-mods').waitFor({ state: 'detached' });
  });

  it('says in German that no CurseForge file fits the instance, with the launcher text under Details', async () => {
    await page.locator('[data-tile=mods]').click();
    await page.locator('[data-source=curseforge]').click();
    await page.locator('[data-test=catalogue-row][data-id="501"]').click();
    const details = page.locator('[data-test=catalogue-details]');
    await details.locator('[data-test=download]').click();
    const failed = details.locator('[data-test=request-failed]');
    await failed.waitFor();
    await setStoreValue(page, 'global_config', 'language', 'de_de');
    await expect.poll(() => failed.innerText()).toContain('Keine Datei passt zu dieser Instanz');
    expect(await failed.getAttribute('data-reason')).toBe('noFile');
    expect(await failed.innerText()).not.toContain('No compatible');
    expect(await failed.locator('[data-test=retry]').count()).toBe(0);
    expect(await failed.locator('[data-test=request-failed-details]').textContent()).toBe(
      'No compatible CurseForge file found for mod 501',
    );
    await settle(page);
    await shot('no-file-de');
    await setStoreValue(page, 'global_config', 'language', 'ja_jp');
    await settle(page);
    await shot('no-file-ja');
    await useEnglish(page);
    await page.keyboard.press('Escape');
    await overlay('detail-curseforge-mod').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await overlay('content-mods').waitFor({ state: 'detached' });
  });
});
