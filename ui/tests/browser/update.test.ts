// The launcher's own update in Chromium: the fake update service offers a release, the start-up
// check opens the dialog, and "update now" downloads the signed package with the title-bar
// indicator showing it, and installs it into a program file of the test's own.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { Launcher } from './launcher';
import { settle, startWithService, type ServiceSetup } from './pages';

let setup: ServiceSetup;
let launcher: Launcher;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;
const program = () => join(launcher.home, 'brask-launcher');

beforeAll(async () => {
  setup = await startWithService({
    variable: 'BRASK_FAKE_UPDATE',
    args: (home) => [
      '--endpoints-into',
      join(home, '.brask'),
      '--pubkey-into',
      join(home, 'update.pub'),
    ],
    prepare: (home) =>
      writeFileSync(join(home, 'brask-launcher'), '#!/bin/sh\necho old\n', { mode: 0o755 }),
    env: (home) => ({
      BRASK_UPDATE_BASE_URL: undefined,
      BRASK_TEST_UPDATE_PUBKEY: readFileSync(join(home, 'update.pub'), 'utf8'),
      BRASK_TEST_UPDATE_PROGRAM: join(home, 'brask-launcher'),
    }),
  });
  ({ launcher, page } = setup);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const dialog = () => page.locator('[data-test=update-dialog]');

describe('the self-update', () => {
  it('offers the release at start and installs it through the dialog', async () => {
    await dialog().waitFor({ timeout: 30_000 });
    await expect.poll(() => dialog().getAttribute('data-state')).toBe('update');
    expect(await page.locator('[data-test=update-main]').innerText()).toBe(
      'New version found: 99.0.0',
    );
    await settle(page);
    if (shots) await page.screenshot({ path: join(shots, 'update-offered.png') });

    await page.locator('[data-test=update-main-button]').click();
    await page.locator('[data-test=update-indicator]').waitFor();
    await expect
      .poll(() => page.locator('[data-test=update-indicator] .ring').getAttribute('data-percent'))
      .toMatch(/^\d/);
    if (shots) await page.screenshot({ path: join(shots, 'update-downloading.png') });
    // The dialog closes only by its back button, which would cancel: the test leaves it open.
    await page
      .locator('[data-test=update-indicator]')
      .waitFor({ state: 'detached', timeout: 30_000 });
    // Installed: the same release is not offered again (a window would restart into it).
    expect(await dialog().getAttribute('data-state')).toBe('upToDate');
    expect(readFileSync(program(), 'utf8')).toMatch(/^#!\/bin\/sh\necho brask-launcher updated\n/);
  });
});
