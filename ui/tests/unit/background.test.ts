import { describe, expect, it, vi } from 'vitest';

import {
  carriesTree,
  columnHeight,
  hash,
  cacheRows,
  HeightField,
  noise,
  treeShape,
} from '../../src/background/field';
import {
  chunkRows,
  chunksInView,
  columnGroups,
  FieldGeometry,
  LastListing,
  scene,
  wallBox,
} from '../../src/background/geometry';
import { FramePacer, isSoftwareRenderer, pacing } from '../../src/background/pacing';
import { mayShow } from '../../src/background/renderer';
import { choosePicture, pictureFile, serialRuns } from '../../src/background/picture';

describe('the block field', () => {
  it('hashes with 32-bit wrap-around into [0, 1)', () => {
    // Worked by hand: v = 374761393 ^ 668265263 = 831124574, + 113, then the two mixing steps.
    let v = (374761393 ^ 668265263) + 113;
    v = Math.imul(v ^ (v >>> 13), 1274126177);
    v ^= v >>> 16;
    expect(hash(1, 1, 113)).toBe((v >>> 0) / 4294967296);
    expect(hash(0, 0, 0)).toBe(0);
    for (const [x, z] of [
      [-79, 84],
      [2 ** 31 - 1, -(2 ** 31)],
      [123456, -654321],
    ]) {
      const value = hash(x!, z!, 24301);
      expect(value).toBeGreaterThanOrEqual(0);
      expect(value).toBeLessThan(1);
    }
  });

  it('interpolates noise between the hashes of the grid points', () => {
    expect(noise(3, 7, 58)).toBe(hash(3, 7, 58));
    const middle = noise(3.5, 7, 58);
    expect(middle).toBeCloseTo((hash(3, 7, 58) + hash(4, 7, 58)) / 2, 12);
  });

  it('keeps heights in 2..7, trees on 3..6 only, and gives the same field every time', () => {
    const seen = new Set<number>();
    let trees = 0;
    for (let x = -75; x <= 74; x++) {
      for (let z = 0; z < 400; z++) {
        const h = columnHeight(x, z);
        seen.add(h);
        if (carriesTree(x, z, h)) {
          trees++;
          expect(h).toBeGreaterThanOrEqual(3);
          expect(h).toBeLessThanOrEqual(6);
        }
      }
    }
    expect([...seen].every((h) => h >= 2 && h <= 7)).toBe(true);
    expect(seen.size).toBeGreaterThanOrEqual(4);
    expect(trees).toBeGreaterThan(0);
    expect(columnHeight(-12, 345)).toBe(columnHeight(-12, 345));
  });

  it('builds a tree of 67 blocks', () => {
    expect(treeShape).toHaveLength(67);
    expect(new Set(treeShape.map((b) => b.join())).size).toBe(67);
    expect(treeShape.filter(([dx, , dz]) => dx === 0 && dz === 0).map(([, dy]) => dy)).toEqual([
      0, 1, 2, 3, 4, 5, 6,
    ]);
  });

  it('caches heights in a ring of rows, each row its own whatever row held its place before', () => {
    const field = new HeightField();
    const compute = vi.fn(columnHeight);
    for (const [x, z] of [
      [0, 5],
      [84, -3],
      [-79, 1000],
      [200, 5],
    ]) {
      expect(field.height(x!, z!)).toBe(compute(x!, z!));
    }
    // Rows a ring apart share a place: the older row's heights must not be served for the newer.
    let differs = -1;
    for (let x = -79; x <= 84 && differs < 0; x++) {
      if (columnHeight(x, 5) !== columnHeight(x, 5 + cacheRows)) differs = x;
    }
    expect(differs).toBeGreaterThanOrEqual(-79);
    expect(field.height(differs, 5)).toBe(columnHeight(differs, 5));
    expect(field.height(differs, 5 + cacheRows)).toBe(columnHeight(differs, 5 + cacheRows));
    expect(field.height(differs, 5)).toBe(columnHeight(differs, 5));
  });
});

describe('the field geometry', () => {
  const facesOf = (geometry: FieldGeometry) =>
    Array.from({ length: geometry.faceCount * 4 }, (_, i) =>
      geometry.faceCorner(Math.floor(i / 4), i % 4),
    );

  it('builds a chunk of rows: each face below the camera, carrying its row, outlined once', () => {
    const geometry = new FieldGeometry();
    geometry.build(3);
    const vertices = facesOf(geometry);
    const first = 3 * chunkRows;
    const last = first + chunkRows - 1;
    for (let face = 0; face < vertices.length; face += 4) {
      const corners = vertices.slice(face, face + 4);
      const row = corners[0]![3]!;
      expect(corners.every((v) => v[3] === row)).toBe(true);
      // A tree rooted in the chunk reaches two rows beyond it.
      expect(row).toBeGreaterThanOrEqual(first - 2);
      expect(row).toBeLessThanOrEqual(last + 2);
      for (const [, y, z] of corners) {
        expect(z! - row).toBeGreaterThanOrEqual(0);
        expect(z! - row).toBeLessThanOrEqual(1);
        expect(y!).toBeLessThan(scene.cameraY);
      }
    }
    // Far rows first: the chunk's last row leads, its first row ends it.
    expect(vertices[0]![3]).toBeGreaterThanOrEqual(last);
    expect(vertices.at(-1)![3]).toBeLessThanOrEqual(first + 2);
    expect(geometry.faceCount).toBeGreaterThan(500);
  });

  it.each([
    ['a whole chunk', 3, undefined],
    ['a column group of a near chunk', 0, 1],
    ['a column group of a far chunk', 57, 2],
  ])(
    'outlines %s with one band record per edge, the last face listing it setting its row',
    (_, chunk, group) => {
      const geometry = new FieldGeometry();
      geometry.build(chunk, group);
      // Replays the faces' outlines in their order: a, b, c, d around each face.
      const corner = (vertex: number[]) => vertex.slice(0, 3).join();
      const vertices = facesOf(geometry);
      const last = new Map<string, { row: number; at: number }>();
      for (let face = 0; face < vertices.length; face += 4) {
        for (let side = 0; side < 4; side++) {
          const a = corner(vertices[face + side]!);
          const b = corner(vertices[face + ((side + 1) % 4)]!);
          const edge = [a, b].sort().join(' ');
          last.delete(edge);
          last.set(edge, { row: vertices[face]![3]!, at: face + side });
        }
      }
      // Map order is the order of last listing: the bands keep it, so a nearer band covers.
      const expected = [...last].map(([edge, { row }]) => `${edge} ${row}`);
      const bands = Array.from({ length: geometry.bandCount }, (_, band) => {
        const { a, b, row } = geometry.bandEnds(band);
        return `${[a.join(), b.join()].sort().join(' ')} ${row}`;
      });
      expect(bands).toEqual(expected);
      // Neighbours share edges: far fewer bands than four a face.
      expect(bands.length).toBeLessThan((vertices.length / 4) * 4 * 0.75);
    },
  );

  it('keeps the last value of each edge key, through growth and clearing', () => {
    // A table of 8 places grows past 4 keys; keys whose hashes meet probe onwards.
    const last = new LastListing(3);
    const keys = Array.from({ length: 40 }, (_, i) => i * 3_145_728 + (i % 7));
    keys.forEach((key, i) => last.set(key, i));
    keys.forEach((key, i) => last.set(key, i * 10 + (i % 2)));
    keys.forEach((key, i) => expect(last.get(key), `${key}`).toBe(i * 10 + (i % 2)));
    expect(last.get(1)).toBe(-1);
    expect(last.capacity).toBe(128);
    last.clear();
    expect(keys.map((key) => last.get(key))).toEqual(keys.map(() => -1));
    last.set(keys[5]!, 7);
    expect(last.get(keys[5]!)).toBe(7);
    expect(last.capacity).toBe(128);
  });

  it('stands the far wall across the whole view at its far end', () => {
    const half = 120 * scene.tanHalfFov;
    const { left, right, bottom, top } = wallBox(0.5);
    expect([left, right, bottom, top]).toEqual([
      scene.cameraX - half,
      scene.cameraX + half,
      scene.cameraY - half * 0.5,
      scene.cameraY,
    ]);
    expect(wallBox(null).bottom).toBeCloseTo(scene.cameraY - (half * 9) / 16, 9);
  });

  it.each([0, 7.99, 8, 10.25, 1234.5])(
    'names the chunks that hold every face in view from depth %s',
    (depth) => {
      const { near, far } = chunksInView(depth);
      // Faces in view: in front of the camera's row up to the view depth, trees reaching two
      // rows from their trunks' chunks.
      const nearestRow = Math.ceil(depth + 0.05);
      const farthestRow = Math.floor(depth + scene.viewDepth - 0.5);
      expect(near * chunkRows).toBeLessThanOrEqual(nearestRow - 2);
      expect(far * chunkRows + chunkRows - 1).toBeGreaterThanOrEqual(farthestRow + 2);
      // ...and no more than a chunk to spare at either end.
      expect((near + 1) * chunkRows).toBeGreaterThan(nearestRow - 2 - chunkRows);
      expect(far - near + 1).toBeLessThanOrEqual(Math.ceil(scene.viewDepth / chunkRows) + 2);
    },
  );

  it('splits a chunk into column groups holding its faces between them, each in its box', () => {
    const faceList = (geometry: FieldGeometry) => facesOf(geometry).map((vertex) => vertex.join());
    const whole = new FieldGeometry();
    whole.build(5);
    const parts: string[] = [];
    for (let group = 0; group < columnGroups; group++) {
      const part = new FieldGeometry();
      part.build(5, group);
      parts.push(...faceList(part));
      const { left, right, top, near, far } = part.bounds;
      const inside = facesOf(part).every(
        ([x, y, z]) => x! >= left && x! <= right && y! <= top && z! >= near && z! <= far,
      );
      expect(inside).toBe(true);
    }
    expect(parts.sort()).toEqual(faceList(whole).sort());
  });

  it.each([
    // depth, box (left, right, top, near, far), canvas height / width, shown
    ['ahead in the middle', 0, [-5, 5, 4, 60, 68], 0.6, true],
    ['behind the camera', 100, [-5, 5, 4, 90, 99], 0.6, false],
    ['beyond the fade', 0, [-5, 5, 4, 121, 129], 0.6, false],
    ['off to the side, near', 0, [40, 75, 4, 20, 28], 0.6, false],
    ['to the side but far enough to be seen', 0, [40, 75, 4, 90, 98], 0.6, true],
    ['below the view, near', 0, [-5, 5, 5, 8, 16], 0.6, false],
    ['a tall tree near, reaching into view', 0, [-5, 5, 13, 8, 16], 0.6, true],
  ] as const)('a box %s is drawn: %s', (_, depth, box, aspect, shown) => {
    const [left, right, top, near, far] = box;
    expect(mayShow({ left, right, top, near, far }, depth, aspect)).toBe(shown);
  });

  it('builds the same chunk whatever was built before and whatever the buffers started as', () => {
    const bytes = (list: { data: Int8Array; length: number }) =>
      Buffer.from(list.data.buffer, 0, list.length);
    const tight = new FieldGeometry({ faceBytes: 16, bandBytes: 16, listings: 1 });
    // The small one drives along first and back: its height cache goes round the ring of rows.
    for (const chunk of [0, 1, 15, 16, 40, 41, 8]) tight.build(chunk);
    for (const chunk of [8, 41]) {
      const roomy = new FieldGeometry();
      roomy.build(chunk);
      tight.build(chunk);
      expect(bytes(tight.faces).equals(bytes(roomy.faces))).toBe(true);
      expect(bytes(tight.bands).equals(bytes(roomy.bands))).toBe(true);
    }
  });
});

describe('the background picture', () => {
  const base = {
    instance: null,
    backgroundImage: null,
    dataRoot: '/home/u/.brask',
    instancePicture: async (id: string) => `/home/u/.brask/instances/${id}/background`,
    fileUrl: (path: string) => `asset://localhost/${encodeURIComponent(path)}?t=1`,
  };
  const own = { id: 'a', useAsBackground: true, hasBackground: true };

  it.each([
    ['nothing set', {}, null, false],
    [
      'the launcher picture',
      { backgroundImage: 'background_image' },
      '/home/u/.brask/background_image',
      true,
    ],
    [
      'the instance picture first',
      { instance: own, backgroundImage: 'background_image' },
      '/home/u/.brask/instances/a/background',
      false,
    ],
    [
      'an instance without a picture',
      { instance: { ...own, hasBackground: false }, backgroundImage: 'background_image' },
      '/home/u/.brask/background_image',
      true,
    ],
    ['an instance not asking', { instance: { ...own, useAsBackground: false } }, null, false],
    ['no data folder yet', { backgroundImage: 'background_image', dataRoot: null }, null, false],
    [
      'an instance picture that cannot be found',
      {
        instance: own,
        backgroundImage: 'background_image',
        instancePicture: () => Promise.reject({ kind: 'Io' }),
      },
      null,
      false,
    ],
  ] as const)('%s', async (_, sources, path, dimmed) => {
    const choice = await choosePicture({ ...base, ...sources });
    expect(choice).toEqual({ url: path && base.fileUrl(path), dimmed });
  });

  it('compares pictures without their time suffix', () => {
    expect(pictureFile('asset://localhost/a?t=1')).toBe(pictureFile('asset://localhost/a?t=2'));
    expect(pictureFile(null)).toBe('');
  });

  it('runs one choice at a time and once more for requests that came meanwhile', async () => {
    let running = 0;
    let most = 0;
    let runs = 0;
    const release: (() => void)[] = [];
    const run = serialRuns(async () => {
      runs++;
      running++;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => release.push(resolve));
      running--;
    });
    const first = run();
    void run();
    void run();
    expect(runs).toBe(1);
    release.shift()!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(runs).toBe(2);
    release.shift()!();
    await first;
    expect([runs, most]).toEqual([2, 1]);
  });
});

describe('the frame pacer', () => {
  const after = (costs: number[], software = false) => {
    const pacer = new FramePacer(software);
    for (const cost of costs) pacer.record(cost);
    return pacer;
  };
  const steady = (cost: number, frames = 40) => Array<number>(frames).fill(cost);

  it.each([
    ['cheap frames keep full resolution at 30 a second', steady(1), 1, pacing.fastest],
    ['a few expensive frames change nothing yet', steady(30, pacing.settle - 1), 1, pacing.slowest],
    [
      'frames that stay expensive go down to the coarsest resolution',
      steady(30),
      0.35,
      pacing.slowest,
    ],
    // Under the limit the resolution stays; the frames are spaced to the budget.
    ['a middling cost keeps the resolution and slows the frames', steady(4), 1, 80],
    ['nonsense measurements are ignored', [NaN, -1, Infinity, ...steady(1)], 1, pacing.fastest],
  ])('%s', (_, costs, scale, interval) => {
    const pacer = after(costs);
    expect(pacer.scale).toBe(scale);
    expect(pacer.interval).toBeCloseTo(interval, 0);
  });

  it('keeps drawing to the budgeted share of the time, and the camera moving however slow', () => {
    for (const cost of [0.5, 3, 12, 40, 200]) {
      const pacer = after(steady(cost));
      expect(pacer.interval).toBeLessThanOrEqual(pacing.slowest);
      if (pacer.interval < pacing.slowest) {
        expect(pacer.cost / pacer.interval).toBeLessThanOrEqual(pacing.budget + 1e-9);
      }
    }
  });

  it('starts a software renderer at half resolution and comes back up when frames are cheap', () => {
    const pacer = new FramePacer(true);
    expect(pacer.scale).toBe(0.5);
    for (const cost of steady(0.5)) pacer.record(cost);
    expect(pacer.scale).toBe(1);
  });

  it('lowers the resolution one step at a time, measuring each afresh', () => {
    const pacer = new FramePacer();
    const seen = new Set<number>();
    for (const cost of steady(20, 3 * pacing.settle)) {
      pacer.record(cost);
      seen.add(pacer.scale);
    }
    expect([...seen]).toEqual([1, 0.75, 0.5, 0.35]);
  });

  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)', true],
    ['Mesa softpipe', true],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)', false],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['', false],
  ])('%s draws in software: %s', (name, software) => {
    expect(isSoftwareRenderer(name)).toBe(software);
  });
});
