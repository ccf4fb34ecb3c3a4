// What the browser tests of the game and launch screens share: the launcher on the fake game
// services, the interface's stores as the page holds them, instance and world files written as
// the launcher and the game write them, and waiting for motion.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, gzipSync } from 'node:zlib';

import type { Page } from 'playwright-core';

import {
  openBrowser,
  startLauncher,
  startService,
  type Browser,
  type Launcher,
  type Service,
} from './launcher';

export interface GameSetup {
  launcher: Launcher;
  services: Service;
  browser: Browser;
  page: Page;
  stop(): Promise<number | null>;
}

/**
 * The launcher pointed at the fake game services, its data folder prepared first, and Chromium
 * on its game view in English.
 */
export async function startWithGameServices(
  prepare: (root: string) => void = () => {},
  serviceArgs: string[] = [],
): Promise<GameSetup> {
  let services: Service | undefined;
  const launcher = await startLauncher({
    prepare: async (home) => {
      const root = join(home, '.brask');
      mkdirSync(root, { recursive: true });
      prepare(root);
      services = await startService('BRASK_FAKE_GAME_SERVICES', [
        '--assets',
        '4',
        '--endpoints-into',
        root,
        ...serviceArgs,
      ]);
    },
  });
  const browser = await openGameView(launcher);
  const page = browser.page;
  return {
    launcher,
    services: services!,
    browser,
    page,
    async stop() {
      await browser.close();
      const code = await launcher.stop();
      await services!.stop();
      return code;
    },
  };
}

/** Chromium on the launcher's game view, dark and in English, its entrance over. */
export async function openGameView(launcher: Launcher): Promise<Browser> {
  const browser = await openBrowser();
  const page = browser.page;
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(launcher.url);
  await page.locator('.game-view').waitFor({ timeout: 30_000 });
  await useEnglish(page);
  await settle(page);
  return browser;
}

/** The value at a dotted path of one of the page's stores. */
export function storeValue(page: Page, store: string, path: string): Promise<unknown> {
  return page.evaluate(
    ([store, path]) => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      const root = app.config.globalProperties.$pinia._s.get(store);
      return JSON.parse(
        JSON.stringify(path.split('.').reduce((node: any, key) => node?.[key], root) ?? null),
      );
    },
    [store, path] as const,
  );
}

/** Sets the value at a dotted path of one of the page's stores. */
export function setStoreValue(page: Page, store: string, path: string, value: unknown) {
  return page.evaluate(
    ([store, path, value]) => {
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      const keys = path.split('.');
      const last = keys.pop()!;
      const root = app.config.globalProperties.$pinia._s.get(store);
      keys.reduce((node: any, key) => node[key], root)[last] = value;
    },
    [store, path, value] as const,
  );
}

/** Switches the interface to English, so that texts can be compared. */
export async function useEnglish(page: Page): Promise<void> {
  await setStoreValue(page, 'global_config', 'language', 'en_us');
  await page.waitForFunction(() =>
    document.querySelector('.title-bar input')?.getAttribute('placeholder')?.startsWith('Search'),
  );
}

let settles = 0;

/**
 * Lets entrance animations end before a measurement, a screenshot or a click on something that
 * moves in. Every animation with an end (the interface's own, CSS transitions and animations) is
 * taken to its last frame at once, as if it had played out, until none has been running for a
 * few frames in a row, so that one a change starts a frame later ends too. Looping ones never end
 * and are passed over. What the tests look at is the still page after the motion, which this
 * reaches without waiting out each animation's time (a screen's staggered entrance takes well
 * over a second).
 */
export async function settle(page: Page): Promise<void> {
  settles += 1;
  await page.waitForFunction(
    (key) => {
      const counts = ((
        window as unknown as { __braskStill?: Record<string, number> }
      ).__braskStill ??= {});
      let moving = false;
      for (const animation of document.getAnimations()) {
        if (animation.playState !== 'running' && !animation.pending) continue;
        if (animation.effect?.getComputedTiming().endTime === Infinity) continue;
        moving = true;
        try {
          animation.finish();
        } catch {
          // One that cannot be finished (stopped at a rate of 0) is waited for instead.
        }
      }
      counts[key] = moving ? 0 : (counts[key] ?? 0) + 1;
      return counts[key]! >= 3;
    },
    `settle-${settles}`,
    { polling: 'raf', timeout: 15_000 },
  );
}

/** An instance.toml as the launcher writes one. */
export function instanceToml(
  name: string,
  minecraft: string,
  options: { loader?: [string, string]; starred?: boolean } = {},
): string {
  const lines = [`name = ${JSON.stringify(name)}`];
  if (options.starred) lines.push('group = ["starred"]');
  lines.push('use_as_launcher_background = false', '', '[runtime]');
  lines.push(`minecraft = ${JSON.stringify(minecraft)}`);
  if (options.loader) {
    lines.push(`mod_loader_type = ${JSON.stringify(options.loader[0])}`);
    lines.push(`mod_loader_version = ${JSON.stringify(options.loader[1])}`);
  }
  lines.push('', '[launch_config]', 'enable_instance_specific_settings = false', '');
  return lines.join('\n');
}

/**
 * A level.dat holding a world's name, game mode and, when given, its last play time, whether it
 * allows commands and its spawn point (gzip-compressed NBT).
 */
export function levelDat(
  name: string,
  gameType: number,
  lastPlayed?: number,
  options: { cheats?: boolean; spawn?: [number, number, number] } = {},
): Buffer {
  const text = (value: string) => {
    const bytes = Buffer.from(value, 'utf8');
    const length = Buffer.alloc(2);
    length.writeUInt16BE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const tag = (type: number, key: string, payload: Buffer) =>
    Buffer.concat([Buffer.from([type]), text(key), payload]);
  const ints = (...values: number[]) => {
    const out = Buffer.alloc(4 * values.length);
    values.forEach((value, i) => out.writeInt32BE(value, 4 * i));
    return out;
  };
  const tags = [tag(8, 'LevelName', text(name)), tag(3, 'GameType', ints(gameType))];
  if (lastPlayed !== undefined) {
    const long = Buffer.alloc(8);
    long.writeBigInt64BE(BigInt(lastPlayed));
    tags.push(tag(4, 'LastPlayed', long));
  }
  if (options.cheats) tags.push(tag(1, 'allowCommands', Buffer.from([1])));
  if (options.spawn) {
    const pos = tag(11, 'pos', Buffer.concat([ints(3), ints(...options.spawn)]));
    tags.push(tag(10, 'spawn', Buffer.concat([pos, Buffer.from([0])])));
  }
  const data = Buffer.concat([...tags, Buffer.from([0])]);
  return gzipSync(
    Buffer.concat([tag(10, '', Buffer.concat([tag(10, 'Data', data), Buffer.from([0])]))]),
  );
}

export interface ServiceSetup {
  launcher: Launcher;
  page: Page;
  stop(): Promise<number | null>;
}

/**
 * The launcher beside one program of fake services (named by its environment variable, started
 * with the arguments given the temporary HOME, after `prepare`), and Chromium on its page.
 */
export async function startWithService(options: {
  variable: string;
  args: (home: string) => string[];
  prepare?: (home: string) => void;
  env?: (home: string) => NodeJS.ProcessEnv;
}): Promise<ServiceSetup> {
  let service: Service | undefined;
  const launcher = await startLauncher({
    prepare: async (home) => {
      mkdirSync(join(home, '.brask'), { recursive: true });
      options.prepare?.(home);
      service = await startService(options.variable, options.args(home));
    },
    env: options.env,
  });
  const browser = await openBrowser();
  const page = browser.page;
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(launcher.url);
  return {
    launcher,
    page,
    async stop() {
      await browser.close();
      const code = await launcher.stop();
      await service?.stop();
      return code;
    },
  };
}

/** A zip archive of stored (uncompressed) entries: enough for a mod jar. */
export function zip(entries: Record<string, string>): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [name, text] of Object.entries(entries)) {
    const data = Buffer.from(text);
    const fileName = Buffer.from(name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt32LE(crc32(data), 14);
    header.writeUInt32LE(data.length, 18);
    header.writeUInt32LE(data.length, 22);
    header.writeUInt16LE(fileName.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    header.copy(central, 16, 14, 26);
    central.writeUInt16LE(fileName.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(header, fileName, data);
    centrals.push(central, fileName);
    offset += header.length + fileName.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(centrals.length / 2, 8);
  end.writeUInt16LE(centrals.length / 2, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
