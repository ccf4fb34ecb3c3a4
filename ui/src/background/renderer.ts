// Draws the block field with WebGL2: the faces in the background colour, fading with distance,
// then their outlines as bands of a fixed pixel width, so thin edges do not flicker as the camera
// glides. Points are projected, and faces faded or hidden by their row, in the vertex stage from
// the camera's depth: the buffers of a chunk of rows are written once, when it comes into view.
//
// Nothing of the field rises to the camera's height, so it never reaches the upper half of the
// view: the canvas covers only the lower half (each frame costs the window a repaint of the
// canvas's area). Its top edge is the view's centre line.
import {
  axisShift,
  type Bounds,
  cornerShift,
  farSide,
  type FieldGeometry,
  quadCorners,
  scene,
  vertexBytes,
  wallCorner,
  type WallBox,
} from './geometry';

const float = (value: number) => value.toFixed(2);

const projection = `
uniform vec3 u_camera;
// The first row of the piece drawn: its corners' rows count from it.
uniform float u_base;
uniform vec2 u_half;
uniform float u_focal;

// Device pixels from the view's centre.
vec2 screen(vec3 p) {
  float s = u_focal / (p.z - u_camera.z);
  return (p.xy - u_camera.xy) * s;
}
// The canvas is the lower half of the view: u_half is half its own size.
vec2 toCanvas(vec2 pixels) {
  return vec2(pixels.x / u_half.x, pixels.y / u_half.y + 1.0);
}
float depthOf(vec3 p) {
  float dz = p.z - u_camera.z;
  return clamp((dz - ${scene.near.toFixed(1)}) / (${scene.viewDepth.toFixed(1)} - ${scene.near.toFixed(1)}) * 2.0 - 1.0, -1.0, 1.0);
}
// How far the faces of a block row have faded: 0 near, 1 at the view depth.
float fadeOf(float row) {
  return (row + 0.5 - u_camera.z - ${float(scene.fadeStart)}) / ${float(scene.viewDepth - scene.fadeStart)};
}
// A face is drawn from in front of the camera's row to the end of its fade.
bool shown(float row) {
  return row - u_camera.z >= 0.05 && fadeOf(row) < 1.0;
}
// Outside the clip space: the triangles of a hidden face are dropped before rasterising.
const vec4 hidden = vec4(2.0, 2.0, 2.0, 1.0);`;

// a_corner: x, y, the row of its face from u_base, and flags; see geometry.ts. The far wall's
// corners choose the sides of its box and stand at the view depth.
const faceVertex = `#version 300 es
in ivec4 a_corner;
out float v_alpha;
uniform vec4 u_wall; // left, right, bottom, top
${projection}
void main() {
  int flags = a_corner.w;
  v_alpha = 1.0;
  vec3 p;
  if ((flags & ${wallCorner}) != 0) {
    p = vec3(a_corner.x == 0 ? u_wall.x : u_wall.y, a_corner.y == 0 ? u_wall.z : u_wall.w,
             u_camera.z + ${float(scene.viewDepth)});
  } else {
    float row = u_base + float(a_corner.z);
    if (!shown(row)) {
      gl_Position = hidden;
      return;
    }
    v_alpha = mix(${float(scene.nearAlpha)}, ${float(scene.farAlpha)}, max(fadeOf(row), 0.0));
    p = vec3(vec2(a_corner.xy), row + float(flags & ${farSide}));
  }
  gl_Position = vec4(toCanvas(screen(p)), depthOf(p), 1.0);
}`;

// a_corner: the lower end a's x and y, the row of its face from u_base, and flags: whether a is
// at the row's far side, the edge's axis and which corner of the band this is. Each end is pushed
// to the sides of the segment as seen from it, so the corners in order are a to its -1 side, the
// upper end b to its +1 and -1 sides, and a to its +1 side: b's sides are a's mirrored, and the
// triangles 0-1-2 and 0-2-3 meet on the diagonal from a's -1 side to b's +1 side.
const edgeVertex = `#version 300 es
in ivec4 a_corner;
out float v_mix;
uniform float u_width;
${projection}
void main() {
  int flags = a_corner.w;
  float row = u_base + float(a_corner.z);
  if (!shown(row)) {
    gl_Position = hidden;
    return;
  }
  vec3 a = vec3(vec2(a_corner.xy), row + float(flags & ${farSide}));
  int axis = (flags >> ${axisShift}) & 3;
  vec3 b = a + vec3(axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0);
  int corner = flags >> ${cornerShift};
  bool atB = corner == 1 || corner == 2;
  float side = corner == 1 || corner == 3 ? 1.0 : -1.0;
  vec3 end = atB ? b : a;
  vec2 here = screen(end);
  vec2 along = screen(atB ? a : b) - here;
  float span = length(along);
  if (span >= 0.00001) here += vec2(-along.y, along.x) / span * side * u_width * 0.5;
  gl_Position = vec4(toCanvas(here), depthOf(end), 1.0);
  v_mix = ${float(scene.edgeMix)} * (1.0 - max(fadeOf(row), 0.0));
}`;

// Fragments outside the window's rounded bottom corners are dropped. The canvas is scaled and
// shifted by the parallax, so a fragment's window position comes from the canvas's own place.
const corners = `
uniform vec2 u_canvasOrigin; // canvas left and bottom, window pixels
uniform float u_ratio;
uniform vec2 u_window;
bool outsideCorners() {
  vec2 at = vec2(u_canvasOrigin.x + gl_FragCoord.x / u_ratio, u_canvasOrigin.y - gl_FragCoord.y / u_ratio);
  float r = ${scene.cornerRadius.toFixed(1)};
  if (at.y < u_window.y - r) return false;
  vec2 centre;
  if (at.x < r) centre = vec2(r, u_window.y - r);
  else if (at.x > u_window.x - r) centre = vec2(u_window.x - r, u_window.y - r);
  else return false;
  return distance(at, centre) > r;
}`;

const faceFragment = `#version 300 es
precision highp float;
in float v_alpha;
out vec4 colour;
uniform vec3 u_background;
${corners}
void main() {
  if (outsideCorners()) discard;
  colour = vec4(u_background * v_alpha, v_alpha);
}`;

const edgeFragment = `#version 300 es
precision highp float;
in float v_mix;
out vec4 colour;
uniform vec3 u_background;
uniform vec3 u_edge;
${corners}
void main() {
  if (outsideCorners()) discard;
  colour = vec4(mix(u_background, u_edge, v_mix), 1.0);
}`;

// Triangles drawn between two flushes. A software renderer sorts every triangle of a flush into
// the screen's tiles before it rasterises any, in memory that its allocator keeps afterwards:
// the whole field in one go would hold megabytes for nothing.
const flushTriangles = 8192;

// Whether any face in `bounds` may show on a canvas of height / width `aspect`, from camera depth
// `depth`: ahead of the camera, within the view's width at the far end of the box, above its
// lower edge there, and before the end of the fade. A block's margin covers the outlines.
export function mayShow(bounds: Bounds, depth: number, aspect: number): boolean {
  const reach = bounds.far - depth;
  if (reach < 0.05 || bounds.near - depth - 1 >= scene.viewDepth) return false;
  const half = reach * scene.tanHalfFov + 1;
  if (bounds.left - scene.cameraX > half || bounds.right - scene.cameraX < -half) return false;
  return scene.cameraY - bounds.top <= aspect * scene.tanHalfFov * reach + 1;
}

export interface FrameView {
  cameraDepth: number;
  /** 0..1 components. */
  background: readonly [number, number, number];
  edge: readonly [number, number, number];
  /** The canvas's left and bottom edges in window pixels. */
  canvasLeft: number;
  canvasBottom: number;
  ratio: number;
  windowWidth: number;
  windowHeight: number;
  /** Outline width as a share of its full-resolution width in device pixels. */
  edgeScale?: number;
}

interface Program {
  program: WebGLProgram;
  uniforms: Map<string, WebGLUniformLocation | null>;
}

function compile(gl: WebGL2RenderingContext, vertex: string, fragment: string): Program | null {
  const shader = (type: number, source: string) => {
    const made = gl.createShader(type);
    if (!made) return null;
    gl.shaderSource(made, source);
    gl.compileShader(made);
    if (!gl.getShaderParameter(made, gl.COMPILE_STATUS)) {
      console.warn(`A shader of the background scene failed: ${gl.getShaderInfoLog(made)}`);
      return null;
    }
    return made;
  };
  const v = shader(gl.VERTEX_SHADER, vertex);
  const f = shader(gl.FRAGMENT_SHADER, fragment);
  const program = gl.createProgram();
  if (!v || !f || !program) return null;
  gl.attachShader(program, v);
  gl.attachShader(program, f);
  gl.bindAttribLocation(program, 0, 'a_corner');
  gl.linkProgram(program);
  gl.deleteShader(v);
  gl.deleteShader(f);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn(`The background scene's program failed: ${gl.getProgramInfoLog(program)}`);
    return null;
  }
  return { program, uniforms: new Map() };
}

function uniform(gl: WebGL2RenderingContext, p: Program, name: string) {
  if (!p.uniforms.has(name)) p.uniforms.set(name, gl.getUniformLocation(p.program, name));
  return p.uniforms.get(name) ?? null;
}

// A buffer and the bytes of storage it holds.
interface Storage {
  buffer: WebGLBuffer;
  bytes: number;
}

// The buffers of one piece of the field (a chunk's column group), drawn with two vertex arrays:
// the faces' corners and the outline bands' corners, with the shared index list.
interface Chunk {
  /** The piece's place in the drawing order: far chunks first, then left to right. */
  order: number;
  bounds: Bounds | null;
  firstRow: number;
  faces: WebGLVertexArrayObject;
  bands: WebGLVertexArrayObject;
  faceCorners: Storage;
  bandCorners: Storage;
  faceCount: number;
  bandCount: number;
}

export class FieldRenderer {
  readonly #gl: WebGL2RenderingContext;
  readonly #faces: Program;
  readonly #edges: Program;
  // The triangles 0-1-2 and 0-2-3 of each quad, for as many quads as the largest piece holds.
  readonly #quadIndices: Storage;
  #quads = 0;
  readonly #wall: Chunk;
  #wallBox: WallBox = { left: 0, right: 0, bottom: 0, top: 0 };
  readonly #chunks = new Map<number, Chunk>();
  // Chunks out of view, whose buffers the next chunks reuse.
  readonly #spare: Chunk[] = [];

  private constructor(gl: WebGL2RenderingContext, faces: Program, edges: Program) {
    this.#gl = gl;
    this.#faces = faces;
    this.#edges = edges;
    this.#quadIndices = { buffer: gl.createBuffer()!, bytes: 0 };
    this.#wall = this.#makeChunk();
    this.#fitQuads(1);
    const corners = new Int8Array(quadCorners * vertexBytes);
    // prettier-ignore
    corners.set([0, 0, 0, wallCorner, 1, 0, 0, wallCorner, 1, 1, 0, wallCorner, 0, 1, 0, wallCorner]);
    this.#fill(gl.ARRAY_BUFFER, this.#wall.faceCorners, corners, corners.length);
    this.#wall.faceCount = 1;
  }

  #makeChunk(): Chunk {
    const gl = this.#gl;
    const vertexArray = (storage: Storage) => {
      const made = gl.createVertexArray()!;
      gl.bindVertexArray(made);
      gl.bindBuffer(gl.ARRAY_BUFFER, storage.buffer);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribIPointer(0, 4, gl.BYTE, vertexBytes, 0);
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, this.#quadIndices.buffer);
      gl.bindVertexArray(null);
      return made;
    };
    const faceCorners = { buffer: gl.createBuffer()!, bytes: 0 };
    const bandCorners = { buffer: gl.createBuffer()!, bytes: 0 };
    return {
      order: 0,
      bounds: null,
      firstRow: 0,
      faces: vertexArray(faceCorners),
      bands: vertexArray(bandCorners),
      faceCorners,
      bandCorners,
      faceCount: 0,
      bandCount: 0,
    };
  }

  // Grows the shared index list to `quads` quads.
  #fitQuads(quads: number): void {
    if (quads <= this.#quads) return;
    const count = Math.max(quads, Math.ceil(this.#quads * 1.25));
    const indices = new Uint32Array(count * 6);
    for (let quad = 0; quad < count; quad++) {
      const first = quad * quadCorners;
      indices.set([first, first + 1, first + 2, first, first + 2, first + 3], quad * 6);
    }
    const gl = this.#gl;
    gl.bindVertexArray(null);
    this.#fill(gl.ELEMENT_ARRAY_BUFFER, this.#quadIndices, indices, indices.length);
    this.#quads = count;
  }

  /** The renderer of `canvas`, or null where WebGL2 or its programs are not available. */
  static create(canvas: HTMLCanvasElement): FieldRenderer | null {
    let gl: WebGL2RenderingContext | null = null;
    try {
      gl = canvas.getContext('webgl2', {
        alpha: true,
        depth: true,
        antialias: false,
        premultipliedAlpha: true,
      });
    } catch {
      gl = null;
    }
    if (!gl || gl.isContextLost()) return null;
    const faces = compile(gl, faceVertex, faceFragment);
    const edges = compile(gl, edgeVertex, edgeFragment);
    if (!faces || !edges) return null;
    return new FieldRenderer(gl, faces, edges);
  }

  get context(): WebGL2RenderingContext {
    return this.#gl;
  }

  /** What draws the field, as the driver names it (empty when it does not say). */
  rendererName(): string {
    const gl = this.#gl;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name: unknown = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
    return typeof name === 'string' ? name : '';
  }

  /** Waits until everything drawn so far is in the canvas. */
  finish(): void {
    this.#gl.finish();
  }

  /** The far wall's box. */
  setWall(box: WallBox): void {
    this.#wallBox = { ...box };
  }

  hasChunk(chunk: number): boolean {
    return this.#chunks.has(chunk);
  }

  /** Keeps the chunks `near` to `far` and gives the others' buffers to the next ones. */
  keepChunks(near: number, far: number): void {
    for (const [at, chunk] of this.#chunks) {
      if (at >= near && at <= far) continue;
      this.#chunks.delete(at);
      this.#spare.push(chunk);
    }
  }

  /** Writes the built piece `at` into buffers of its own; `order` places it in the drawing. */
  upload(at: number, order: number, geometry: FieldGeometry): void {
    const gl = this.#gl;
    const chunk = this.#chunks.get(at) ?? this.#spare.pop() ?? this.#makeChunk();
    this.#chunks.set(at, chunk);
    chunk.order = order;
    chunk.bounds = { ...geometry.bounds };
    chunk.firstRow = geometry.firstRow;
    this.#fitQuads(Math.max(geometry.faceCount, geometry.bandCount));
    gl.bindVertexArray(null);
    this.#fill(gl.ARRAY_BUFFER, chunk.faceCorners, geometry.faces.data, geometry.faces.length);
    this.#fill(gl.ARRAY_BUFFER, chunk.bandCorners, geometry.bands.data, geometry.bands.length);
    chunk.faceCount = geometry.faceCount;
    chunk.bandCount = geometry.bandCount;
  }

  // A piece's buffers pass from chunk to chunk: their storage grows with a quarter to spare and
  // is otherwise overwritten, since new storage for each chunk would leave the driver's old
  // copies to its allocator, which keeps their memory.
  #fill(target: number, storage: Storage, data: Int8Array | Uint32Array, length: number): void {
    const gl = this.#gl;
    gl.bindBuffer(target, storage.buffer);
    const bytes = length * data.BYTES_PER_ELEMENT;
    if (storage.bytes < bytes) {
      storage.bytes = Math.ceil((bytes * 1.25) / 16) * 16;
      gl.bufferData(target, storage.bytes, gl.STATIC_DRAW);
    }
    if (length > 0) gl.bufferSubData(target, 0, data, 0, length);
  }

  draw(view: FrameView): void {
    const gl = this.#gl;
    const { width, height } = gl.canvas;
    gl.viewport(0, 0, width, height);
    gl.clearColor(0, 0, 0, 0);
    gl.clearDepth(1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.enable(gl.DEPTH_TEST);
    gl.depthFunc(gl.LEQUAL);

    const half = [width / 2, height / 2] as const;
    const focal = half[0] / scene.tanHalfFov;
    const common = (p: Program) => {
      gl.useProgram(p.program);
      gl.uniform3f(uniform(gl, p, 'u_camera'), scene.cameraX, scene.cameraY, view.cameraDepth);
      gl.uniform2f(uniform(gl, p, 'u_half'), half[0], half[1]);
      gl.uniform1f(uniform(gl, p, 'u_focal'), focal);
      gl.uniform2f(uniform(gl, p, 'u_canvasOrigin'), view.canvasLeft, view.canvasBottom);
      gl.uniform1f(uniform(gl, p, 'u_ratio'), view.ratio);
      gl.uniform2f(uniform(gl, p, 'u_window'), view.windowWidth, view.windowHeight);
      gl.uniform3f(uniform(gl, p, 'u_background'), ...view.background);
    };

    // Far to near: the wall, then the pieces in view from the farthest.
    const aspect = (2 * height) / width;
    const inView = [...this.#chunks.values()].filter((c) =>
      mayShow(c.bounds!, view.cameraDepth, aspect),
    );
    const chunks = [this.#wall, ...inView.sort((a, b) => a.order - b.order)];
    let unflushed = 0;
    const drawn = (triangles: number) => {
      unflushed += triangles;
      if (unflushed < flushTriangles) return;
      gl.flush();
      unflushed = 0;
    };
    const base = (p: Program, chunk: Chunk) =>
      gl.uniform1f(uniform(gl, p, 'u_base'), chunk.firstRow);
    common(this.#faces);
    const wall = this.#wallBox;
    gl.uniform4f(uniform(gl, this.#faces, 'u_wall'), wall.left, wall.right, wall.bottom, wall.top);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.depthMask(true);
    for (const chunk of chunks) {
      if (chunk.faceCount === 0) continue;
      base(this.#faces, chunk);
      gl.bindVertexArray(chunk.faces);
      gl.drawElements(gl.TRIANGLES, chunk.faceCount * 6, gl.UNSIGNED_INT, 0);
      drawn(chunk.faceCount * 2);
    }

    common(this.#edges);
    gl.uniform3f(uniform(gl, this.#edges, 'u_edge'), ...view.edge);
    gl.uniform1f(uniform(gl, this.#edges, 'u_width'), scene.edgeWidth * (view.edgeScale ?? 1));
    gl.disable(gl.BLEND);
    gl.depthMask(false);
    for (const chunk of chunks) {
      if (chunk.bandCount === 0) continue;
      base(this.#edges, chunk);
      gl.bindVertexArray(chunk.bands);
      gl.drawElements(gl.TRIANGLES, chunk.bandCount * 6, gl.UNSIGNED_INT, 0);
      drawn(chunk.bandCount * 2);
    }
    gl.bindVertexArray(null);
  }
}
