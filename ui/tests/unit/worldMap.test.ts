// The world-map viewer's geometry and its tile bookkeeping, with tiles fetched and decoded by the
// test: the first view, tile centres, zoom limits, nearest-first requests, stale answers after a
// reset and failed tiles.
import { describe, expect, it } from 'vitest';

import {
  blockAt,
  clampScale,
  initialView,
  nearestTile,
  tileCentre,
  tileRange,
  visibleWorldRect,
  wheelFactor,
  zoomedView,
  zoomStep,
  type View,
} from '../../src/worldmap/geometry';
import { maxRequests, TileStore } from '../../src/worldmap/tiles';

describe('world-map geometry', () => {
  it('opens a 400 by 300 view at 300/512 px per block with the centre in the middle', () => {
    const view = initialView(400, 300, 100, -200, 0.15, 64);
    expect(view.scale).toBe(0.5859375);
    expect(blockAt(view, 200, 150)).toEqual([100, -200]);
    // A tiny container stays at the smallest scale.
    expect(initialView(20, 20, 0, 0, 0.15, 64).scale).toBe(0.15);
  });

  it('maps tiles to their centres and the visible rectangle to tiles', () => {
    expect(tileCentre(-1, 0, 64)).toEqual([-32, 32]);
    expect(tileCentre(2, -3, 64)).toEqual([160, -160]);
    const view: View = { scale: 1, offsetX: 100, offsetY: 50 };
    const rect = visibleWorldRect(view, 200, 100);
    expect(rect).toEqual({ minX: -100, minZ: -50, maxX: 100, maxZ: 50 });
    expect(tileRange(rect, 64)).toEqual({ minTx: -2, maxTx: 1, minTz: -1, maxTz: 0 });
    expect(blockAt(view, 99.5, 49)).toEqual([-1, -1]);
  });

  it('clamps zoom to the scale range and keeps the anchor block in place', () => {
    expect(clampScale(0.01, 0.15, 64)).toBe(0.15);
    expect(clampScale(100, 0.15, 64)).toBe(64);
    let scale = 1;
    for (let i = 0; i < 40; i += 1)
      scale = clampScale(scale * wheelFactor(500, 0, false), 0.15, 64);
    expect(scale).toBe(0.15);
    const view = zoomedView({ scale: 2, offsetX: 10, offsetY: 20 }, 4, 50, 60);
    expect(blockAt(view, 50, 60)).toEqual([20, 20]);
    expect(zoomStep(1, 2)).toBe(1.25);
    expect(zoomStep(1.9996, 2)).toBe(2);
  });

  it('reckons wheel factors by delta mode and the Control flag, within [0.2, 5]', () => {
    expect(wheelFactor(100, 0, false)).toBeCloseTo(Math.exp(-0.16));
    expect(wheelFactor(3, 1, false)).toBeCloseTo(Math.exp(-48 * 0.0016));
    expect(wheelFactor(-10, 0, true)).toBeCloseTo(Math.exp(0.1));
    expect(wheelFactor(2, 2, true)).toBe(0.2);
    expect(wheelFactor(-1000, 0, true)).toBe(5);
  });

  it('picks the waiting tile nearest the middle, the earliest on a tie', () => {
    const rect = { minX: -64, minZ: -64, maxX: 64, maxZ: 64 };
    expect(nearestTile(['3,3', '-1,0', '0,-1', '0,0'], rect, 64)).toBe('-1,0');
    expect(nearestTile([], rect, 64)).toBeNull();
  });
});

interface Call {
  tx: number;
  tz: number;
  resolve(png: string): void;
  reject(error: unknown): void;
}

function harness(range = { minTx: -2, maxTx: 1, minTz: -2, maxTz: 1 }) {
  const calls: Call[] = [];
  const released: string[] = [];
  const view = { range, rect: { minX: 0, minZ: 0, maxX: 1, maxZ: 1 } };
  const store = new TileStore<string>(
    {
      fetch: (tx, tz) => new Promise((resolve, reject) => calls.push({ tx, tz, resolve, reject })),
      decode: async (bytes) => new TextDecoder().decode(bytes),
      release: (picture) => released.push(picture),
      visible: () => view,
      changed: () => {},
    },
    () => 64,
    () => 0,
    (error) => `failed: ${String(error)}`,
  );
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { calls, released, view, store, settle };
}

describe('world-map tiles', () => {
  it('asks for at most 24 tiles at once, the middle first', async () => {
    const { calls, store, settle } = harness({ minTx: -3, maxTx: 3, minTz: -3, maxTz: 3 });
    store.load();
    expect(calls).toHaveLength(maxRequests);
    expect([calls[0]!.tx, calls[0]!.tz]).toEqual([0, 0]);
    calls[0]!.resolve(btoa('tile 0,0'));
    await settle();
    expect(calls).toHaveLength(maxRequests + 1);
    expect(store.pictures.get('0,0')).toBe('tile 0,0');
    expect(store.loadedCount).toBe(1);
  });

  it('drops answers for the world before a reset', async () => {
    const { calls, store, settle } = harness({ minTx: 0, maxTx: 0, minTz: 0, maxTz: 0 });
    store.load();
    store.reset();
    calls[0]!.resolve(btoa('old world'));
    await settle();
    expect(store.pictures.size).toBe(0);
    store.load();
    expect(calls).toHaveLength(2);
    calls[1]!.resolve(btoa('new world'));
    await settle();
    expect(store.pictures.get('0,0')).toBe('new world');
  });

  it('asks for a failed tile again only after a reset; errors show until a tile does', async () => {
    const { calls, store, settle } = harness({ minTx: 0, maxTx: 2, minTz: 0, maxTz: 0 });
    store.load();
    expect(calls).toHaveLength(3);
    calls[0]!.reject({ kind: 'WorldMap', message: 'no region' });
    await settle();
    expect(store.error).toBe('failed: [object Object]');
    calls[1]!.resolve(btoa('tile'));
    await settle();
    expect(store.error).toBeNull();
    // Once a tile shows, later failures stay quiet.
    calls[2]!.reject('broken');
    await settle();
    expect(store.error).toBeNull();
    store.load();
    expect(calls).toHaveLength(3);
    store.reset();
    store.load();
    expect(calls).toHaveLength(6);
  });

  it('releases far tiles and decodes them again from their bytes without asking', async () => {
    const { calls, released, view, store, settle } = harness({
      minTx: 0,
      maxTx: 0,
      minTz: 0,
      maxTz: 0,
    });
    store.load();
    calls[0]!.resolve(btoa('home'));
    await settle();
    view.range = { minTx: 10, maxTx: 10, minTz: 0, maxTz: 0 };
    store.load();
    expect(released).toEqual(['home']);
    view.range = { minTx: 0, maxTx: 0, minTz: 0, maxTz: 0 };
    store.load();
    await settle();
    expect(store.pictures.get('0,0')).toBe('home');
    expect(calls.filter((call) => call.tx === 0)).toHaveLength(1);
  });
});
