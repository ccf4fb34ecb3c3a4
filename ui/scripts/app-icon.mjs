// Draws the launcher's mark, a block standing on a rounded tile, from the one set of shapes below
// into every file that shows it: the about page's logo, the desktop icons (the scalable SVG and
// PNGs of each size in the hicolor layout under packaging/icons), the picture the window carries
// and the dock icon the launch gives the game. Run by hand after changing the mark
// (`node scripts/app-icon.mjs`); the build only uses the committed files, and a unit test checks
// that they are this script's. With `--out <folder>` every file goes flat into that folder.
import { mkdirSync, writeFileSync } from 'node:fs';

import { outputFolder, png } from './png.mjs';

/** The sizes of the PNG icons, in pixels. */
export const iconSizes = [16, 24, 32, 48, 64, 128, 256, 512];

// The mark in a 64-unit square: a tile with rounded corners whose colour runs from the top left
// corner to the bottom right one, and the three visible faces of a block, white at three strengths.
const tile = { left: 2, top: 2, right: 62, bottom: 62, radius: 16 };
const gradient = { from: '#5c7cfa', to: '#38bd94' };
const faces = [
  {
    points: [
      [32, 13],
      [48, 22],
      [32, 31],
      [16, 22],
    ],
    opacity: 0.95,
  },
  {
    points: [
      [16, 25],
      [30.5, 33.2],
      [30.5, 50.5],
      [16, 42.3],
    ],
    opacity: 0.7,
  },
  {
    points: [
      [48, 25],
      [33.5, 33.2],
      [33.5, 50.5],
      [48, 42.3],
    ],
    opacity: 0.45,
  },
];

function svg() {
  const width = tile.right - tile.left;
  const height = tile.bottom - tile.top;
  const path = (points) => `M${points.map(([x, y]) => `${x} ${y}`).join(' ')}Z`;
  return [
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">',
    '  <defs>',
    '    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">',
    `      <stop offset="0" stop-color="${gradient.from}"/>`,
    `      <stop offset="1" stop-color="${gradient.to}"/>`,
    '    </linearGradient>',
    '  </defs>',
    `  <rect x="${tile.left}" y="${tile.top}" width="${width}" height="${height}" ` +
      `rx="${tile.radius}" fill="url(#tile)"/>`,
    ...faces.map(
      ({ points, opacity }) =>
        `  <path d="${path(points)}" fill="#ffffff" fill-opacity="${opacity}"/>`,
    ),
    '</svg>',
    '',
  ].join('\n');
}

function insideTile(x, y) {
  const { left, top, right, bottom, radius } = tile;
  if (x < left || x > right || y < top || y > bottom) return false;
  const cx = Math.min(Math.max(x, left + radius), right - radius);
  const cy = Math.min(Math.max(y, top + radius), bottom - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius;
}

function insidePolygon(x, y, points) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
const [from, to] = [rgb(gradient.from), rgb(gradient.to)];
const faceBoxes = faces.map(({ points }) => {
  const [xs, ys] = [points.map(([x]) => x), points.map(([, y]) => y)];
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
});

/**
 * Adds the colour at one point of the 64-unit square to `sum` ([r, g, b] in 0..1 and the count of
 * points inside the tile); a point outside the tile adds nothing.
 */
function addColourAt(x, y, sum) {
  if (!insideTile(x, y)) return;
  // The SVG gradient's diagonal over the tile's box: 0 at its top left, 1 at its bottom right.
  const span = tile.right - tile.left + (tile.bottom - tile.top);
  const t = Math.min(Math.max((x - tile.left + (y - tile.top)) / span, 0), 1);
  let r = (1 - t) * from[0] + t * to[0];
  let g = (1 - t) * from[1] + t * to[1];
  let b = (1 - t) * from[2] + t * to[2];
  for (let i = 0; i < faces.length; i++) {
    const [x0, y0, x1, y1] = faceBoxes[i];
    if (x < x0 || x > x1 || y < y0 || y > y1 || !insidePolygon(x, y, faces[i].points)) continue;
    const opacity = faces[i].opacity;
    r = (1 - opacity) * r + opacity;
    g = (1 - opacity) * g + opacity;
    b = (1 - opacity) * b + opacity;
  }
  sum[0] += r;
  sum[1] += g;
  sum[2] += b;
  sum[3] += 1;
}

/** The mark as a PNG of `size` by `size` pixels, each the mean of a grid of samples. */
function raster(size) {
  const samples = size <= 64 ? 8 : 4;
  const scale = size / 64;
  const pixels = Buffer.alloc(size * size * 4);
  const sum = [0, 0, 0, 0];
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      sum.fill(0);
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          addColourAt(
            (px + (sx + 0.5) / samples) / scale,
            (py + (sy + 0.5) / samples) / scale,
            sum,
          );
        }
      }
      const alpha = sum[3] / samples ** 2;
      const straight = sum.slice(0, 3).map((c) => (sum[3] ? c / sum[3] : 0));
      pixels.set(
        [...straight, alpha].map((v) => Math.round(v * 255)),
        (py * size + px) * 4,
      );
    }
  }
  return png(size, size, pixels);
}

// An Apple icon file holding one 128-pixel PNG picture ("ic07").
function icns(picture) {
  const entry = Buffer.alloc(8);
  entry.write('ic07', 0, 'latin1');
  entry.writeUInt32BE(8 + picture.length, 4);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(16 + picture.length, 4);
  return Buffer.concat([head, entry, picture]);
}

const out = outputFolder();
const root = new URL('../../', import.meta.url);
const hicolor = new URL('packaging/icons/hicolor/', root);
const write = (inTree, flatName, bytes) => {
  const file = out ? new URL(flatName, out) : new URL(inTree, root);
  mkdirSync(new URL('.', file), { recursive: true });
  writeFileSync(file, bytes);
};

const mark = svg();
write('ui/src/assets/logo.svg', 'logo.svg', mark);
write(new URL('scalable/apps/brask-launcher.svg', hicolor), 'brask-launcher.svg', mark);
for (const size of iconSizes) {
  write(
    new URL(`${size}x${size}/apps/brask-launcher.png`, hicolor),
    `brask-launcher-${size}.png`,
    raster(size),
  );
}
write('src/launch/dock_icon.icns', 'dock_icon.icns', icns(raster(128)));
