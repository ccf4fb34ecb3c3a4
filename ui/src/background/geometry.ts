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
// so an edge that two chunks list is covered by the nearer one's band, as in one build. A band is
// one record of its two ends and its row; the renderer draws each record as the four corners of
// its band.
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

/** The row the far wall's vertices carry: it stands at the view depth ahead of the camera. */
export const wallRow = -1;

/** The chunks that hold the faces seen from camera depth `depth`. */
export function chunksInView(depth: number): { near: number; far: number } {
  const nearest = Math.floor(depth) - treeReach;
  const farthest = Math.ceil(depth + scene.viewDepth) + treeReach;
  return { near: Math.floor(nearest / chunkRows), far: Math.floor(farthest / chunkRows) };
}

/** The far wall's corners, for a canvas of height / width `aspect` (null: no size yet). */
export function wallCorners(aspect: number | null): Float32Array {
  const { viewDepth, cameraX, cameraY, tanHalfFov } = scene;
  const halfWidth = viewDepth * tanHalfFov;
  const bottom = cameraY - viewDepth * (aspect ?? 9 / 16) * tanHalfFov;
  const left = cameraX - halfWidth;
  const right = cameraX + halfWidth;
  // prettier-ignore
  return new Float32Array([
    left, bottom, 0, wallRow,
    right, bottom, 0, wallRow,
    right, cameraY, 0, wallRow,
    left, cameraY, 0, wallRow,
  ]);
}

export const faceStride = 4; // x, y, z, row
export const edgeStride = 8; // a x, y, z, row, b x, y, z, key

/** A float or index list that grows by doubling and is reused between builds. */
class Growing<T extends Float32Array | Uint32Array> {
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
  faceFloats: number;
  indices: number;
  edgeFloats: number;
}

// A column group lists at most about 530 faces and 2,100 edges, of which it keeps some 1,250:
// the lists start just above that and a whole chunk's build (four groups) grows them.
export const initialSizes: GeometrySizes = {
  faceFloats: 9_000,
  indices: 3_400,
  edgeFloats: 18_000,
};

// Places the edge table starts with: kept at most half full, it holds a column group's edges.
const listingBits = 12;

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

// Edges are unit segments along one axis: the lower end and the axis name one, counted from the
// build's row so that the number stays small.
function edgeKey(
  row: number,
  ax: number,
  ay: number,
  az: number,
  bx: number,
  by: number,
  bz: number,
) {
  const axis = ax !== bx ? 0 : ay !== by ? 1 : 2;
  const x = Math.min(ax, bx) + 128;
  const y = Math.min(ay, by);
  const z = Math.min(az, bz) - row + 8;
  return ((z * 32 + y) * 256 + x) * 3 + axis;
}

export class FieldGeometry {
  readonly heights = new HeightField();
  readonly faces: Growing<Float32Array>;
  readonly indices: Growing<Uint32Array>;
  /** Every edge as the faces list it, then only the bands drawn: the last listing of each. */
  readonly edges: Growing<Float32Array>;
  readonly #lastListing = new LastListing();
  #row = 0;
  /** The box around the last build's faces. */
  bounds: Bounds = { left: 0, right: 0, top: 0, near: 0, far: 0 };

  constructor(sizes: GeometrySizes = initialSizes) {
    const floats = (n: number) => new Float32Array(n);
    const indices = (n: number) => new Uint32Array(n);
    this.faces = new Growing(floats(sizes.faceFloats), floats);
    this.indices = new Growing(indices(sizes.indices), indices);
    this.edges = new Growing(floats(sizes.edgeFloats), floats);
  }

  /** The vertex count of the faces. */
  get faceVertices(): number {
    return this.faces.length / faceStride;
  }
  /** The count of outline bands. */
  get edgeBands(): number {
    return this.edges.length / edgeStride;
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
    this.indices.length = 0;
    this.edges.length = 0;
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
    const f = this.faces.data;
    const bounds = {
      left: Infinity,
      right: -Infinity,
      top: -Infinity,
      near: Infinity,
      far: -Infinity,
    };
    for (let at = 0; at < this.faces.length; at += faceStride) {
      bounds.left = Math.min(bounds.left, f[at]!);
      bounds.right = Math.max(bounds.right, f[at]!);
      bounds.top = Math.max(bounds.top, f[at + 1]!);
      bounds.near = Math.min(bounds.near, f[at + 2]!);
      bounds.far = Math.max(bounds.far, f[at + 2]!);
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
    this.#quad(ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz, row);
    this.#edge(ax, ay, az, bx, by, bz, row);
    this.#edge(bx, by, bz, cx, cy, cz, row);
    this.#edge(cx, cy, cz, dx, dy, dz, row);
    this.#edge(dx, dy, dz, ax, ay, az, row);
  }

  #quad(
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
    row: number,
  ): void {
    const first = this.faces.length / faceStride;
    const f = this.faces.reserve(4 * faceStride);
    let at = this.faces.length;
    f[at] = ax;
    f[at + 1] = ay;
    f[at + 2] = az;
    f[at + 3] = row;
    f[at + 4] = bx;
    f[at + 5] = by;
    f[at + 6] = bz;
    f[at + 7] = row;
    f[at + 8] = cx;
    f[at + 9] = cy;
    f[at + 10] = cz;
    f[at + 11] = row;
    f[at + 12] = dx;
    f[at + 13] = dy;
    f[at + 14] = dz;
    f[at + 15] = row;
    this.faces.length = at + 16;
    const indices = this.indices.reserve(6);
    at = this.indices.length;
    indices[at] = first;
    indices[at + 1] = first + 1;
    indices[at + 2] = first + 2;
    indices[at + 3] = first;
    indices[at + 4] = first + 2;
    indices[at + 5] = first + 3;
    this.indices.length = at + 6;
  }

  #edge(ax: number, ay: number, az: number, bx: number, by: number, bz: number, row: number) {
    const listed = this.edges.reserve(edgeStride);
    const at = this.edges.length;
    const key = edgeKey(this.#row, ax, ay, az, bx, by, bz);
    listed[at] = ax;
    listed[at + 1] = ay;
    listed[at + 2] = az;
    listed[at + 3] = row;
    listed[at + 4] = bx;
    listed[at + 5] = by;
    listed[at + 6] = bz;
    listed[at + 7] = key;
    this.edges.length = at + edgeStride;
    this.#lastListing.set(key, at);
  }

  // Keeps each edge's last listing, in the order listed: the list shrinks in place.
  #keepLastBands(): void {
    const edges = this.edges.data;
    let to = 0;
    for (let at = 0; at < this.edges.length; at += edgeStride) {
      if (this.#lastListing.get(edges[at + 7]!) !== at) continue;
      if (to !== at) edges.copyWithin(to, at, at + edgeStride);
      to += edgeStride;
    }
    this.edges.length = to;
  }
}
