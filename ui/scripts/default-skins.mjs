// Draws the launcher's built-in default skins (and the cape the browser tests serve) as 64 by 64
// PNG pictures in the game's skin layout: nine characters of our own, each once with slim and
// once with wide arms. Run by hand after changing a character (`node scripts/default-skins.mjs`);
// the build only uses the committed files, and a unit test checks that they are this script's.
import { mkdirSync, writeFileSync } from 'node:fs';

import { outputFolder, png } from './png.mjs';

class Canvas {
  constructor(width, height) {
    this.width = width;
    this.pixels = Buffer.alloc(width * height * 4);
  }
  fill(x, y, w, h, colour) {
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
    for (let j = y; j < y + h; j++) {
      for (let i = x; i < x + w; i++) this.pixels.set([r, g, b, 255], (j * this.width + i) * 4);
    }
  }
}

// The net of a box of w x h x d at (x, y): top and bottom, then right, front, left, back.
function box(c, x, y, w, h, d, colour) {
  c.fill(x + d, y, 2 * w, d, colour);
  c.fill(x, y + d, 2 * (w + d), h, colour);
}

// A character: skin, hair, eyes, shirt, trim of the shirt, trousers, shoes, and a hair style
// ("short", "long", "bun" or "cap").
const characters = [
  ['alex', '#e8b48c', '#c8641e', '#3c8c46', '#6aa84f', '#3e5f2e', '#5b3a1e', '#2f1d0e', 'long'],
  ['ari', '#f0c8a0', '#3a2618', '#4a6fa5', '#e07a5f', '#f2cc8f', '#3d405b', '#222222', 'short'],
  ['efe', '#8d5524', '#1b1b1b', '#2d2d2d', '#f4a259', '#5b8e7d', '#264653', '#101010', 'short'],
  ['kai', '#d9a066', '#101820', '#26547c', '#ef476f', '#ffd166', '#06d6a0', '#073b4c', 'cap'],
  ['makena', '#6b4226', '#2b1a10', '#3b2a1a', '#9b5de5', '#f15bb5', '#00bbf9', '#1d1d1d', 'bun'],
  ['noor', '#c68642', '#241c1c', '#355070', '#eaac8b', '#b56576', '#6d597a', '#2a2a2a', 'long'],
  ['steve', '#c8906c', '#4a2f1a', '#4b3fa0', '#2aa1b3', '#1f7a8c', '#3b3b8f', '#4d4d4d', 'short'],
  ['sunny', '#f1c27d', '#e0b030', '#2a6f97', '#f77f00', '#fcbf49', '#003049', '#3a2a1a', 'cap'],
  ['zuri', '#5c3a21', '#0f0f0f', '#6a4c93', '#ffca3a', '#8ac926', '#1982c4', '#202020', 'bun'],
];

function drawSkin([, skin, hair, eyes, shirt, trim, trousers, shoes, style], slim) {
  const c = new Canvas(64, 64);
  // Head: skin all round, hair on top and the back, the face on the front (8, 8).
  box(c, 0, 0, 8, 8, 8, skin);
  c.fill(8, 0, 8, 8, hair);
  c.fill(24, 8, 8, 8, hair);
  c.fill(0, 8, 8, 3, hair);
  c.fill(16, 8, 8, 3, hair);
  c.fill(8, 8, 8, 2, hair);
  if (style === 'long') {
    c.fill(0, 8, 8, 7, hair);
    c.fill(16, 8, 8, 7, hair);
    c.fill(8, 10, 1, 5, hair);
    c.fill(15, 10, 1, 5, hair);
  }
  c.fill(9, 12, 2, 1, '#ffffff');
  c.fill(13, 12, 2, 1, '#ffffff');
  c.fill(10, 12, 1, 1, eyes);
  c.fill(13, 12, 1, 1, eyes);
  c.fill(11, 14, 2, 1, '#9a5a4a');
  // Hat layer: a cap's peak or a bun, nothing else.
  if (style === 'cap') {
    c.fill(40, 0, 8, 8, trim);
    c.fill(40, 8, 8, 2, trim);
    c.fill(32, 8, 8, 2, trim);
    c.fill(48, 8, 8, 2, trim);
    c.fill(56, 8, 8, 2, trim);
  } else if (style === 'bun') {
    c.fill(43, 0, 2, 2, hair);
    c.fill(56, 8, 8, 4, hair);
    c.fill(59, 12, 2, 2, hair);
  }
  // Body: the shirt with a trim at the collar and the belt.
  box(c, 16, 16, 8, 12, 4, shirt);
  c.fill(20, 20, 8, 1, trim);
  c.fill(22, 21, 4, 1, skin);
  c.fill(20, 30, 8, 2, trousers);
  c.fill(16, 30, 24, 2, trousers);
  // Arms: sleeves above, hands below. A slim arm is a box three pixels wide, so its net is two
  // columns narrower and leaves the rest of its area empty, as the game reads it.
  const w = slim ? 3 : 4;
  const arm = (x, y) => {
    box(c, x, y, w, 12, 4, shirt);
    c.fill(x, y + 9, 2 * (w + 4), 3, skin);
    c.fill(x + 4 + w, y, w, 4, skin);
  };
  arm(40, 16);
  arm(32, 48);
  // Legs: trousers and shoes.
  const leg = (x, y) => {
    box(c, x, y, 4, 12, 4, trousers);
    c.fill(x, y + 14, 16, 2, shoes);
    c.fill(x + 8, y, 4, 4, shoes);
  };
  leg(0, 16);
  leg(16, 48);
  return png(64, 64, c.pixels);
}

// A cape of 64 by 32: the outer face at (1, 1) of 10 by 16 carries a band of the trim colour.
function drawCape() {
  const c = new Canvas(64, 32);
  c.fill(0, 0, 22, 17, '#7a2e8e');
  c.fill(1, 1, 10, 16, '#b23a48');
  c.fill(1, 5, 10, 2, '#f2cc8f');
  c.fill(5, 9, 2, 4, '#f2cc8f');
  return png(64, 32, c.pixels);
}

// With `--out <folder>` every picture goes flat into that folder instead.
const out = outputFolder();
const here = new URL('.', import.meta.url);
const skins = out ?? new URL('../src/assets/skins/', here);
const fixtures = out ?? new URL('../tests/browser/fixtures/', here);
for (const folder of [skins, fixtures]) mkdirSync(folder, { recursive: true });
for (const model of ['slim', 'wide']) {
  for (const character of characters) {
    writeFileSync(
      new URL(`${model}-${character[0]}.png`, skins),
      drawSkin(character, model === 'slim'),
    );
  }
}
writeFileSync(new URL('cape.png', fixtures), drawCape());
