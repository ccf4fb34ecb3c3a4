// Rooms between two launchers on this machine, each with its own data folder and the room
// library in place: one hosts through its multiplayer dialog, the other types the code the first
// one shows into its join field and joins, and each dialog then lists both players.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startLauncher, type Browser, type Launcher } from './launcher';
import { openGameView, settle, storeValue } from './pages';

interface Side {
  launcher: Launcher;
  browser: Browser;
  page: Page;
}

const shots = process.env.BRASK_SCREENSHOT_DIR;
let host: Side;
let guest: Side;

/** A launcher whose data folder holds the room library, its game view open in Chromium. */
async function startSide(): Promise<Side> {
  const standin = process.env.BRASK_QUORREL_STANDIN;
  if (!standin) throw new Error('BRASK_QUORREL_STANDIN names the room library');
  const launcher = await startLauncher({
    prepare: (home) => {
      const folder = join(home, '.brask', 'runtime', 'brask-quorrel');
      mkdirSync(folder, { recursive: true });
      copyFileSync(standin, join(folder, 'brask_quorrel_x86_64-pc-windows-msvc.dll'));
    },
  });
  const browser = await openGameView(launcher);
  return { launcher, browser, page: browser.page };
}

/** Adds an offline account, which becomes the current one: the name a room shows. */
async function playAs(page: Page, name: string, uuid: string): Promise<void> {
  await page.evaluate(
    async ([name, uuid]) => {
      await window.__BRASK_INTERNALS__!.invoke('plugin:account|cmd_offline_add_account', {
        name,
        uuid,
      });
      const app = (document.querySelector('#window') as unknown as { __vue_app__: any })
        .__vue_app__;
      await app.config.globalProperties.$pinia._s.get('accounts').accountAdded();
    },
    [name, uuid] as const,
  );
}

const manager = (side: Side) => side.page.locator('[data-test=multiplayer-manager]');
const view = (side: Side) => manager(side).getAttribute('data-view');
const names = async (side: Side) =>
  ((await storeValue(side.page, 'multiplayer', 'players')) as { name: string }[]).map(
    (player) => player.name,
  );
const peers = async (side: Side) =>
  ((await storeValue(side.page, 'multiplayer', 'peers')) as { hostname: string }[])
    .map((peer) => peer.hostname)
    .sort();

beforeAll(async () => {
  [host, guest] = await Promise.all([startSide(), startSide()]);
  await playAs(host.page, 'Steve', '00000000-0000-0000-0000-000000000001');
  await playAs(guest.page, 'Alex', '00000000-0000-0000-0000-000000000002');
  for (const side of [host, guest]) {
    await side.page.locator('[data-test=multiplayer]').click();
    await manager(side).waitFor({ timeout: 30_000 });
  }
});

afterAll(async () => {
  for (const side of [host, guest]) {
    await side?.browser.close();
    expect(await side?.launcher.stop()).toBe(0);
  }
});

describe('a room between two launchers', () => {
  it("takes every code the host's library makes in the guest's join field", async () => {
    await guest.page.locator('[data-test=join-room]').click();
    const input = guest.page.locator('input[data-test=room-code-input]');
    const join = guest.page.locator('[data-test=join]');
    for (let round = 0; round < 5; round += 1) {
      await host.page.locator('[data-test=create-room]').click();
      await expect.poll(() => view(host)).toBe('hostReady');
      const code = (await host.page.locator('[data-test=room-code]').innerText()).trim();
      expect(code).toMatch(/^U\/([0-9A-HJ-NP-Z]{4}-){3}[0-9A-HJ-NP-Z]{4}$/);
      await input.fill(code);
      expect(await join.isEnabled(), code).toBe(true);
      // The same code with its first symbol moved on by one is refused.
      const symbols = '0123456789ABCDEFGHJKLMNPQRSTUVWXYZ';
      const changed = `U/${symbols[(symbols.indexOf(code[2]!) + 1) % 34]}${code.slice(3)}`;
      await input.fill(changed);
      expect(await join.isDisabled(), changed).toBe(true);
      await host.page.locator('[data-test=leave]').click();
      await expect.poll(() => view(host)).toBe('waiting');
    }
  });

  it('joins the room with the code the host shows, and both see each other', async () => {
    await host.page.locator('[data-test=create-room]').click();
    await expect.poll(() => view(host)).toBe('hostReady');
    const code = (await host.page.locator('[data-test=room-code]').innerText()).trim();
    await guest.page.locator('input[data-test=room-code-input]').fill(code);
    await guest.page.locator('[data-test=join]').click();
    await expect.poll(() => view(guest), { timeout: 15_000 }).toBe('guestReady');
    await expect.poll(() => storeValue(guest.page, 'multiplayer', 'roomCode')).toBe(code);
    await expect.poll(() => names(guest)).toEqual(['Steve', 'Alex']);
    await expect.poll(() => names(host), { timeout: 15_000 }).toEqual(['Steve', 'Alex']);
    await expect
      .poll(() => host.page.locator('[data-test=players]').innerText())
      .toMatch(/Steve[\s\S]*Alex/);
    // Each asks for the peers once it has read the room.
    await expect.poll(() => peers(host)).toEqual(['Alex', 'Steve']);
    await expect.poll(() => peers(guest)).toEqual(['Alex', 'Steve']);
    if (shots) {
      await settle(host.page);
      await host.page.screenshot({ path: join(shots, 'rooms-host.png') });
      await guest.page.screenshot({ path: join(shots, 'rooms-guest.png') });
    }

    // The guest leaves; the host's list follows.
    await guest.page.locator('[data-test=leave]').click();
    await expect.poll(() => view(guest)).toBe('waiting');
    await expect.poll(() => names(host), { timeout: 15_000 }).toEqual(['Steve']);
  });
});
