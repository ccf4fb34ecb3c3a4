// The built-in pictures drawn by the generators in scripts/: the default skins' files, and that
// each generator still draws exactly the pictures committed from it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

import { defaultSkins } from '../../src/accounts/skins';
import content from '../../src/assets/placeholders/content.svg';
import mod from '../../src/assets/placeholders/mod.svg';
import pack from '../../src/assets/placeholders/pack.svg';
import world from '../../src/assets/placeholders/world.svg';
import { placeholderPicture } from '../../src/game/pictures';
import { alphaAt, decodePng, type Picture } from './png';

const ui = join(__dirname, '..', '..');
const skinsFolder = join(ui, 'src', 'assets', 'skins');
const readPicture = (path: string) => decodePng(readFileSync(path));

/** Whether every pixel of the rectangle is opaque (true) or transparent (false); else null. */
function filled(picture: Picture, [x, y, w, h]: readonly number[]): boolean | null {
  const alphas = new Set<number>();
  for (let j = y; j < y + h; j++)
    for (let i = x; i < x + w; i++) alphas.add(alphaAt(picture, i, j));
  if (alphas.size !== 1) return null;
  return alphas.has(255) ? true : alphas.has(0) ? false : null;
}

describe('the default skins', () => {
  it('are the table’s eighteen files, nine slim then nine wide, each 64 by 64', () => {
    const files = defaultSkins.map((s) => basename(s.url));
    expect(files).toEqual(defaultSkins.map((s) => `${s.modelType}-${s.textureName}.png`));
    expect(readdirSync(skinsFolder).sort()).toEqual([...files].sort());
    expect(defaultSkins.map((s) => s.modelType)).toEqual([
      ...Array<string>(9).fill('slim'),
      ...Array<string>(9).fill('wide'),
    ]);
    for (const file of files) {
      const { width, height } = readPicture(join(skinsFolder, file));
      expect([file, width, height]).toEqual([file, 64, 64]);
    }
  });

  // The arms' nets: a wide arm (4 pixels) fills its whole area, a slim one (3 pixels) leaves the
  // two columns beside its top and bottom faces and the two after its back face empty.
  const armAreas = [
    { name: 'right arm, faces', arm: [40, 20, 14, 12], beyondSlim: [54, 20, 2, 12] },
    { name: 'right arm, top and bottom', arm: [44, 16, 6, 4], beyondSlim: [50, 16, 2, 4] },
    { name: 'left arm, faces', arm: [32, 52, 14, 12], beyondSlim: [46, 52, 2, 12] },
    { name: 'left arm, top and bottom', arm: [36, 48, 6, 4], beyondSlim: [42, 48, 2, 4] },
  ] as const;
  it.each(defaultSkins.map((s) => [`${s.modelType}-${s.textureName}`, s.modelType] as const))(
    '%s has the arms of its model',
    (name, model) => {
      const skin = readPicture(join(skinsFolder, `${name}.png`));
      for (const { name: area, arm, beyondSlim } of armAreas) {
        expect([area, filled(skin, arm)]).toEqual([area, true]);
        expect([area, filled(skin, beyondSlim)]).toEqual([area, model === 'wide']);
      }
    },
  );
});

describe('the placeholders', () => {
  it.each([
    ['mod', mod],
    ['resourcepack', pack],
    ['pack', pack],
    ['world', world],
    [undefined, content],
  ] as const)('of a %s is its kind’s own', (kind, picture) => {
    expect(placeholderPicture(kind)).toBe(picture);
  });
  it('are four different pictures', () => {
    expect(new Set([mod, pack, world, content]).size).toBe(4);
  });
});

describe('the generators', () => {
  const out = mkdtempSync(join(tmpdir(), 'brask-pictures-'));
  afterAll(() => rmSync(out, { recursive: true, force: true }));
  const run = (script: string) =>
    execFileSync(process.execPath, [join(ui, 'scripts', script), '--out', out]);

  // Pixels rather than bytes: another build of zlib may compress the same rows differently.
  const expectSamePicture = (made: string, committed: string) => {
    const [a, b] = [readPicture(made), readPicture(committed)];
    expect([committed, a.width, a.height]).toEqual([committed, b.width, b.height]);
    expect(Buffer.compare(a.pixels, b.pixels), `${committed} differs from its generator`).toBe(0);
  };

  it('default-skins.mjs draws the committed skins and the browser tests’ cape', () => {
    run('default-skins.mjs');
    for (const file of readdirSync(skinsFolder)) {
      expectSamePicture(join(out, file), join(skinsFolder, file));
    }
    expectSamePicture(join(out, 'cape.png'), join(ui, 'tests', 'browser', 'fixtures', 'cape.png'));
  });

  // Drawing the icons' eight sizes takes a few seconds.
  it('app-icon.mjs draws the committed logo, desktop icons and dock icon', () => {
    run('app-icon.mjs');
    const root = join(ui, '..');
    const hicolor = join(root, 'packaging', 'icons', 'hicolor');
    const mark = readFileSync(join(out, 'logo.svg'), 'utf8');
    expect(readFileSync(join(ui, 'src', 'assets', 'logo.svg'), 'utf8')).toBe(mark);
    expect(readFileSync(join(hicolor, 'scalable', 'apps', 'brask-launcher.svg'), 'utf8')).toBe(
      mark,
    );
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      const committed = join(hicolor, `${size}x${size}`, 'apps', 'brask-launcher.png');
      expectSamePicture(join(out, `brask-launcher-${size}.png`), committed);
      expect(readPicture(committed).width).toBe(size);
    }
    // The dock icon is one 128-pixel PNG ("ic07") after the file's and the entry's headers.
    const [made, committed] = [
      join(out, 'dock_icon.icns'),
      join(root, 'src', 'launch', 'dock_icon.icns'),
    ].map((file) => readFileSync(file));
    expect(committed.subarray(0, 4).toString('latin1')).toBe('icns');
    expect(committed.subarray(8, 12).toString('latin1')).toBe('ic07');
    expect(decodePng(committed.subarray(16))).toEqual(decodePng(made!.subarray(16)));
    expect(decodePng(committed.subarray(16)).width).toBe(128);
  }, 60_000);
});
