// The world-map viewer's tiles: which are asked for, fetched, decoded, shown or failed, at most
// 24 requests and 24 decodes at a time, nearest to the middle of the view first. Every reset
// starts a new round of answers, which keeps those for an earlier world out of the view.
import { latest } from '../newest';
import {
  inRange,
  nearestTile,
  parseTileKey,
  tileKey,
  widen,
  type Rect,
  type TileRange,
} from './geometry';

export const maxRequests = 24;
export const maxDecodes = 24;
/** Decoded tiles this many tiles outside the visible range are released. */
export const keepMargin = 3;

export interface TileSource<Picture> {
  /** The tile's PNG as Base64. */
  fetch(tx: number, tz: number): Promise<string>;
  decode(bytes: Uint8Array): Promise<Picture>;
  release(picture: Picture): void;
  /** What the view sees now. */
  visible(): { rect: Rect; range: TileRange };
  /** A tile was decoded or failed: the view redraws and may show the error. */
  changed(): void;
}

function base64Bytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export class TileStore<Picture> {
  readonly fetched = new Map<string, Uint8Array>();
  readonly pictures = new Map<string, Picture>();
  readonly fadeStart = new Map<string, number>();
  readonly failed = new Set<string>();
  loadedCount = 0;
  error: string | null = null;
  private readonly inFlight = new Set<string>();
  private readonly pending = new Set<string>();
  private readonly decoding = new Set<string>();
  private readonly decodeQueue: string[] = [];
  private readonly rounds = latest();

  constructor(
    private readonly source: TileSource<Picture>,
    private readonly tileSize: () => number,
    private readonly now: () => number = () => performance.now(),
    private readonly errorText: (error: unknown) => string = String,
  ) {}

  /** Forgets every tile; answers still on their way are stale. */
  reset(): void {
    this.rounds.drop();
    for (const picture of this.pictures.values()) this.source.release(picture);
    for (const store of [this.fetched, this.pictures, this.fadeStart]) store.clear();
    for (const set of [this.failed, this.inFlight, this.pending, this.decoding]) set.clear();
    this.decodeQueue.length = 0;
    this.loadedCount = 0;
    this.error = null;
  }

  /** Asks for what the view needs: decodes of fetched tiles first, then requests. */
  load(): void {
    const { range } = this.source.visible();
    for (const key of this.fetched.keys()) {
      if (this.isBusy(key) || this.pictures.has(key) || this.failed.has(key)) continue;
      if (inRange(range, ...parseTileKey(key))) this.decodeQueue.push(key);
    }
    this.releaseFar();
    for (let tz = range.minTz; tz <= range.maxTz; tz += 1) {
      for (let tx = range.minTx; tx <= range.maxTx; tx += 1) {
        const key = tileKey(tx, tz);
        if (this.pictures.has(key) || this.failed.has(key) || this.fetched.has(key)) continue;
        if (this.inFlight.has(key) || this.pending.has(key)) continue;
        this.pending.add(key);
      }
    }
    this.dispatch();
    this.decodeNext();
  }

  private isBusy(key: string): boolean {
    return this.decoding.has(key) || this.decodeQueue.includes(key);
  }

  /** Releases decoded tiles far outside the view; their bytes stay for when they come back. */
  releaseFar(): void {
    const keep = widen(this.source.visible().range, keepMargin);
    for (const [key, picture] of this.pictures) {
      if (inRange(keep, ...parseTileKey(key))) continue;
      this.source.release(picture);
      this.pictures.delete(key);
      this.fadeStart.delete(key);
    }
  }

  private fail(key: string, error: unknown): void {
    this.failed.add(key);
    if (this.loadedCount === 0) this.error = this.errorText(error);
  }

  private dispatch(): void {
    while (this.inFlight.size < maxRequests && this.pending.size > 0) {
      const key = nearestTile(this.pending, this.source.visible().rect, this.tileSize())!;
      this.pending.delete(key);
      this.inFlight.add(key);
      void this.request(key);
    }
  }

  private async request(key: string): Promise<void> {
    const current = this.rounds.join();
    const [tx, tz] = parseTileKey(key);
    try {
      const png = await this.source.fetch(tx, tz);
      if (!current()) return;
      this.fetched.set(key, base64Bytes(png));
      this.fadeStart.set(key, this.now());
      this.error = null;
      this.decodeQueue.push(key);
    } catch (error) {
      if (!current()) return;
      this.fail(key, error);
      this.source.changed();
    }
    this.inFlight.delete(key);
    this.dispatch();
    this.decodeNext();
  }

  private decodeNext(): void {
    while (this.decoding.size < maxDecodes && this.decodeQueue.length > 0) {
      const key = this.decodeQueue.shift()!;
      this.decoding.add(key);
      void this.decode(key);
    }
  }

  private async decode(key: string): Promise<void> {
    const current = this.rounds.join();
    const bytes = this.fetched.get(key);
    try {
      if (!bytes) throw new Error(`no bytes for tile ${key}`);
      const picture = await this.source.decode(bytes);
      if (!current()) {
        this.source.release(picture);
        return;
      }
      this.pictures.set(key, picture);
      this.loadedCount += 1;
      this.error = null;
      this.releaseFar();
    } catch (error) {
      if (!current()) return;
      this.fail(key, error);
    }
    this.decoding.delete(key);
    this.source.changed();
    this.decodeNext();
  }
}
