// The triangles of the block field, built in chunks of `chunkRows` block rows: the faces that can
// face the camera and are not covered, each with its outline as a band of two triangles, nearer
// rows after farther ones. Each vertex carries the row of its face rather than a fade, so the
// vertex stage fades and hides faces by the camera's depth: a chunk is built once, when it comes
// into view, and the camera's glide costs no rebuilding (a whole view's build costs far more
// processor time than drawing a frame).
//
// Neighbouring faces share outline edges. Bands are drawn without blending, so of an edge listed
// twice the later band covers the earlier one exactly: only the last band of each edge in a chunk
// is kept, which draws the same picture with about half the bands. Chunks are drawn far to near,
// so an edge that two chunks list is covered by the nearer one's band, as in one build.
import { carriesTree, HeightField, treeShape } from './field';

export const scene = {
  cameraX: -0.5,
  cameraY: 14.6,
  /** Blocks per second along +z. */
  speed: 2,
  /** The largest time step of one frame, in seconds. */
  stepCap: 0.05,
  viewDepth: 120,
  near: 0.2,
  /** tan of half the horizontal field of view (60 degrees). */
  tanHalfFov: Math.tan(Math.PI / 6),
  fadeStart: 66,
  nearAlpha: 1,
  farAlpha: 0.15,
  edgeMix: 0.55,
  /** Device pixels. */
  edgeWidth: 2,
  /** Window pixels, bottom corners. */
  cornerRadius: 16,
  /** Columns each side of the camera: ceil(120 * tan 30°) + 4. */
  halfWidth: 74,
} as const;

/** Block rows per chunk: chunk k holds the trees rooted and the blocks standing in rows 8k to 8k + 7. */
export const chunkRows = 8;
/**
 * Column groups of a chunk, each built and drawn apart: most of a near chunk lies outside the
 * view, and a group that does is not drawn at all.
 */
export const columnGroups = 4;
const groupColumns = Math.ceil((2 * scene.halfWidth + 2) / columnGroups);
/** Rows a tree's blocks reach from its trunk's row. */
const treeReach = 2;

/** Where the faces of a build lie: the box around them. */
export interface Bounds {
  left: number;
  right: number;
  top: number;
  near: number;
  far: number;
}

/** The chunks that hold the faces seen from camera depth `depth`. */
export function chunksInView(depth: number): { near: number; far: number } {
  const nearest = Math.floor(depth) - treeReach;
  const farthest = Math.ceil(depth + scene.viewDepth) + treeReach;
  return { near: Math.floor(nearest / chunkRows), far: Math.floor(farthest / chunkRows) };
}

/** The far wall's box, for a canvas of height / width `aspect` (null: no size yet). */
export function wallBox(aspect: number | null): WallBox {
  const { viewDepth, cameraX, cameraY, tanHalfFov } = scene;
  const halfWidth = viewDepth * tanHalfFov;
  return {
    left: cameraX - halfWidth,
    right: cameraX + halfWidth,
    bottom: cameraY - viewDepth * (aspect ?? 9 / 16) * tanHalfFov,
    top: cameraY,
  };
}

export interface WallBox {
  left: number;
  right: number;
  bottom: number;
  top: number;
}

// Every corner of a face or band is four signed bytes: x, y, the row of its face counted from the
// piece's first row, and flags. A piece of the field spans 158 columns, 16 block heights and a
// dozen rows, so a byte holds each; the renderer adds the piece's first row. The corners of each
// quad (face or band) are drawn as the triangles 0-1-2 and 0-2-3, from one index list that all
// pieces share.
export const vertexBytes = 4;
export const quadCorners = 4;
/** Face flags: the corner stands at the far side of its row (z = row + 1). */
export const farSide = 1;
/** Face flags: a corner of the far wall; x and y (0 or 1) choose the side of its box. */
export const wallCorner = 2;
// Band flags: farSide for the edge's lower end, then the edge's axis (0 x, 1 y, 2 z) from bit 1,
// then the band's corner (0 to 3, see the renderer's band program) from bit 3.
export const axisShift = 1;
export const cornerShift = 3;

/** A byte or index list that grows by doubling and is reused between builds. */
class Growing<T extends Int8Array | Int32Array> {
  length = 0;
  constructor(
    public data: T,
    private readonly make: (size: number) => T,
  ) {}

  reserve(count: number): T {
    if (this.length + count > this.data.length) {
      let size = this.data.length * 2;
      while (size < this.length + count) size *= 2;
      const larger = this.make(size);
      larger.set(this.data.subarray(0, this.length));
      this.data = larger;
    }
    return this.data;
  }
}

export interface GeometrySizes {
  faceBytes: number;
  bandBytes: number;
  listings: number;
}

// A column group lists at most about 530 faces and 2,100 edges, of which it keeps some 1,250 as
// bands: the lists start just above that and a whole chunk's build (four groups) grows them.
export const initialSizes: GeometrySizes = {
  faceBytes: 9_000,
  bandBytes: 20_000,
  listings: 2_200,
};

// Places the edge table starts with: kept at most half full, it holds a column group's edges.
const listingBits = 12;
// An edge as a face lists it: its lower end (x, y, row offset, far side), its axis and its key.
const listingStride = 6;

/**
 * The last listing of each edge key, in typed arrays that are reused from build to build: a Map
 * filled with thousands of edges for every piece of the field leaves garbage behind each time,
 * which the page holds until the script engine collects it.
 */
export class LastListing {
  #keys: Int32Array;
  #values: Int32Array;
  #shift: number;
  #count = 0;

  /** `bits`: the table starts with 2^bits places. */
  constructor(bits = listingBits) {
    this.#keys = new Int32Array(1 << bits).fill(-1);
    this.#values = new Int32Array(1 << bits);
    this.#shift = 32 - bits;
  }

  /** The places the table has now. */
  get capacity(): number {
    return this.#keys.length;
  }

  clear(): void {
    if (this.#count === 0) return;
    this.#keys.fill(-1);
    this.#count = 0;
  }

  /** Keys are whole numbers from 0 to 2^31 - 1. */
  set(key: number, value: number): void {
    let slot = this.#slot(key);
    if (this.#keys[slot] !== key) {
      // Kept at most half full, so that a probe ends after a few steps.
      if ((this.#count + 1) * 2 > this.#keys.length) {
        this.#grow();
        slot = this.#slot(key);
      }
      this.#keys[slot] = key;
      this.#count += 1;
    }
    this.#values[slot] = value;
  }

  /** The value set last for `key`, or -1. */
  get(key: number): number {
    const slot = this.#slot(key);
    return this.#keys[slot] === key ? this.#values[slot]! : -1;
  }

  // The place that holds `key`, or the empty one where it would go. The product's high bits
  // depend on every bit of the key.
  #slot(key: number): number {
    const keys = this.#keys;
    const mask = keys.length - 1;
    let slot = Math.imul(key, 0x9e3779b1) >>> this.#shift;
    while (keys[slot] !== key && keys[slot] !== -1) slot = (slot + 1) & mask;
    return slot;
  }

  #grow(): void {
    const keys = this.#keys;
    const values = this.#values;
    this.#keys = new Int32Array(keys.length * 2).fill(-1);
    this.#values = new Int32Array(keys.length * 2);
    this.#shift -= 1;
    for (let i = 0; i < keys.length; i++) {
      if (keys[i] === -1) continue;
      const slot = this.#slot(keys[i]!);
      this.#keys[slot] = keys[i]!;
      this.#values[slot] = values[i]!;
    }
  }
}

// Edges are unit segments along one axis: the lower end and the axis name one.
function edgeKey(x: number, y: number, rowOffset: number, side: number, axis: number) {
  return (((rowOffset + side + 8) * 32 + y) * 256 + x + 128) * 3 + axis;
}

/** A corner as the renderer places it: x, y, z and the row of its face. */
export type Corner = [number, number, number, number];

export class FieldGeometry {
  readonly heights = new HeightField();
  /** The faces' corners, four to a face. */
  readonly faces: Growing<Int8Array>;
  /** The outline bands' corners, four to a band: the last listing of each edge. */
  readonly bands: Growing<Int8Array>;
  readonly #listed: Growing<Int32Array>;
  readonly #lastListing = new LastListing();
  #row = 0;
  /** The box around the last build's faces. */
  bounds: Bounds = { left: 0, right: 0, top: 0, near: 0, far: 0 };

  constructor(sizes: GeometrySizes = initialSizes) {
    const bytes = (n: number) => new Int8Array(n);
    const ints = (n: number) => new Int32Array(n);
    this.faces = new Growing(bytes(sizes.faceBytes), bytes);
    this.bands = new Growing(bytes(sizes.bandBytes), bytes);
    this.#listed = new Growing(ints(sizes.listings * listingStride), ints);
  }

  /** The first row of the last build: the rows of its corners count from it. */
  get firstRow(): number {
    return this.#row;
  }
  get faceCount(): number {
    return this.faces.length / (quadCorners * vertexBytes);
  }
  get bandCount(): number {
    return this.bands.length / (quadCorners * vertexBytes);
  }

  /** Corner `corner` of face `face`. */
  faceCorner(face: number, corner: number): Corner {
    const at = (face * quadCorners + corner) * vertexBytes;
    const f = this.faces.data;
    const row = this.#row + f[at + 2]!;
    return [f[at]!, f[at + 1]!, row + (f[at + 3]! & farSide), row];
  }

  /** The two ends of band `band` (the lower one first) and the row of its face. */
  bandEnds(band: number): { a: number[]; b: number[]; row: number } {
    const at = band * quadCorners * vertexBytes;
    const e = this.bands.data;
    const flags = e[at + 3]!;
    const row = this.#row + e[at + 2]!;
    const a = [e[at]!, e[at + 1]!, row + (flags & farSide)];
    const b = [...a];
    b[(flags >> axisShift) & 3]! += 1;
    return { a, b, row };
  }

  /**
   * Builds chunk `chunk`: the blocks standing and the trees rooted in its rows, in all its columns
   * or in column group `group`.
   */
  build(chunk: number, group?: number): void {
    const { halfWidth, cameraX, cameraY } = scene;
    const fromX = group === undefined ? -halfWidth - 1 : -halfWidth - 1 + group * groupColumns;
    const toX = group === undefined ? halfWidth : Math.min(halfWidth, fromX + groupColumns - 1);
    const first = chunk * chunkRows;
    const last = first + chunkRows - 1;
    this.#row = first;
    this.faces.length = 0;
    this.bands.length = 0;
    this.#listed.length = 0;
    this.#lastListing.clear();

    // The trees whose blocks may cover a face of the chunk's blocks or trees.
    const heights = this.heights;
    const trees = new Set<number>();
    const key = (x: number, y: number, z: number) => x + 256 + y * 1024 + z * 32768;
    for (let z = first - 2 * treeReach - 1; z <= last + 2 * treeReach + 1; z++) {
      for (let x = -halfWidth - 1; x <= halfWidth; x++) {
        const top = heights.height(x, z);
        if (!carriesTree(x, z, top)) continue;
        for (const [dx, dy, dz] of treeShape) trees.add(key(x + dx, top + 1 + dy, z + dz));
      }
    }
    const solid = (x: number, y: number, z: number) =>
      y < 1 || y <= heights.height(x, z) || trees.has(key(x, y, z));

    // Faces are listed by their corners' coordinates, not as arrays: a chunk adds thousands.
    const visit = (x: number, y: number, z: number) => {
      if (!solid(x, y, z - 1)) this.#face(z, x, y, z, x + 1, y, z, x + 1, y + 1, z, x, y + 1, z);
      if (cameraX < x && !solid(x - 1, y, z)) {
        this.#face(z, x, y, z, x, y, z + 1, x, y + 1, z + 1, x, y + 1, z);
      }
      if (cameraX > x + 1 && !solid(x + 1, y, z)) {
        const e = x + 1;
        this.#face(z, e, y, z, e, y + 1, z, e, y + 1, z + 1, e, y, z + 1);
      }
      if (cameraY > y + 1 && !solid(x, y + 1, z)) {
        const t = y + 1;
        this.#face(z, x, t, z, x + 1, t, z, x + 1, t, z + 1, x, t, z + 1);
      }
      if (cameraY < y && !solid(x, y - 1, z)) {
        this.#face(z, x, y, z, x, y, z + 1, x + 1, y, z + 1, x + 1, y, z);
      }
    };

    for (let z = last; z >= first; z--) {
      for (let x = fromX; x <= toX; x++) {
        const top = heights.height(x, z);
        let lowest = heights.height(x, z - 1);
        if (x >= 1) lowest = Math.min(lowest, heights.height(x - 1, z));
        if (x <= -2) lowest = Math.min(lowest, heights.height(x + 1, z));
        for (let y = Math.max(1, Math.min(top, lowest)); y <= top; y++) visit(x, y, z);
        if (carriesTree(x, z, top)) {
          for (const [dx, dy, dz] of treeShape) visit(x + dx, top + 1 + dy, z + dz);
        }
      }
    }
    this.#keepLastBands();
    this.#measure();
  }

  #measure(): void {
    const bounds = {
      left: Infinity,
      right: -Infinity,
      top: -Infinity,
      near: Infinity,
      far: -Infinity,
    };
    for (let face = 0; face < this.faceCount; face++) {
      for (let corner = 0; corner < quadCorners; corner++) {
        const [x, y, z] = this.faceCorner(face, corner);
        bounds.left = Math.min(bounds.left, x);
        bounds.right = Math.max(bounds.right, x);
        bounds.top = Math.max(bounds.top, y);
        bounds.near = Math.min(bounds.near, z);
        bounds.far = Math.max(bounds.far, z);
      }
    }
    this.bounds = bounds;
  }

  #face(
    row: number,
    ax: number,
    ay: number,
    az: number,
    bx: number,
    by: number,
    bz: number,
    cx: number,
    cy: number,
    cz: number,
    dx: number,
    dy: number,
    dz: number,
  ): void {
    const offset = row - this.#row;
    const f = this.faces.reserve(quadCorners * vertexBytes);
    const at = this.faces.length;
    const corner = (to: number, x: number, y: number, z: number) => {
      f[to] = x;
      f[to + 1] = y;
      f[to + 2] = offset;
      f[to + 3] = z - row;
    };
    corner(at, ax, ay, az);
    corner(at + 4, bx, by, bz);
    corner(at + 8, cx, cy, cz);
    corner(at + 12, dx, dy, dz);
    this.faces.length = at + quadCorners * vertexBytes;
    this.#edge(ax, ay, az, bx, by, bz, row);
    this.#edge(bx, by, bz, cx, cy, cz, row);
    this.#edge(cx, cy, cz, dx, dy, dz, row);
    this.#edge(dx, dy, dz, ax, ay, az, row);
  }

  #edge(ax: number, ay: number, az: number, bx: number, by: number, bz: number, row: number) {
    const listed = this.#listed.reserve(listingStride);
    const at = this.#listed.length;
    const x = Math.min(ax, bx);
    const y = Math.min(ay, by);
    const offset = row - this.#row;
    const side = Math.min(az, bz) - row;
    const axis = ax !== bx ? 0 : ay !== by ? 1 : 2;
    const key = edgeKey(x, y, offset, side, axis);
    listed[at] = x;
    listed[at + 1] = y;
    listed[at + 2] = offset;
    listed[at + 3] = side;
    listed[at + 4] = axis;
    listed[at + 5] = key;
    this.#listed.length = at + listingStride;
    this.#lastListing.set(key, at);
  }

  // A band for each edge's last listing, in the order listed.
  #keepLastBands(): void {
    const listed = this.#listed.data;
    for (let at = 0; at < this.#listed.length; at += listingStride) {
      if (this.#lastListing.get(listed[at + 5]!) !== at) continue;
      const e = this.bands.reserve(quadCorners * vertexBytes);
      let to = this.bands.length;
      const flags = listed[at + 3]! | (listed[at + 4]! << axisShift);
      for (let corner = 0; corner < quadCorners; corner++) {
        e[to] = listed[at]!;
        e[to + 1] = listed[at + 1]!;
        e[to + 2] = listed[at + 2]!;
        e[to + 3] = flags | (corner << cornerShift);
        to += vertexBytes;
      }
      this.bands.length = to;
    }
  }
}
