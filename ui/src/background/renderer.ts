// Draws the block field with WebGL2: the faces in the background colour, fading with distance,
// then their outlines as bands of a fixed pixel width, so thin edges do not flicker as the camera
// glides. Points are projected, and faces faded or hidden by their row, in the vertex stage from
// the camera's depth: the buffers of a chunk of rows are written once, when it comes into view.
//
// Nothing of the field rises to the camera's height, so it never reaches the upper half of the
// view: the canvas covers only the lower half (each frame costs the window a repaint of the
// canvas's area). Its top edge is the view's centre line.
import { type Bounds, edgeStride, faceStride, scene, type FieldGeometry } from './geometry';

const float = (value: number) => value.toFixed(2);

const projection = `
uniform vec3 u_camera;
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

// a_point: a corner and the row of its face; the far wall's corners have a negative row and stand
// at the view depth.
const faceVertex = `#version 300 es
in vec4 a_point;
out float v_alpha;
${projection}
void main() {
  vec3 p = a_point.xyz;
  float row = a_point.w;
  v_alpha = 1.0;
  if (row < 0.0) {
    p.z = u_camera.z + ${float(scene.viewDepth)};
  } else if (!shown(row)) {
    gl_Position = hidden;
    return;
  } else {
    v_alpha = mix(${float(scene.nearAlpha)}, ${float(scene.farAlpha)}, max(fadeOf(row), 0.0));
  }
  gl_Position = vec4(toCanvas(screen(p)), depthOf(p), 1.0);
}`;

// One band per instance: a_point is its end a and the row of its face, a_other its end b. The
// strip's corners are a pushed to one side and the other, then b pushed to either: seen from b
// the segment runs the other way, so b's sides are mirrored.
const edgeVertex = `#version 300 es
in vec4 a_point;
in vec4 a_other;
out float v_mix;
uniform float u_width;
${projection}
void main() {
  if (!shown(a_point.w)) {
    gl_Position = hidden;
    return;
  }
  bool atB = gl_VertexID >= 2;
  vec3 end = atB ? a_other.xyz : a_point.xyz;
  vec3 other = atB ? a_point.xyz : a_other.xyz;
  float side = gl_VertexID == 0 || gl_VertexID == 3 ? 1.0 : -1.0;
  vec2 here = screen(end);
  vec2 along = screen(other) - here;
  float span = length(along);
  if (span >= 0.00001) here += vec2(-along.y, along.x) / span * side * u_width * 0.5;
  gl_Position = vec4(toCanvas(here), depthOf(end), 1.0);
  v_mix = ${float(scene.edgeMix)} * (1.0 - max(fadeOf(a_point.w), 0.0));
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
  gl.bindAttribLocation(program, 0, 'a_point');
  gl.bindAttribLocation(program, 1, 'a_other');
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
// the faces' corners and indices, and one record per outline band.
interface Chunk {
  /** The piece's place in the drawing order: far chunks first, then left to right. */
  order: number;
  bounds: Bounds | null;
  faces: WebGLVertexArrayObject;
  edges: WebGLVertexArrayObject;
  points: Storage;
  indices: Storage;
  bands: Storage;
  faceIndices: number;
  bandCount: number;
}

export class FieldRenderer {
  readonly #gl: WebGL2RenderingContext;
  readonly #faces: Program;
  readonly #edges: Program;
  readonly #wall: Chunk;
  readonly #chunks = new Map<number, Chunk>();
  // Chunks out of view, whose buffers the next chunks reuse.
  readonly #spare: Chunk[] = [];

  private constructor(gl: WebGL2RenderingContext, faces: Program, edges: Program) {
    this.#gl = gl;
    this.#faces = faces;
    this.#edges = edges;
    this.#wall = this.#makeChunk();
  }

  #makeChunk(): Chunk {
    const gl = this.#gl;
    const [points, indices, bands] = [0, 1, 2].map(() => ({
      buffer: gl.createBuffer()!,
      bytes: 0,
    }));
    const faces = gl.createVertexArray()!;
    gl.bindVertexArray(faces);
    gl.bindBuffer(gl.ARRAY_BUFFER, points!.buffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 4, gl.FLOAT, false, faceStride * 4, 0);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indices!.buffer);

    const edges = gl.createVertexArray()!;
    gl.bindVertexArray(edges);
    gl.bindBuffer(gl.ARRAY_BUFFER, bands!.buffer);
    for (const attribute of [0, 1]) {
      gl.enableVertexAttribArray(attribute);
      gl.vertexAttribPointer(attribute, 4, gl.FLOAT, false, edgeStride * 4, attribute * 16);
      gl.vertexAttribDivisor(attribute, 1);
    }
    gl.bindVertexArray(null);
    return {
      order: 0,
      bounds: null,
      faces,
      edges,
      points: points!,
      indices: indices!,
      bands: bands!,
      faceIndices: 0,
      bandCount: 0,
    };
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

  /** The far wall's four corners. */
  setWall(corners: Float32Array): void {
    const gl = this.#gl;
    gl.bindVertexArray(null);
    this.#fill(gl.ARRAY_BUFFER, this.#wall.points, corners, corners.length);
    const indices = new Uint32Array([0, 1, 2, 0, 2, 3]);
    this.#fill(gl.ELEMENT_ARRAY_BUFFER, this.#wall.indices, indices, indices.length);
    this.#wall.faceIndices = 6;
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
    gl.bindVertexArray(null);
    this.#fill(gl.ARRAY_BUFFER, chunk.points, geometry.faces.data, geometry.faces.length);
    this.#fill(
      gl.ELEMENT_ARRAY_BUFFER,
      chunk.indices,
      geometry.indices.data,
      geometry.indices.length,
    );
    this.#fill(gl.ARRAY_BUFFER, chunk.bands, geometry.edges.data, geometry.edges.length);
    chunk.faceIndices = geometry.indices.length;
    chunk.bandCount = geometry.edgeBands;
  }

  // A piece's buffers pass from chunk to chunk: their storage grows with a quarter to spare and
  // is otherwise overwritten, since new storage for each chunk would leave the driver's old
  // copies to its allocator, which keeps their memory.
  #fill(target: number, storage: Storage, data: Float32Array | Uint32Array, length: number): void {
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
    common(this.#faces);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.depthMask(true);
    for (const chunk of chunks) {
      if (chunk.faceIndices === 0) continue;
      gl.bindVertexArray(chunk.faces);
      gl.drawElements(gl.TRIANGLES, chunk.faceIndices, gl.UNSIGNED_INT, 0);
      drawn(chunk.faceIndices / 3);
    }

    common(this.#edges);
    gl.uniform3f(uniform(gl, this.#edges, 'u_edge'), ...view.edge);
    gl.uniform1f(uniform(gl, this.#edges, 'u_width'), scene.edgeWidth * (view.edgeScale ?? 1));
    gl.disable(gl.BLEND);
    gl.depthMask(false);
    for (const chunk of chunks) {
      if (chunk.bandCount === 0) continue;
      gl.bindVertexArray(chunk.edges);
      gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, chunk.bandCount);
      drawn(chunk.bandCount * 2);
    }
    gl.bindVertexArray(null);
  }
}
