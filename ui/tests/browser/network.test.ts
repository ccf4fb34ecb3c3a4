// The online screens in Chromium against the launcher while their services are unreachable and
// after they come back: each service sits behind a port of its own that the test closes and opens
// again. Also files copied into an instance while the page is open, the game's formatting codes,
// the offline name warnings and the instance a creation selects.
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  movedEndpoints,
  startGate,
  startLauncher,
  startService,
  type Browser,
  type Gate,
  type Launcher,
  type Service,
} from './launcher';
import {
  instanceToml,
  levelDat,
  openGameView,
  setStoreValue,
  settle,
  storeValue,
  useEnglish,
  zip,
} from './pages';

let launcher: Launcher;
let browser: Browser;
let page: Page;
const services: Service[] = [];
let library: Server;
const gates: Record<'game' | 'catalogue' | 'microsoft' | 'auth' | 'library', Gate> = {} as never;
let authRoot = '';

const shots = process.env.BRASK_SCREENSHOT_DIR;
/** The screen in English and in Japanese, whose texts are the longest of the CJK tables. */
async function shot(name: string): Promise<void> {
  if (!shots) return;
  await settle(page);
  await page.screenshot({ path: join(shots, `network-${name}-en.png`) });
  await setStoreValue(page, 'global_config', 'language', 'ja_jp');
  await settle(page);
  await page.screenshot({ path: join(shots, `network-${name}-ja.png`) });
  await useEnglish(page);
}

const instance = (...parts: string[]) =>
  join(launcher.home, '.brask', 'instances', 'alpha', ...parts);
const skin = (name: string) => join(import.meta.dirname, '../../src/assets/skins', `${name}.png`);

const fabricMod = (id: string, name: string) =>
  zip({
    'fabric.mod.json': JSON.stringify({
      schemaVersion: 1,
      id,
      version: '1.0.0',
      name,
      description: `§cRed§r ${name}`,
    }),
  });

/** The room library the download fetches, served by its name from any folder. */
function serveLibrary(): Promise<Server> {
  const file = process.env.BRASK_QUORREL_STANDIN;
  if (!file) throw new Error('BRASK_QUORREL_STANDIN names the room library to serve');
  const bytes = readFileSync(file);
  const server = createServer((request, response) => {
    if (request.url?.endsWith('/brask_quorrel_x86_64-pc-windows-msvc.dll')) {
      response.writeHead(200, { 'Content-Length': bytes.length });
      response.end(bytes);
    } else {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

beforeAll(async () => {
  library = await serveLibrary();
  launcher = await startLauncher({
    prepare: async (home) => {
      const root = join(home, '.brask');
      const scratch = join(home, 'scratch');
      for (const kind of ['game', 'catalogue', 'microsoft'])
        mkdirSync(join(scratch, kind), { recursive: true });
      writeFileSync(
        join(scratch, 'seed.json'),
        JSON.stringify({
          modrinth: [
            {
              project_id: 'p00',
              title: 'Project Zero',
              description: 'The first project',
              loaders: ['fabric'],
              game_versions: ['1.20.1'],
              content_base64: fabricMod('p00', 'Project Zero').toString('base64'),
            },
          ],
        }),
      );
      const started = {
        game: await startService('BRASK_FAKE_GAME_SERVICES', [
          '--endpoints-into',
          join(scratch, 'game'),
        ]),
        catalogue: await startService('BRASK_FAKE_CATALOGUE', [
          '--seed',
          join(scratch, 'seed.json'),
          '--endpoints-into',
          join(scratch, 'catalogue'),
        ]),
        microsoft: await startService('BRASK_FAKE_MICROSOFT', [
          '--endpoints-into',
          join(scratch, 'microsoft'),
          '--approve-when',
          join(scratch, 'never'),
        ]),
        auth: await startService('BRASK_FAKE_AUTH_SERVER', ['--profiles', '1', '--select']),
      };
      services.push(...Object.values(started));
      for (const [name, service] of Object.entries(started)) {
        gates[name as keyof typeof started] = await startGate(service.url);
      }
      gates.library = await startGate(
        `http://127.0.0.1:${(library.address() as { port: number }).port}`,
      );
      authRoot =
        gates.auth.origin + started.auth.url.slice(new URL(started.auth.url).origin.length);
      const endpoints = (kind: keyof typeof started) =>
        movedEndpoints(
          JSON.parse(readFileSync(join(scratch, kind, 'endpoints.json'), 'utf8')),
          started[kind].url,
          gates[kind].origin,
        );
      mkdirSync(root, { recursive: true });
      writeFileSync(
        join(root, 'endpoints.json'),
        JSON.stringify({
          ...endpoints('game'),
          ...endpoints('catalogue'),
          ...endpoints('microsoft'),
          quorrel_downloads: gates.library.origin,
          release_downloads: gates.library.origin,
        }),
      );
      const folder = (...parts: string[]) => {
        const path = join(root, 'instances', 'alpha', ...parts);
        mkdirSync(path, { recursive: true });
        return path;
      };
      writeFileSync(
        join(folder(), 'instance.toml'),
        instanceToml('Alpha', '1.20.1', { loader: ['Fabric', '0.16.0'] }),
      );
      writeFileSync(join(folder('mods'), 'first.jar'), fabricMod('first', 'First Mod'));
      const pack = folder('resourcepacks', 'Green Pack');
      writeFileSync(
        join(pack, 'pack.mcmeta'),
        JSON.stringify({ pack: { description: '§aA green §lwalk§r pack', pack_format: 15 } }),
      );
      writeFileSync(join(folder('saves', 'Gold'), 'level.dat'), levelDat('§6Gold §oWorld', 0));
      folder('screenshots');
    },
  });
  browser = await openGameView(launcher);
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  expect(await launcher?.stop()).toBe(0);
  for (const gate of Object.values(gates)) await gate.down();
  for (const service of services) await service.stop();
  await new Promise((resolve) => library?.close(resolve));
});

// The message comes from the refused connection at once; the page's own deadline is far longer.
const failedIn = (scope: Locator) => scope.locator('[data-test=request-failed]');
async function expectUnreachable(scope: Locator): Promise<Locator> {
  const failed = failedIn(scope);
  await failed.waitFor({ timeout: 10_000 });
  expect(await failed.getAttribute('data-reason')).toBe('offline');
  expect(await failed.innerText()).toContain("Can't reach the service");
  expect(await failed.locator('[data-test=retry]').isVisible()).toBe(true);
  // The transport's text waits under the details line.
  const details = failed.locator('[data-test=request-failed-details]');
  expect(await details.isVisible()).toBe(false);
  expect(await details.textContent()).toMatch(/127\.0\.0\.1/);
  await failed.locator('summary').click();
  expect(await details.isVisible()).toBe(true);
  return failed;
}
const dialog = () => page.locator('[role=dialog]');
const overlay = (key: string) => page.locator(`[data-overlay=${key}]`);
async function closeOverlay(key: string): Promise<void> {
  await overlay(key).click({ position: { x: 4, y: 4 } });
  await overlay(key).waitFor({ state: 'detached' });
}
const openAccountDialog = (kind: string) =>
  setStoreValue(page, 'dialog', 'accountAdd.visible', true).then(() =>
    dialog().locator(`[data-kind=${kind}]`).click(),
  );
const closeDialogs = async () => {
  for (const name of ['accountAdd', 'multiplayerExtension', 'createInstance'])
    await setStoreValue(page, 'dialog', `${name}.visible`, false);
  await settle(page);
};

describe('with the services unreachable', () => {
  it('the new instance dialog says so for the versions and the loaders, and creates once back', async () => {
    await page.locator('[data-test=new-instance]').click();
    const create = page.locator('[data-test=create-instance]');
    const failed = await expectUnreachable(create);
    await shot('versions');
    await gates.game.up();
    await failed.locator('[data-test=retry]').click();
    await page.locator('[data-value="1.20.1"]').waitFor();
    // The loader lists of the chosen version fail on their own.
    await gates.game.down();
    await page.locator('[data-value="1.20.1"]').click();
    const loaders = await expectUnreachable(create);
    // Below the fields of the small window, it comes into sight by itself.
    await expect
      .poll(() =>
        loaders.locator('[data-test=retry]').evaluate((element) => {
          const shown = element.closest('.settings-body')!.getBoundingClientRect();
          const own = element.getBoundingClientRect();
          // A pixel's fraction either way: the dialog may still be growing in.
          return own.top >= shown.top - 1 && own.bottom <= shown.bottom + 1;
        }),
      )
      .toBe(true);
    await shot('loaders');
    await gates.game.up();
    await loaders.locator('[data-test=retry]').click();
    await page.locator('[data-test=loader-type] [data-value=Fabric]:not(.unavailable)').waitFor();
    expect(await failedIn(create).count()).toBe(0);
    // A second instance, and the one just created is the one "Start game" would start.
    expect(await storeValue(page, 'instance', 'currentInstanceId')).toBe('alpha');
    await page.locator('[data-test=create-instance-confirm]').click();
    await create.waitFor({ state: 'detached' });
    await expect.poll(() => storeValue(page, 'instance', 'currentInstanceId')).toBe('1.20.1');
    await page.locator('.card[data-key="all:alpha"]').click();
  });

  it('the catalogue list and a detail view say so, and show the project once back', async () => {
    await page.locator('[data-tile=mods]').click();
    await page.locator('[data-source=modrinth]').click();
    const failed = await expectUnreachable(overlay('content-mods'));
    await shot('catalogue');
    await gates.catalogue.up();
    await failed.locator('[data-test=retry]').click();
    const row = page.locator('[data-test=catalogue-row][data-id=p00]');
    await row.waitFor();
    await gates.catalogue.down();
    await row.click();
    const details = page.locator('[data-test=catalogue-details]');
    const detailsFailed = await expectUnreachable(details);
    await shot('details');
    await gates.catalogue.up();
    await detailsFailed.locator('[data-test=retry]').click();
    await expect.poll(() => details.locator('.details-title').innerText()).toBe('Project Zero');
    await closeOverlay('detail-modrinth-mod');
    await closeOverlay('content-mods');
  });

  it('a catalogue download says so with a Retry, and downloads once back', async () => {
    await page.locator('[data-tile=mods]').click();
    await page.locator('[data-source=modrinth]').click();
    await page.locator('[data-test=catalogue-row][data-id=p00]').click();
    const details = page.locator('[data-test=catalogue-details]');
    await details.locator('[data-test=download]').waitFor();
    await gates.catalogue.down();
    await details.locator('[data-test=download]').click();
    const failed = await expectUnreachable(details);
    // The button is there again for another try, and so is the failure's own Retry.
    expect(await details.locator('[data-test=download]').isEnabled()).toBe(true);
    await shot('download');
    await gates.catalogue.up();
    await failed.locator('[data-test=retry]').click();
    const jar = instance('mods', 'p00.jar');
    await expect.poll(() => existsSync(jar), { timeout: 10_000 }).toBe(true);
    await expect.poll(() => failedIn(details).count()).toBe(0);
    await closeOverlay('detail-modrinth-mod');
    await closeOverlay('content-mods');
    // The instance's mods stay as the tests below expect them.
    rmSync(jar);
  });

  it('the room library download says so instead of a running bar, and finishes once back', async () => {
    await page.locator('[data-test=multiplayer]').click();
    await page.locator('[data-test=start-download]').click();
    const progress = page.locator('[data-test=multiplayer-progress]');
    const failed = failedIn(progress);
    await failed.waitFor({ timeout: 10_000 });
    // Every source failed: none of them could be reached.
    expect(await failed.getAttribute('data-reason')).toBe('offline');
    expect(await progress.locator('[data-test=download-text]').count()).toBe(0);
    await shot('library');
    await gates.library.up();
    await failed.locator('[data-test=retry]').click();
    await page.locator('[data-test=multiplayer-manager]').waitFor({ timeout: 10_000 });
    await closeDialogs();
  });

  it('an external sign-in says so, and signs in once the server is back', async () => {
    await openAccountDialog('yggdrasil');
    await page.locator('[data-test=yggdrasil-root]').fill(authRoot);
    await page.locator('[data-test=yggdrasil-username]').fill('player@example.org');
    await page.locator('[data-test=yggdrasil-password]').fill('secret');
    await page.locator('[data-test=yggdrasil-verify]').click();
    const failed = await expectUnreachable(dialog());
    await shot('external-sign-in');
    await gates.auth.up();
    await failed.locator('[data-test=retry]').click();
    await expect
      .poll(() => storeValue(page, 'accounts', 'yggdrasil').then((list) => (list as []).length))
      .toBe(1);
    await closeDialogs();
  });

  it('a Microsoft device sign-in says so, and shows its code once back', async () => {
    await openAccountDialog('microsoft');
    await page.locator('[data-test=use-device-code]').click();
    const failed = await expectUnreachable(dialog());
    await shot('microsoft-sign-in');
    await gates.microsoft.up();
    await failed.locator('[data-test=retry]').click();
    await expect.poll(() => page.locator('[data-test=device-code]').innerText()).not.toBe('');
    await dialog().locator('.device-view .dialog-actions button').click();
    await closeDialogs();
  });
});

describe('files copied into an instance while the page is open', () => {
  const tileCount = (tile: string) =>
    page.locator(`[data-tile=${tile}] [data-test=tile-count]`).innerText();

  it('appear in the Mods overlay when it opens', async () => {
    await page.locator('[data-tile=mods]').click();
    const mods = page.locator('[data-overlay=content-mods] [data-test=local-mod]');
    await expect.poll(() => mods.count()).toBe(1);
    await closeOverlay('content-mods');
    writeFileSync(instance('mods', 'second.jar'), fabricMod('second', 'Second Mod'));
    await page.locator('[data-tile=mods]').click();
    await expect.poll(() => mods.count()).toBe(2);
    await closeOverlay('content-mods');
  });

  it('count in the tiles when the window gets the focus back', async () => {
    await expect.poll(() => tileCount('screenshots')).toMatch(/^0/);
    copyFileSync(skin('wide-kai'), instance('screenshots', '2024-06-01_10.00.00.png'));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => tileCount('screenshots')).toMatch(/^1/);
  });
});

describe("the game's formatting codes", () => {
  it('colour and embolden a pack description and a world name, never shown raw', async () => {
    await page.locator('[data-tile=resourcepacks]').click();
    const description = page.locator('[data-test=pack-description]');
    await expect.poll(() => description.innerText()).toBe('A green walk pack');
    const styles = await description.locator('span').evaluateAll((spans) =>
      spans.map((span) => {
        const style = getComputedStyle(span);
        return [span.textContent, style.color, style.fontWeight];
      }),
    );
    expect(styles).toEqual([
      ['A green ', 'rgb(85, 255, 85)', expect.anything()],
      ['walk', 'rgb(85, 255, 85)', '700'],
      [' pack', expect.not.stringMatching(/^rgb\(85, 255, 85\)$/), expect.anything()],
    ]);
    await shot('formatting');
    await closeOverlay('content-resourcepacks');
    await page.locator('[data-tile=saves]').click();
    const world = page.locator('[data-test=level-name]');
    await expect.poll(() => world.innerText()).toBe('Gold World');
    expect(
      await world
        .locator('span', { hasText: 'World' })
        .evaluate((s) => getComputedStyle(s).fontStyle),
    ).toBe('italic');
    expect(await overlay('content-saves').innerText()).not.toContain('§');
    await closeOverlay('content-saves');
  });
});

describe('an offline player name', () => {
  const warnings = () =>
    page
      .locator('[data-test=offline-name-warning]')
      .evaluateAll((notes) => notes.map((note) => note.getAttribute('data-warning')));

  it('is warned about beside the field, never refused', async () => {
    await openAccountDialog('offline');
    const field = page.locator('[data-test=offline-name]');
    const cases: [string, string[]][] = [
      ['Steve', []],
      ['bad name!', ['characters']],
      [`${'x'.repeat(30)}../💀`, ['length', 'characters']],
      ['ab', ['length']],
    ];
    for (const [name, expected] of cases) {
      await field.fill(name);
      await expect.poll(warnings).toEqual(expected);
      expect(await page.locator('[data-test=offline-create]').isDisabled()).toBe(false);
    }
    await field.fill('Steve');
    await page.locator('[data-test=offline-create]').click();
    await expect.poll(() => storeValue(page, 'dialog', 'accountAdd.visible')).toBe(false);
    await openAccountDialog('offline');
    await field.fill('steve');
    await expect.poll(warnings).toEqual(['duplicate']);
    await shot('offline-name');
    await closeDialogs();
  });
});
