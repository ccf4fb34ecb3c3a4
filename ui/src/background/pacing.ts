// How finely and how often the moving camera's frames are drawn. Where the web view renders WebGL
// and composites the page without a GPU (as it does on many Linux desktops), one frame of the
// field costs the window tens of milliseconds of processor time: rasterising the field, reading
// the canvas back and painting it into the page. The pacer keeps the cost of each frame as
// measured (drawing until the field is finished) and steps the drawing resolution down while
// frames are expensive, then spaces frames so that drawing takes a small share of the time.
// Where frames are cheap, the field is drawn at full resolution and up to 30 frames a second.

export const pacing = {
  /** Milliseconds between frames at the least: 30 a second, with room for the display's wobble... */
  fastest: 1000 / 30 - 6,
  /**
   * ...and at the least 3 a second, so that the camera is still seen to glide. Painted without a
   * GPU, every frame costs the window a repaint of the page whatever the field costs to draw.
   */
  slowest: 1000 / 3,
  /** The share of the time the measured drawing may take. */
  budget: 0.05,
  /** Drawing resolutions, as a share of the canvas's device pixels per side. */
  scales: [1, 0.75, 0.5, 0.35] as const,
  /** A frame that costs more than this (ms) at the current resolution lowers it... */
  lowerAbove: 6,
  /** ...and one that costs less than this raises it again. */
  raiseBelow: 1.5,
  /** Frames measured at a resolution before it may change. */
  settle: 6,
};

/** Renderers that draw WebGL on the processor: frames start at a lower resolution there. */
export function isSoftwareRenderer(name: string): boolean {
  return /llvmpipe|softpipe|swiftshader|swrast|software|lavapipe/i.test(name);
}

export class FramePacer {
  #scale: number;
  #cost = 0;
  #measured = 0;

  /** `software`: the renderer is known to draw on the processor. */
  constructor(software = false) {
    this.#scale = software ? pacing.scales.indexOf(0.5) : 0;
  }

  /** The share of the canvas's device pixels per side to draw at. */
  get scale(): number {
    return pacing.scales[this.#scale]!;
  }

  /** Milliseconds a frame costs at the current resolution, smoothed; 0 before any. */
  get cost(): number {
    return this.#cost;
  }

  /** Milliseconds from one frame to the next. */
  get interval(): number {
    return Math.min(pacing.slowest, Math.max(pacing.fastest, this.#cost / pacing.budget));
  }

  /** Takes the cost of one frame in milliseconds. */
  record(milliseconds: number): void {
    if (!Number.isFinite(milliseconds) || milliseconds < 0) return;
    this.#cost = this.#measured === 0 ? milliseconds : 0.7 * this.#cost + 0.3 * milliseconds;
    this.#measured += 1;
    if (this.#measured < pacing.settle) return;
    const last = pacing.scales.length - 1;
    if (this.#cost > pacing.lowerAbove && this.#scale < last) this.#step(1);
    else if (this.#cost < pacing.raiseBelow && this.#scale > 0) this.#step(-1);
  }

  #step(by: number): void {
    this.#scale += by;
    // Costs at the new resolution are measured afresh; until then the old one stands in, scaled
    // by the pixels drawn.
    const from = pacing.scales[this.#scale - by]!;
    const to = pacing.scales[this.#scale]!;
    this.#cost *= (to * to) / (from * from);
    this.#measured = 1;
  }
}
