// The block field of the window background: an endless grid of columns whose heights come from
// two layers of value noise, with a few trees. Everything depends on fixed seeds only, so the
// same field appears on every start.

export const seeds = { coarse: 113, fine: 58, trees: 24301 } as const;

/** How likely a column is to carry a tree. */
export const treeChance = 0.0007;

/** A number in [0, 1) for the integer point (x, z), computed with 32-bit wrap-around. */
export function hash(x: number, z: number, seed: number): number {
  let v = Math.imul(x, 374761393) ^ Math.imul(z, 668265263);
  v = (v + seed) | 0;
  v = Math.imul(v ^ (v >>> 13), 1274126177);
  v ^= v >>> 16;
  return (v >>> 0) / 4294967296;
}

/** Smoothly interpolated value noise between the hashes of the four surrounding points. */
export function noise(x: number, z: number, seed: number): number {
  const ix = Math.floor(x);
  const iz = Math.floor(z);
  const fx = x - ix;
  const fz = z - iz;
  const sx = fx * fx * (3 - 2 * fx);
  const sz = fz * fz * (3 - 2 * fz);
  const a = hash(ix, iz, seed);
  const b = hash(ix + 1, iz, seed);
  const c = hash(ix, iz + 1, seed);
  const d = hash(ix + 1, iz + 1, seed);
  return a + (b - a) * sx + (c - a) * sz + (a - b - c + d) * sx * sz;
}

/** The top block of the column (x, z), 2 to 7. */
export function columnHeight(x: number, z: number): number {
  const value =
    4 +
    2.2 * (noise(x / 14, z / 14, seeds.coarse) - 0.5) * 2 +
    (noise(x / 4.5, z / 4.5, seeds.fine) - 0.5) * 1.2;
  // Halves round upwards.
  return Math.min(7, Math.max(2, Math.floor(value + 0.5)));
}

export function carriesTree(x: number, z: number, height: number): boolean {
  return height >= 3 && height <= 6 && hash(x, z, seeds.trees) < treeChance;
}

/** The blocks of a tree as offsets from the block above its column's top (67 blocks). */
export const treeShape: readonly (readonly [number, number, number])[] = (() => {
  const blocks = new Map<string, [number, number, number]>();
  const add = (dx: number, dy: number, dz: number) => blocks.set(`${dx},${dy},${dz}`, [dx, dy, dz]);
  for (let dy = 0; dy <= 3; dy++) add(0, dy, 0);
  for (const dy of [3, 4]) {
    for (let dx = -2; dx <= 2; dx++) for (let dz = -2; dz <= 2; dz++) add(dx, dy, dz);
  }
  for (let dx = -1; dx <= 1; dx++) for (let dz = -1; dz <= 1; dz++) add(dx, 5, dz);
  for (const [dx, dz] of [
    [0, 0],
    [1, 0],
    [-1, 0],
    [0, 1],
    [0, -1],
  ] as const) {
    add(dx, 6, dz);
  }
  return [...blocks.values()];
})();

// The cached columns: x from -79 to 84, z in a ring of 128 rows. Each place of the ring knows the
// row it holds, so a row whose place an older row held is computed afresh.
const cacheFirstX = -79;
const cacheColumns = 164;
export const cacheRows = 128;

/** Column heights with a cache of the columns near the camera (0 means not computed yet). */
export class HeightField {
  readonly #cache = new Uint8Array(cacheColumns * cacheRows);
  readonly #rows = new Float64Array(cacheRows).fill(NaN);

  height(x: number, z: number): number {
    const column = x - cacheFirstX;
    if (column < 0 || column >= cacheColumns) return columnHeight(x, z);
    const place = ((z % cacheRows) + cacheRows) % cacheRows;
    const start = place * cacheColumns;
    if (this.#rows[place] !== z) {
      this.#cache.fill(0, start, start + cacheColumns);
      this.#rows[place] = z;
    }
    let h = this.#cache[start + column]!;
    if (h === 0) {
      h = columnHeight(x, z);
      this.#cache[start + column] = h;
    }
    return h;
  }
}
