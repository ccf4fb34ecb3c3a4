// What the world-map viewer reckons without the page: the view's scale and offset, the world
// rectangle and tiles it shows, the block under the pointer, wheel zoom factors and which waiting
// tile to ask for next.

/** Screen pixels per block and the screen position of world point (0, 0). */
export interface View {
  scale: number;
  offsetX: number;
  offsetY: number;
}

export interface Rect {
  minX: number;
  minZ: number;
  maxX: number;
  maxZ: number;
}

export interface TileRange {
  minTx: number;
  maxTx: number;
  minTz: number;
  maxTz: number;
}

/** The width or height the first scale is measured against. */
export const referenceSize = 512;

export function clampScale(scale: number, minScale: number, maxScale: number): number {
  return Math.min(Math.max(scale, minScale), maxScale);
}

/** The view after a reset: `centre` in the middle of a `width` by `height` container. */
export function initialView(
  width: number,
  height: number,
  centerX: number,
  centerZ: number,
  minScale: number,
  maxScale: number,
): View {
  const scale = clampScale(Math.min(width, height) / referenceSize, minScale, maxScale);
  return { scale, offsetX: width / 2 - centerX * scale, offsetY: height / 2 - centerZ * scale };
}

export function visibleWorldRect(view: View, width: number, height: number): Rect {
  return {
    minX: -view.offsetX / view.scale,
    minZ: -view.offsetY / view.scale,
    maxX: (width - view.offsetX) / view.scale,
    maxZ: (height - view.offsetY) / view.scale,
  };
}

export function tileRange(rect: Rect, tileSize: number): TileRange {
  return {
    minTx: Math.floor(rect.minX / tileSize),
    maxTx: Math.floor(rect.maxX / tileSize),
    minTz: Math.floor(rect.minZ / tileSize),
    maxTz: Math.floor(rect.maxZ / tileSize),
  };
}

/** The range widened by `margin` tiles on every side. */
export function widen(range: TileRange, margin: number): TileRange {
  return {
    minTx: range.minTx - margin,
    maxTx: range.maxTx + margin,
    minTz: range.minTz - margin,
    maxTz: range.maxTz + margin,
  };
}

export function inRange(range: TileRange, tx: number, tz: number): boolean {
  return tx >= range.minTx && tx <= range.maxTx && tz >= range.minTz && tz <= range.maxTz;
}

export const tileKey = (tx: number, tz: number) => `${tx},${tz}`;
export function parseTileKey(key: string): [number, number] {
  const [tx, tz] = key.split(',').map(Number);
  return [tx!, tz!];
}

/** The world block in the middle of a tile: what the tile's request is centred on. */
export function tileCentre(tx: number, tz: number, tileSize: number): [number, number] {
  return [(tx + 0.5) * tileSize, (tz + 0.5) * tileSize];
}

export function blockAt(view: View, x: number, y: number): [number, number] {
  return [Math.floor((x - view.offsetX) / view.scale), Math.floor((y - view.offsetY) / view.scale)];
}

/**
 * The view scaled to `scale` with the world point under screen point (x, y) kept there.
 * `anchor` is that world point when it was taken earlier (a smooth zoom keeps its first anchor).
 */
export function zoomedView(
  view: View,
  scale: number,
  x: number,
  y: number,
  anchor: [number, number] = [(x - view.offsetX) / view.scale, (y - view.offsetY) / view.scale],
): View {
  return { scale, offsetX: x - anchor[0] * scale, offsetY: y - anchor[1] * scale };
}

/**
 * The zoom factor of one wheel event: line and page deltas count as 16 and 120 pixels; a
 * Control-flagged event (a pinch, or Control held) zooms faster.
 */
export function wheelFactor(deltaY: number, deltaMode: number, ctrlKey: boolean): number {
  const unit = deltaMode === 1 ? 16 : deltaMode === 2 ? 120 : 1;
  const delta = deltaY * unit;
  const factor = Math.exp(-delta * (ctrlKey ? 0.01 : 0.0016));
  return Math.min(Math.max(factor, 0.2), 5);
}

/** One step of the smooth zoom towards `target`; snaps once close enough. */
export function zoomStep(scale: number, target: number): number {
  const difference = target - scale;
  return Math.abs(difference) < 0.0005 ? target : scale + difference * 0.25;
}

/**
 * Of the waiting tiles (in the order they were added), the one whose centre is nearest to the
 * middle of `rect`; the earliest added wins a tie.
 */
export function nearestTile(pending: Iterable<string>, rect: Rect, tileSize: number) {
  const midX = (rect.minX + rect.maxX) / 2;
  const midZ = (rect.minZ + rect.maxZ) / 2;
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const key of pending) {
    const [cx, cz] = tileCentre(...parseTileKey(key), tileSize);
    const distance = (cx - midX) ** 2 + (cz - midZ) ** 2;
    if (distance < bestDistance) {
      best = key;
      bestDistance = distance;
    }
  }
  return best;
}
