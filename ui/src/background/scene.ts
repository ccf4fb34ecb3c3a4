// The generated scene of the window background: the sky on a 2D canvas and the block field on a
// WebGL2 canvas, with the camera gliding forward while it may move. Without WebGL2 (or when its
// programs fail) only the sky is drawn. The frame loop runs only while the camera moves and the
// page is visible; otherwise a frame is drawn when something it shows changes.
//
// A still frame is copied onto a 2D canvas, shown in the field's place until the camera moves
// again: the WebGL canvas keeps no drawing buffer between frames, and a window painted in
// software reads the canvas again whenever the page repaints over it (an intro fade, a hover),
// long after a one-off frame's buffer was cleared. A moving camera draws again anyway.
import { chunksInView, columnGroups, FieldGeometry, scene, wallBox } from './geometry';
import { FramePacer, isSoftwareRenderer } from './pacing';
import { FieldRenderer } from './renderer';
import { drawSkyLines, paintSky } from './sky';

type Rgb = readonly [number, number, number];

// Every third frame of the moving camera waits for the field to be finished, which is what the
// pacer measures; the others only hand their drawing over. Frames spaced this far apart (ms) are
// all measured: waiting costs nothing there, and the pacer settles sooner.
const measureEvery = 3;
const measureAllFrom = 100;
// Frames due later than this (ms) are waited for with a timer rather than by asking for every
// display frame in between: each one asked for costs the page a rendering pass.
const sleepFrom = 40;

/** Why the scene does or does not move, as the page shows it in `data-scene`. */
export type SceneState = 'moving' | 'still' | 'paused' | 'covered';

export interface SceneOptions {
  /** Called whenever the state changes. */
  onState?: (state: SceneState) => void;
}

function parseRgb(text: string): Rgb | null {
  const parts = text.split(',').map((part) => Number(part.trim()));
  if (parts.length !== 3 || parts.some((n) => !Number.isFinite(n))) return null;
  return [parts[0]! / 255, parts[1]! / 255, parts[2]! / 255];
}

export class BackgroundScene {
  readonly #sky: HTMLCanvasElement;
  readonly #canvas: HTMLCanvasElement;
  readonly #copy: HTMLCanvasElement;
  #copyShown = false;
  readonly #options: SceneOptions;
  readonly #geometry = new FieldGeometry();
  readonly #skyPicture = document.createElement('canvas');
  #renderer: FieldRenderer | null = null;
  #depth = 0;
  // The canvas shape the far wall was set for; null until it is.
  #wall: { aspect: number | null } | null = null;
  #frame: number | null = null;
  #sleep: ReturnType<typeof setTimeout> | null = null;
  #looping = false;
  #lastTime: number | null = null;
  #pacer = new FramePacer();
  #frames = 0;
  #reported: { scale: number; interval: number } | null = null;
  #background: Rgb = [30 / 255, 30 / 255, 46 / 255];
  #edge: Rgb = [1, 1, 1];
  #edgeText = '255, 255, 255';
  #coloursStale = true;
  #skyStale = true;
  #motion = false;
  #covered = false;
  #hidden = document.visibilityState === 'hidden';
  #state: SceneState | null = null;
  #warned = false;
  readonly #cleanups: (() => void)[] = [];

  /**
   * `copy`: a 2D canvas laid exactly over `canvas`, showing the still frame in its place.
   */
  constructor(
    sky: HTMLCanvasElement,
    canvas: HTMLCanvasElement,
    copy: HTMLCanvasElement,
    options: SceneOptions = {},
  ) {
    this.#sky = sky;
    this.#canvas = canvas;
    this.#copy = copy;
    this.#options = options;
    this.#dropCopy();

    // A lost context stays restorable; once back, everything is set up again.
    const lost = (event: Event) => {
      event.preventDefault();
      this.#stopLoop();
      this.#renderer = null;
    };
    const restored = () => {
      this.#setUpGl();
      this.#refresh();
    };
    canvas.addEventListener('webglcontextlost', lost);
    canvas.addEventListener('webglcontextrestored', restored);
    this.#cleanups.push(() => {
      canvas.removeEventListener('webglcontextlost', lost);
      canvas.removeEventListener('webglcontextrestored', restored);
    });

    // A moving camera draws the change with its next frame; a still one draws it now.
    const resized = new ResizeObserver(() => {
      if (this.#state === 'still') this.#drawStill();
    });
    resized.observe(canvas);
    const themed = new MutationObserver(() => {
      this.#coloursStale = true;
      this.#skyStale = true;
      if (this.#state === 'still') this.#drawStill();
    });
    themed.observe(document.body, { attributes: true, attributeFilter: ['class'] });
    // Nothing is drawn for a hidden window.
    const visibility = () => {
      this.#hidden = document.visibilityState === 'hidden';
      this.#refresh();
    };
    document.addEventListener('visibilitychange', visibility);
    this.#cleanups.push(() => {
      resized.disconnect();
      themed.disconnect();
      document.removeEventListener('visibilitychange', visibility);
    });

    this.#setUpGl();
  }

  /** False when WebGL2 is missing: the sky alone is drawn. */
  get hasField(): boolean {
    return this.#renderer !== null;
  }

  /**
   * `motion`: the camera may move (its setting is on and animations are allowed); `covered`: a
   * picture is on show and the scene is not drawn.
   */
  update(motion: boolean, covered: boolean): void {
    const uncovered = this.#covered && !covered;
    this.#motion = motion;
    this.#covered = covered;
    if (uncovered) this.#setUpGl();
    this.#refresh();
  }

  destroy(): void {
    this.#stopLoop();
    for (const cleanup of this.#cleanups.splice(0)) cleanup();
    this.#renderer = null;
  }

  #setUpGl(): void {
    if (!this.#renderer) {
      this.#renderer = FieldRenderer.create(this.#canvas);
      if (this.#renderer) {
        const name = this.#renderer.rendererName();
        this.#pacer = new FramePacer(isSoftwareRenderer(name));
        console.debug(`The background scene draws with ${name || 'an unnamed renderer'}`);
      }
    }
    if (!this.#renderer && !this.#warned) {
      this.#warned = true;
      console.warn('The background scene has no WebGL2: the sky is shown without the field');
    }
    this.#wall = null;
  }

  #refresh(): void {
    // Without the field nothing moves: the sky stands still.
    const state: SceneState = this.#covered
      ? 'covered'
      : !this.#motion || !this.#renderer
        ? 'still'
        : this.#hidden
          ? 'paused'
          : 'moving';
    if (state === 'moving') this.#startLoop();
    else {
      this.#stopLoop();
      if (state === 'still') this.#drawStill();
    }
    if (state !== this.#state) {
      this.#state = state;
      this.#options.onState?.(state);
    }
  }

  #startLoop(): void {
    if (this.#looping) return;
    this.#looping = true;
    this.#lastTime = null;
    this.#frame = requestAnimationFrame(this.#step);
  }

  readonly #step = (time: number): void => {
    this.#frame = null;
    const interval = this.#pacer.interval;
    if (this.#lastTime === null || time - this.#lastTime >= interval) {
      // A slow frame (the page was busy) moves the camera by a frame step at most; frames spaced
      // on purpose keep its speed.
      const cap = Math.max(scene.stepCap, (1.5 * interval) / 1000);
      const dt = this.#lastTime === null ? 0 : Math.min(cap, (time - this.#lastTime) / 1000);
      this.#lastTime = time;
      this.#depth += scene.speed * dt;
      this.#frames += 1;
      const measure = interval >= measureAllFrom || this.#frames % measureEvery === 0;
      const started = performance.now();
      const building = this.#draw(false, measure);
      if (building !== null && this.#copyShown) this.#dropCopy();
      if (measure && building !== null) {
        // The page shows the frame after this callback; a timer set now runs once it has, so the
        // pacer sees what the window spends on the frame as well, which without a GPU to
        // composite the page is most of it.
        setTimeout(() => {
          this.#pacer.record(performance.now() - started - building);
          this.#reportPacing();
        }, 0);
      }
    }
    if (!this.#looping) return;
    const wait = this.#lastTime + this.#pacer.interval - performance.now();
    if (wait < sleepFrom) {
      this.#frame = requestAnimationFrame(this.#step);
      return;
    }
    this.#sleep = setTimeout(() => {
      this.#sleep = null;
      this.#frame = requestAnimationFrame(this.#step);
    }, wait);
  };

  // The log says how the moving camera is drawn whenever that changes noticeably: the window's
  // cost on a given machine follows from it.
  #reportPacing(): void {
    const pacer = this.#pacer;
    const last = this.#reported;
    if (last && last.scale === pacer.scale && Math.abs(pacer.interval / last.interval - 1) < 0.25) {
      return;
    }
    this.#reported = { scale: pacer.scale, interval: pacer.interval };
    console.info(
      `The background scene draws at ${Math.round(pacer.scale * 100)} % resolution, ` +
        `${(1000 / pacer.interval).toFixed(1)} frames a second (a frame costs ` +
        `${pacer.cost.toFixed(1)} ms)`,
    );
  }

  #stopLoop(): void {
    this.#looping = false;
    if (this.#frame !== null) cancelAnimationFrame(this.#frame);
    if (this.#sleep !== null) clearTimeout(this.#sleep);
    this.#frame = null;
    this.#sleep = null;
  }

  #drawStill(): void {
    if (this.#covered) return;
    if (this.#draw(true) === null) this.#dropCopy();
    else this.#keepCopy();
  }

  // Runs in the task that drew the frame, while the drawing buffer still holds it.
  #keepCopy(): void {
    const copy = this.#copy;
    const { width, height } = this.#canvas;
    if (copy.width !== width || copy.height !== height) {
      copy.width = width;
      copy.height = height;
    }
    const context = copy.getContext('2d');
    if (!context) {
      this.#dropCopy();
      return;
    }
    context.clearRect(0, 0, width, height);
    context.drawImage(this.#canvas, 0, 0);
    if (!this.#copyShown) {
      copy.style.visibility = '';
      this.#canvas.style.visibility = 'hidden';
      this.#copyShown = true;
    }
  }

  // The WebGL canvas shows again once it holds a frame; the copy gives its pixels back.
  #dropCopy(): void {
    const copy = this.#copy;
    copy.style.visibility = 'hidden';
    this.#canvas.style.visibility = '';
    copy.width = 0;
    copy.height = 0;
    this.#copyShown = false;
  }

  #fit(canvas: HTMLCanvasElement, ratio: number): boolean {
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width === width && canvas.height === height) return false;
    canvas.width = width;
    canvas.height = height;
    return true;
  }

  #readColours(): void {
    const body = document.body;
    const style = getComputedStyle(body);
    this.#background = parseRgb(style.getPropertyValue('--ctp-crust-rgb')) ?? [
      30 / 255,
      30 / 255,
      46 / 255,
    ];
    // Light palettes, high contrast or not, draw dark outlines.
    const light = [...body.classList].some((name) => /^theme-Latte(-hc)?$/.test(name));
    this.#edge = light ? [0, 0, 0] : [1, 1, 1];
    this.#edgeText = light ? '0, 0, 0' : '255, 255, 255';
    this.#coloursStale = false;
  }

  // `still`: the camera stands still and whatever changed (size, theme) is drawn anew, at full
  // resolution. `finish`: waits until the field is drawn. Gives the milliseconds spent building
  // chunks (null when nothing was drawn): their cost follows the distance travelled, neither the
  // resolution nor the frame rate, so the pacer leaves it out.
  #draw(still: boolean, finish = false): number | null {
    const ratio = window.devicePixelRatio || 1;
    const skyResized = this.#fit(this.#sky, ratio);
    const scale = still ? 1 : this.#pacer.scale;
    this.#fit(this.#canvas, ratio * scale);
    if (this.#coloursStale) this.#readColours();
    if (skyResized || this.#skyStale) this.#paintSky(ratio);

    const renderer = this.#renderer;
    if (!renderer || renderer.context.isContextLost()) return null;
    const building = performance.now();
    const { width, height } = this.#canvas;
    // The canvas is the lower half of the view; a coarser or finer canvas of the same shape keeps
    // the wall.
    const aspect = width > 1 ? (2 * height) / width : null;
    const wall = this.#wall;
    if (
      !wall ||
      (aspect === null) !== (wall.aspect === null) ||
      (aspect !== null && Math.abs(aspect / wall.aspect! - 1) > 0.02)
    ) {
      renderer.setWall(wallBox(aspect));
      this.#wall = { aspect };
    }
    const { near, far } = chunksInView(this.#depth);
    renderer.keepChunks(near * columnGroups, far * columnGroups + columnGroups - 1);
    for (let chunk = far; chunk >= near; chunk--) {
      for (let group = 0; group < columnGroups; group++) {
        const piece = chunk * columnGroups + group;
        if (renderer.hasChunk(piece)) continue;
        this.#geometry.build(chunk, group);
        renderer.upload(piece, -chunk * columnGroups + group, this.#geometry);
      }
    }
    const built = performance.now() - building;
    const box = this.#canvas.getBoundingClientRect();
    renderer.draw({
      cameraDepth: this.#depth,
      background: this.#background,
      edge: this.#edge,
      canvasLeft: box.left,
      canvasBottom: box.bottom,
      ratio: this.#canvas.width / box.width || ratio,
      windowWidth: window.innerWidth,
      windowHeight: window.innerHeight,
      // Outlines keep their width on the window when the field is drawn coarser, and at least
      // one drawn pixel.
      edgeScale: Math.max(scale, 1 / scene.edgeWidth),
    });
    if (finish) renderer.finish();
    return built;
  }

  #paintSky(ratio: number): void {
    const { width, height } = this.#sky;
    const picture = this.#skyPicture;
    picture.width = width;
    picture.height = height;
    const lines = picture.getContext('2d');
    const target = this.#sky.getContext('2d');
    if (!lines || !target) return;
    drawSkyLines(lines, { width, height, ratio }, this.#edgeText);
    paintSky(target, picture);
    // The lines are drawn again only when the size or the palette changes: their picture gives
    // its pixels back meanwhile.
    picture.width = 0;
    picture.height = 0;
    this.#skyStale = false;
  }
}
