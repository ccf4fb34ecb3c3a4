// The window by keyboard in Chromium against the launcher: Enter belongs to the focused control,
// Tab stays inside whatever lies over the page and the focus comes back when it closes, Escape
// closes the topmost layer, closed menus are out of the Tab order, the focus shows in every
// palette, and every button on every screen has a name.
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  instanceToml,
  levelDat,
  setStoreValue,
  settle,
  startWithGameServices,
  type GameSetup,
} from './pages';

let setup: GameSetup;
let page: Page;
const shots = process.env.BRASK_SCREENSHOT_DIR;

beforeAll(async () => {
  setup = await startWithGameServices((root) => {
    const folder = (...parts: string[]) => {
      const path = join(root, 'instances', 'emile', ...parts);
      mkdirSync(path, { recursive: true });
      return path;
    };
    writeFileSync(
      join(folder(), 'instance.toml'),
      instanceToml('Émile', '1.20.1', { loader: ['Fabric', '0.15.7'] }),
    );
    writeFileSync(join(folder('saves', 'Welt'), 'level.dat'), levelDat('Émile Étoile', 1, 1e12));
    copyFileSync(
      join(import.meta.dirname, '../../src/assets/skins/wide-kai.png'),
      join(folder('screenshots'), '2024-06-01_10.00.00.png'),
    );
  });
  ({ page } = setup);
  await page.locator('.card[data-key="all:emile"]').click();
  await page.locator('[data-test=summary-name]', { hasText: 'Émile' }).waitFor();
  await settle(page);
});

afterAll(async () => {
  expect(await setup?.stop()).toBe(0);
});

const currentPage = () => page.locator('.main-area').getAttribute('data-page');
const openDialog = (name: string) => setStoreValue(page, 'dialog', `${name}.visible`, true);
/** What has the focus, as a selector-like description. */
const focused = () =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    if (!active || active === document.body) return 'body';
    const test = active.closest('[data-test]')?.getAttribute('data-test');
    return `${active.tagName.toLowerCase()}${test ? `@${test}` : ''}`;
  });
/** Whether the focus is inside the element `selector` names. */
const focusInside = (selector: string) =>
  page.evaluate((selector) => {
    const root = document.querySelector(selector);
    return root !== null && root.contains(document.activeElement);
  }, selector);

/** A layer these tests open, by a control or otherwise, and the box that must hold the focus. */
interface LayerCase {
  name: string;
  opener?: string;
  open?: () => Promise<unknown>;
  box: string;
}
const layers: LayerCase[] = [
  {
    name: 'the update dialog',
    open: () => openDialog('updateApp'),
    box: '[role=dialog]:has([data-test=update-dialog])',
  },
  {
    name: 'the create-instance dialog',
    opener: '[data-test=new-instance]',
    box: '[role=dialog]:has([data-test=create-instance])',
  },
  { name: 'the mods overlay', opener: '[data-tile=mods]', box: '[data-overlay=content-mods]' },
  { name: 'the saves overlay', opener: '[data-tile=saves]', box: '[data-overlay=content-saves]' },
  {
    name: 'the instance settings',
    opener: '[data-test=instance-settings]',
    box: '[data-overlay=instance-settings]',
  },
  {
    name: 'the palette',
    open: () => page.keyboard.press('Control+/'),
    box: '[data-test=command-palette]',
  },
];

describe('Enter', () => {
  it.each([
    ['the mods tile opens its overlay', '[data-tile=mods]', '[data-overlay=content-mods]'],
    ['"New instance" opens its dialog', '[data-test=new-instance]', '[data-test=create-instance]'],
    ['the start menu opens', '[data-test=start-menu]', '[data-test=repair-and-launch]'],
  ])('on a focused control does its action and starts no launch: %s', async (_, control, shows) => {
    await page.locator(control).focus();
    await page.keyboard.press('Enter');
    await page.locator(shows).waitFor();
    expect(await currentPage()).toBe('game');
    await page.keyboard.press('Escape');
    await page.locator(shows).waitFor({ state: 'detached' });
    // The focus is back on the control that opened it.
    await expect
      .poll(() => page.locator(control).evaluate((c) => c === document.activeElement))
      .toBe(true);
  });

  it('does nothing while something lies over the page', async () => {
    await openDialog('updateApp');
    await page.locator('[data-test=update-dialog]').waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Enter');
    expect(await currentPage()).toBe('game');
    await page.keyboard.press('Escape');
    await page.locator('[data-test=update-dialog]').waitFor({ state: 'detached' });
  });
});

describe('a layer over the page', () => {
  it.each(layers)(
    '$name keeps Tab inside, closes on Escape and gives the focus back',
    async (layer) => {
      const opener = layer.opener ? page.locator(layer.opener) : null;
      if (opener) {
        await opener.focus();
        await page.keyboard.press('Enter');
      } else {
        await page.locator('[data-test=star]').focus();
        await layer.open!();
      }
      await page.locator(layer.box).waitFor();
      await settle(page);
      await expect.poll(() => focusInside(layer.box)).toBe(true);
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press(i % 7 === 6 ? 'Shift+Tab' : 'Tab');
        expect(await focusInside(layer.box), `${layer.name}, Tab ${i}: ${await focused()}`).toBe(
          true,
        );
      }
      // Tab then Enter never reaches the page behind (it once starred the instance).
      expect(await page.locator('[data-test=star]').getAttribute('data-starred')).toBe('false');
      await page.keyboard.press('Escape');
      await page.locator(layer.box).waitFor({ state: 'detached' });
      const back = opener ?? page.locator('[data-test=star]');
      await expect.poll(() => back.evaluate((c) => c === document.activeElement)).toBe(true);
    },
  );

  it('Escape closes the topmost first: the palette over a dialog, then the dialog', async () => {
    await page.locator('[data-test=new-instance]').click();
    await page.locator('[data-test=create-instance]').waitFor();
    await settle(page);
    await page.keyboard.press('Control+/');
    const palette = page.locator('[data-test=command-palette]');
    await palette.waitFor();
    // The palette lies above the dialog: its own field is what the window shows at its centre.
    const box = (await palette.boundingBox())!;
    expect(
      await page.evaluate(
        ([x, y]) =>
          document.elementFromPoint(x, y)?.closest('[data-test=command-palette]') !== null,
        [box.x + box.width / 2, box.y + 20],
      ),
    ).toBe(true);
    if (shots) await page.screenshot({ path: join(shots, 'palette-over-dialog.png') });
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    await expect.poll(() => focusInside('[role=dialog]')).toBe(true);
    await page.keyboard.press('Escape');
    await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
  });

  it('a dialog that opens closes the start menu instead of lying beneath it', async () => {
    await page.locator('[data-test=start-menu]').click();
    await page.locator('[data-test=repair-and-launch]').waitFor();
    await openDialog('updateApp');
    await page.locator('[data-test=update-dialog]').waitFor();
    await page.locator('[data-test=repair-and-launch]').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('[data-test=update-dialog]').waitFor({ state: 'detached' });
  });

  it("a press on a dialog's backdrop does not drag the window, as one on the title bar does", async () => {
    // Each drag the page asks for, named by what was pressed last when the request went out.
    let pressing = 'the title bar';
    const drags: string[] = [];
    const record = (request: { url(): string; postData(): string | null }) => {
      if (!request.url().endsWith('/ipc')) return;
      const call = JSON.parse(request.postData() ?? '{}') as { cmd?: string };
      if (call.cmd === 'plugin:window|start_dragging') drags.push(pressing);
    };
    page.on('request', record);
    try {
      // The title bar between the page buttons and the search field drags the window.
      await page.mouse.move(160, 20);
      await page.mouse.down();
      await page.mouse.up();
      await expect.poll(() => drags.length).toBe(1);
      // Under a dialog, that place and a corner of the window are the backdrop's.
      await page.locator('[data-test=new-instance]').click();
      await page.locator('[data-test=create-instance]').waitFor();
      pressing = 'the backdrop';
      for (const [x, y] of [
        [160, 20],
        [40, 480],
      ] as const) {
        expect(
          await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [x, y]),
        ).toBe('dialog-backdrop');
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.up();
      }
      // A last press on the title bar: once its drag is heard, so is any the backdrop asked for.
      await page.keyboard.press('Escape');
      await page.locator('[data-test=create-instance]').waitFor({ state: 'detached' });
      pressing = 'the title bar again';
      await page.mouse.move(160, 20);
      await page.mouse.down();
      await page.mouse.up();
      await expect.poll(() => drags.at(-1)).toBe('the title bar again');
      expect(drags).toEqual(['the title bar', 'the title bar again']);
    } finally {
      page.off('request', record);
    }
  });

  it('the overlays offer a visible way out', async () => {
    for (const tile of ['saves', 'mods', 'resourcepacks']) {
      await page.locator(`[data-tile=${tile}]`).click();
      await page.locator('[data-test=overlay-close]').click();
      await page.locator(`[data-overlay=content-${tile}]`).waitFor({ state: 'detached' });
    }
  });
});

describe('the Tab order', () => {
  it('reaches the title bar and skips the entries of closed menus', async () => {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const reached: string[] = [];
    for (let i = 0; i < 60; i++) {
      await page.keyboard.press('Tab');
      reached.push(
        await page.evaluate(() => {
          const active = document.activeElement as HTMLElement;
          return (
            active.getAttribute('data-page') ??
            active.getAttribute('data-option') ??
            active.getAttribute('data-value') ??
            active.getAttribute('data-test') ??
            active.className
          );
        }),
      );
    }
    expect(reached).toContain('settings');
    expect(reached).toContain('game');
    // The sort and group menus' entries (name, loader, none...) only once a menu is open.
    for (const entry of ['name', 'loader', 'none', 'playtime'])
      expect(reached).not.toContain(entry);
    expect(await currentPage()).toBe('game');
  });
});

describe('the focus ring', () => {
  const palettes = ['Mocha', 'Macchiato', 'Frappe', 'Latte'] as const;
  const cases = palettes.flatMap((palette) => [
    [palette, false],
    [palette, true],
  ]) as [string, boolean][];

  it.each(cases)(
    'shows on a button by keyboard in %s (high contrast: %s)',
    async (palette, high) => {
      await setStoreValue(page, 'global_config', 'appearance.palette_follow_system', false);
      await setStoreValue(page, 'global_config', 'appearance.palette', palette);
      await setStoreValue(page, 'global_config', 'accessibility.high_contrast_mode', high);
      await page.waitForTimeout(400);
      await page.locator('[data-test=open-folder]').focus();
      // A focus by keyboard: away and back.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      // The palette and the ring's colour settle a moment after the store changes (a busy
      // machine takes longer): measure until the colours are those of the palette chosen.
      const measure = () =>
        page.evaluate(() => {
          const active = document.activeElement as HTMLElement;
          const style = getComputedStyle(active);
          const parse = (colour: string) =>
            colour
              .match(/[\d.]+/g)!
              .slice(0, 3)
              .map(Number);
          const luminance = ([r, g, b]: number[]) => {
            const lin = (c: number) => {
              const s = c / 255;
              return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
            };
            return 0.2126 * lin(r!) + 0.7152 * lin(g!) + 0.0722 * lin(b!);
          };
          const window = getComputedStyle(document.querySelector('#window')!).backgroundColor;
          const [a, b] = [luminance(parse(style.outlineColor)), luminance(parse(window))];
          return {
            test: active.getAttribute('data-test'),
            style: style.outlineStyle,
            width: parseFloat(style.outlineWidth),
            contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05),
          };
        });
      await expect.poll(async () => (await measure()).contrast).toBeGreaterThanOrEqual(3);
      const ring = await measure();
      expect(ring.test).toBe('open-folder');
      expect(ring.style).toBe('solid');
      expect(ring.width).toBeGreaterThanOrEqual(2);
      expect(ring.contrast).toBeGreaterThanOrEqual(3);
      if (shots && palette === 'Latte' && !high) {
        await page.screenshot({ path: join(shots, 'focus-ring-latte.png') });
      }
    },
  );

  afterAll(async () => {
    await setStoreValue(page, 'global_config', 'appearance.palette', 'Mocha');
    await setStoreValue(page, 'global_config', 'accessibility.high_contrast_mode', false);
  });
});

describe('accessible names', () => {
  /** Buttons the browser's accessibility tree gives no name, described for the failure. */
  async function unnamedButtons(): Promise<string[]> {
    const session = await page.context().newCDPSession(page);
    try {
      await session.send('Accessibility.enable');
      const { nodes } = (await session.send('Accessibility.getFullAXTree')) as {
        nodes: {
          ignored: boolean;
          role?: { value: string };
          name?: { value: string };
          backendDOMNodeId?: number;
        }[];
      };
      const unnamed: string[] = [];
      for (const node of nodes) {
        if (node.ignored || node.role?.value !== 'button' || node.name?.value?.trim()) continue;
        const { object } = (await session.send('DOM.resolveNode', {
          backendNodeId: node.backendDOMNodeId,
        })) as { object: { objectId: string } };
        const { result } = (await session.send('Runtime.callFunctionOn', {
          objectId: object.objectId,
          functionDeclaration:
            'function () { const tag = (e) => e.outerHTML.slice(0, e.outerHTML.indexOf(">") + 1).replace(/ data-v-\\w+=""/g, ""); return tag(this) + " in " + tag(this.parentElement.closest("[data-test],[data-overlay],section") ?? document.body); }',
          returnByValue: true,
        })) as { result: { value: string } };
        unnamed.push(result.value);
      }
      return unnamed;
    } finally {
      await session.detach();
    }
  }

  // Every screen a button can be on, opened in turn; each step leaves the page as it found it.
  const screens: [string, () => Promise<unknown>, () => Promise<unknown>][] = [
    ['the game view', async () => {}, async () => {}],
    [
      'the start menu',
      () => page.locator('[data-test=start-menu]').click(),
      () => page.keyboard.press('Escape'),
    ],
    ...(['saves', 'mods', 'resourcepacks', 'screenshots'] as const).map(
      (tile): [string, () => Promise<unknown>, () => Promise<unknown>] => [
        `the ${tile} overlay`,
        () => page.locator(`[data-tile=${tile}]`).click(),
        async () => {
          await page.keyboard.press('Escape');
          await page.locator(`[data-overlay=content-${tile}]`).waitFor({ state: 'detached' });
        },
      ],
    ),
    [
      'the instance settings',
      () => page.locator('[data-test=instance-settings]').click(),
      () => page.keyboard.press('Escape'),
    ],
    [
      'the create-instance dialog',
      () => page.locator('[data-test=new-instance]').click(),
      () => page.keyboard.press('Escape'),
    ],
    ['the update dialog', () => openDialog('updateApp'), () => page.keyboard.press('Escape')],
    ['the palette', () => page.keyboard.press('Control+/'), () => page.keyboard.press('Escape')],
    [
      'the settings',
      () => page.locator('.page-button[data-page=settings]').click(),
      () => page.locator('.page-button[data-page=game]').click(),
    ],
    // A changed advanced launch option shows the reset button of its row.
    [
      'the settings with a changed advanced launch option',
      async () => {
        await setStoreValue(page, 'global_config', 'launch.gc', 'Z');
        await page.locator('.page-button[data-page=settings]').click();
      },
      async () => {
        await page.locator('.page-button[data-page=game]').click();
        await setStoreValue(page, 'global_config', 'launch.gc', 'G1');
      },
    ],
    [
      'the setup',
      async () => {
        await page.locator('.page-button[data-page=settings]').click();
        await page.locator('[data-setting=setup]').click();
      },
      () => page.locator('[data-test=setup-close]').click(),
    ],
  ];

  it('every button on every screen has one', async () => {
    // Each button once, with the first screen it was seen on.
    const missing = new Map<string, string>();
    for (const [name, open, close] of screens) {
      await open();
      await settle(page);
      for (const button of await unnamedButtons()) {
        if (!missing.has(button)) missing.set(button, name);
      }
      await close();
      await settle(page);
    }
    expect([...missing].map(([button, screen]) => `${screen}: ${button}`)).toEqual([]);
  });
});
