// The triangles of the block field as the camera sees it from one block row: the faces that can
// face the camera and are not covered, each with its outline as a band of two triangles, nearer
// rows after farther ones. Rebuilt only when the camera enters a new row.
//
// Neighbouring faces share outline edges. Bands are drawn without blending, so of an edge listed
// twice the later band covers the earlier one exactly: only the last band of each edge is kept,
// which draws the same picture with about half the bands. A band is one record of its two ends
// and its colour mix; the renderer draws each record as the four corners of its band.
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

export const faceStride = 4; // x, y, z, alpha
export const edgeStride = 8; // a x, y, z, mix, b x, y, z, key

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

// A build from any camera depth lists at most about 342,000 face floats, 128,000 indices and
// 684,000 edge floats (before the shared edges are dropped), whatever the canvas's shape: the
// lists start just above that and never grow in use. Each megabyte reserved here is held by the
// page for as long as it is open.
export const initialSizes: GeometrySizes = {
  faceFloats: 360_000,
  indices: 136_000,
  edgeFloats: 720_000,
};

/**
 * The last listing of each edge key, in typed arrays that are reused from build to build: a Map
 * filled with some 85,000 edges twice a second leaves megabytes of garbage behind each time,
 * which the page holds until the script engine collects it.
 */
export class LastListing {
  #keys: Int32Array;
  #values: Int32Array;
  #shift: number;
  #count = 0;

  /** `bits`: the table starts with 2^bits places; a build keeps some 46,000 edges. */
  constructor(bits = 17) {
    this.#keys = new Int32Array(1 << bits).fill(-1);
    this.#values = new Int32Array(1 << bits);
    this.#shift = 32 - bits;
  }

  clear(): void {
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
  #builtRow: number | null = null;
  #row = 0;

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
   * Builds the geometry seen from camera depth `depth`. `aspect` is the canvas's height / width,
   * or null while the canvas has no size.
   */
  build(depth: number, aspect: number | null): void {
    const { viewDepth, halfWidth, cameraX, cameraY, tanHalfFov } = scene;
    const row = Math.floor(depth);
    this.#forgetRowsAhead(row);
    this.#row = row;
    this.faces.length = 0;
    this.indices.length = 0;
    this.edges.length = 0;
    this.#lastListing.clear();

    const heights = this.heights;
    const trees = new Set<number>();
    const key = (x: number, y: number, z: number) => x + 256 + y * 1024 + z * 32768;
    const hasTree = (x: number, z: number, top: number) => carriesTree(x, z, top);
    for (let z = row; z <= row + viewDepth; z++) {
      for (let x = -halfWidth - 1; x <= halfWidth; x++) {
        const top = heights.height(x, z);
        if (!hasTree(x, z, top)) continue;
        for (const [dx, dy, dz] of treeShape) trees.add(key(x + dx, top + 1 + dy, z + dz));
      }
    }
    const solid = (x: number, y: number, z: number) =>
      y < 1 || y <= heights.height(x, z) || trees.has(key(x, y, z));

    // The far wall hides whatever lies beyond the view depth.
    const far = depth + viewDepth;
    const wallHalfWidth = viewDepth * tanHalfFov;
    const wallDrop = viewDepth * (aspect ?? 9 / 16) * tanHalfFov;
    const left = cameraX - wallHalfWidth;
    const right = cameraX + wallHalfWidth;
    const bottom = cameraY - wallDrop;
    this.#quad(left, bottom, far, right, bottom, far, right, cameraY, far, left, cameraY, far, 1);

    // Faces are listed by their corners' coordinates, not as arrays: a build adds tens of
    // thousands of them twice a second.
    const visit = (x: number, y: number, z: number) => {
      if (!solid(x, y, z - 1))
        this.#face(depth, z, x, y, z, x + 1, y, z, x + 1, y + 1, z, x, y + 1, z);
      if (cameraX < x && !solid(x - 1, y, z)) {
        this.#face(depth, z, x, y, z, x, y, z + 1, x, y + 1, z + 1, x, y + 1, z);
      }
      if (cameraX > x + 1 && !solid(x + 1, y, z)) {
        const e = x + 1;
        this.#face(depth, z, e, y, z, e, y + 1, z, e, y + 1, z + 1, e, y, z + 1);
      }
      if (cameraY > y + 1 && !solid(x, y + 1, z)) {
        const t = y + 1;
        this.#face(depth, z, x, t, z, x + 1, t, z, x + 1, t, z + 1, x, t, z + 1);
      }
      if (cameraY < y && !solid(x, y - 1, z)) {
        this.#face(depth, z, x, y, z, x, y, z + 1, x + 1, y, z + 1, x + 1, y, z);
      }
    };

    for (let z = row + viewDepth; z >= row + 1; z--) {
      for (let x = -halfWidth - 1; x <= halfWidth; x++) {
        const top = heights.height(x, z);
        let lowest = heights.height(x, z - 1);
        if (x >= 1) lowest = Math.min(lowest, heights.height(x - 1, z));
        if (x <= -2) lowest = Math.min(lowest, heights.height(x + 1, z));
        for (let y = Math.max(1, Math.min(top, lowest)); y <= top; y++) visit(x, y, z);
        if (hasTree(x, z, top)) {
          for (const [dx, dy, dz] of treeShape) visit(x + dx, top + 1 + dy, z + dz);
        }
      }
    }
    this.#keepLastBands();
    this.#builtRow = row;
  }

  // The height cache keeps 128 rows in a ring: the rows that came into view since the last build
  // take the places of rows long passed.
  #forgetRowsAhead(row: number): void {
    const farRow = row + scene.viewDepth;
    const previous = this.#builtRow;
    if (previous === null || row < previous || row - previous >= 128) {
      if (previous !== null) this.heights.clear();
      return;
    }
    for (let z = previous + scene.viewDepth + 1; z <= farRow; z++) this.heights.clearRow(z);
  }

  #face(
    depth: number,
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
    if (row - depth < 0.05) return;
    const distance = row + 0.5 - depth;
    const fade = Math.min(
      1,
      Math.max(0, (distance - scene.fadeStart) / (scene.viewDepth - scene.fadeStart)),
    );
    if (fade >= 1) return;
    const alpha = scene.nearAlpha + (scene.farAlpha - scene.nearAlpha) * fade;
    this.#quad(ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz, alpha);
    const mix = scene.edgeMix * (1 - fade);
    this.#edge(ax, ay, az, bx, by, bz, mix);
    this.#edge(bx, by, bz, cx, cy, cz, mix);
    this.#edge(cx, cy, cz, dx, dy, dz, mix);
    this.#edge(dx, dy, dz, ax, ay, az, mix);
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
    alpha: number,
  ): void {
    const first = this.faces.length / faceStride;
    const f = this.faces.reserve(4 * faceStride);
    let at = this.faces.length;
    f[at] = ax;
    f[at + 1] = ay;
    f[at + 2] = az;
    f[at + 3] = alpha;
    f[at + 4] = bx;
    f[at + 5] = by;
    f[at + 6] = bz;
    f[at + 7] = alpha;
    f[at + 8] = cx;
    f[at + 9] = cy;
    f[at + 10] = cz;
    f[at + 11] = alpha;
    f[at + 12] = dx;
    f[at + 13] = dy;
    f[at + 14] = dz;
    f[at + 15] = alpha;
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

  #edge(ax: number, ay: number, az: number, bx: number, by: number, bz: number, mix: number) {
    const listed = this.edges.reserve(edgeStride);
    const at = this.edges.length;
    const key = edgeKey(this.#row, ax, ay, az, bx, by, bz);
    listed[at] = ax;
    listed[at + 1] = ay;
    listed[at + 2] = az;
    listed[at + 3] = mix;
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
