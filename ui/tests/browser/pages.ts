// What the browser tests of the game and launch screens share: the interface's stores as the
// page holds them, instance files written as the launcher writes them, and waiting for motion.
import { gzipSync } from 'node:zlib';

import type { Page } from 'playwright-core';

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

/** Lets entrance animations end before a screenshot or a click on something that moves in. */
export const settle = (page: Page) => page.waitForTimeout(700);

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

/** A level.dat holding a world's name, game mode and last play time (gzip-compressed NBT). */
export function levelDat(name: string, gameType: number, lastPlayed: number): Buffer {
  const text = (value: string) => {
    const bytes = Buffer.from(value, 'utf8');
    const length = Buffer.alloc(2);
    length.writeUInt16BE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const tag = (type: number, key: string, payload: Buffer) =>
    Buffer.concat([Buffer.from([type]), text(key), payload]);
  const int = Buffer.alloc(4);
  int.writeInt32BE(gameType);
  const long = Buffer.alloc(8);
  long.writeBigInt64BE(BigInt(lastPlayed));
  const data = Buffer.concat([
    tag(8, 'LevelName', text(name)),
    tag(3, 'GameType', int),
    tag(4, 'LastPlayed', long),
    Buffer.from([0]),
  ]);
  return gzipSync(
    Buffer.concat([tag(10, '', Buffer.concat([tag(10, 'Data', data), Buffer.from([0])]))]),
  );
}
