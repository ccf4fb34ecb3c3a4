// Draws the block field with WebGL2: the faces in the background colour, fading with distance,
// then their outlines as bands of a fixed pixel width, so thin edges do not flicker as the camera
// glides. Points are projected in the vertex stage from the camera's depth, so the buffers only
// change when the geometry is rebuilt.
//
// Nothing of the field rises to the camera's height, so it never reaches the upper half of the
// view: the canvas covers only the lower half (each frame costs the window a repaint of the
// canvas's area). Its top edge is the view's centre line.
import { edgeStride, faceStride, scene, type FieldGeometry } from './geometry';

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
}`;

const faceVertex = `#version 300 es
in vec4 a_point;
out float v_alpha;
${projection}
void main() {
  gl_Position = vec4(toCanvas(screen(a_point.xyz)), depthOf(a_point.xyz), 1.0);
  v_alpha = a_point.w;
}`;

// One band per instance: a_point is its end a and colour mix, a_other its end b. The strip's
// corners are a pushed to one side and the other, then b pushed to either: seen from b the
// segment runs the other way, so b's sides are mirrored.
const edgeVertex = `#version 300 es
in vec4 a_point;
in vec4 a_other;
out float v_mix;
uniform float u_width;
${projection}
void main() {
  bool atB = gl_VertexID >= 2;
  vec3 end = atB ? a_other.xyz : a_point.xyz;
  vec3 other = atB ? a_point.xyz : a_other.xyz;
  float side = gl_VertexID == 0 || gl_VertexID == 3 ? 1.0 : -1.0;
  vec2 here = screen(end);
  vec2 along = screen(other) - here;
  float span = length(along);
  if (span >= 0.00001) here += vec2(-along.y, along.x) / span * side * u_width * 0.5;
  gl_Position = vec4(toCanvas(here), depthOf(end), 1.0);
  v_mix = a_point.w;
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
// the whole field in one go would hold some 30 MB.
const chunkTriangles = 8192;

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

export class FieldRenderer {
  readonly #gl: WebGL2RenderingContext;
  readonly #faces: Program;
  readonly #edges: Program;
  readonly #faceArray: WebGLVertexArrayObject;
  readonly #edgeArray: WebGLVertexArrayObject;
  readonly #faceBuffer: WebGLBuffer;
  readonly #indexBuffer: WebGLBuffer;
  readonly #edgeBuffer: WebGLBuffer;
  // The bytes each buffer holds.
  readonly #capacity = new Map<WebGLBuffer, number>();
  #indexCount = 0;
  #bandCount = 0;

  private constructor(gl: WebGL2RenderingContext, faces: Program, edges: Program) {
    this.#gl = gl;
    this.#faces = faces;
    this.#edges = edges;
    this.#faceBuffer = gl.createBuffer()!;
    this.#indexBuffer = gl.createBuffer()!;
    this.#edgeBuffer = gl.createBuffer()!;

    this.#faceArray = gl.createVertexArray()!;
    gl.bindVertexArray(this.#faceArray);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.#faceBuffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 4, gl.FLOAT, false, faceStride * 4, 0);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, this.#indexBuffer);

    this.#edgeArray = gl.createVertexArray()!;
    gl.bindVertexArray(this.#edgeArray);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.#edgeBuffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 4, gl.FLOAT, false, edgeStride * 4, 0);
    gl.vertexAttribDivisor(0, 1);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 4, gl.FLOAT, false, edgeStride * 4, 16);
    gl.vertexAttribDivisor(1, 1);
    gl.bindVertexArray(null);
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

  upload(geometry: FieldGeometry): void {
    const gl = this.#gl;
    gl.bindVertexArray(null);
    this.#fill(gl.ARRAY_BUFFER, this.#faceBuffer, geometry.faces);
    this.#fill(gl.ELEMENT_ARRAY_BUFFER, this.#indexBuffer, geometry.indices);
    this.#fill(gl.ARRAY_BUFFER, this.#edgeBuffer, geometry.edges);
    this.#indexCount = geometry.indices.length;
    this.#bandCount = geometry.edgeBands;
  }

  // Storage grows with a quarter to spare, so that the builds after the first only overwrite
  // it: new storage for each build would leave the driver's old copies to its allocator, which
  // keeps their memory.
  #fill(
    target: number,
    buffer: WebGLBuffer,
    list: { data: Float32Array | Uint32Array; length: number },
  ) {
    const gl = this.#gl;
    gl.bindBuffer(target, buffer);
    const bytes = list.length * list.data.BYTES_PER_ELEMENT;
    if ((this.#capacity.get(buffer) ?? 0) < bytes) {
      const capacity = Math.ceil((bytes * 1.25) / 4) * 4;
      gl.bufferData(target, capacity, gl.DYNAMIC_DRAW);
      this.#capacity.set(buffer, capacity);
    }
    if (list.length > 0) gl.bufferSubData(target, 0, list.data, 0, list.length);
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

    common(this.#faces);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.depthMask(true);
    gl.bindVertexArray(this.#faceArray);
    for (let first = 0; first < this.#indexCount; first += chunkTriangles * 3) {
      const count = Math.min(chunkTriangles * 3, this.#indexCount - first);
      gl.drawElements(gl.TRIANGLES, count, gl.UNSIGNED_INT, first * 4);
      gl.flush();
    }

    common(this.#edges);
    gl.uniform3f(uniform(gl, this.#edges, 'u_edge'), ...view.edge);
    gl.uniform1f(uniform(gl, this.#edges, 'u_width'), scene.edgeWidth * (view.edgeScale ?? 1));
    gl.disable(gl.BLEND);
    gl.depthMask(false);
    gl.bindVertexArray(this.#edgeArray);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.#edgeBuffer);
    for (let first = 0; first < this.#bandCount; first += chunkTriangles / 2) {
      const count = Math.min(chunkTriangles / 2, this.#bandCount - first);
      gl.vertexAttribPointer(0, 4, gl.FLOAT, false, edgeStride * 4, first * edgeStride * 4);
      gl.vertexAttribPointer(1, 4, gl.FLOAT, false, edgeStride * 4, first * edgeStride * 4 + 16);
      gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, count);
      gl.flush();
    }
    gl.bindVertexArray(null);
  }
}
