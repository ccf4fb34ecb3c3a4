// What the spectrum view reckons without the page: its bar count and analyser size for a width,
// and the level of each bar from the analyser's decibel spectrum.

export function barCount(width: number, minBarWidth: number): number {
  return Math.min(Math.max(Math.floor(width / minBarWidth), 32), 256);
}

/** The smallest power of two of at least 256 and at least 8 bins per bar, at most 16384. */
export function transformSize(bars: number): number {
  let size = 256;
  while (size < 2 * 4 * bars && size < 16384) size *= 2;
  return size;
}

export interface SpectrumOptions {
  minFrequency: number;
  maxFrequency: number;
  logScale: boolean;
  interpolate: boolean;
}

/** Each bar's level (0..) from a decibel spectrum of `bins` values up to half the sample rate. */
export function barLevels(
  decibels: ArrayLike<number>,
  sampleRate: number,
  bars: number,
  options: SpectrumOptions,
  out: number[] = [],
): number[] {
  const nyquist = sampleRate / 2;
  const length = decibels.length;
  const hi = Math.min(Math.round((length * options.maxFrequency) / nyquist), length - 1);
  const lo = Math.min(Math.round((length * options.minFrequency) / nyquist), hi - 1);
  const span = Math.max(1, hi - lo);
  const base = Math.max(1, lo);
  out.length = bars;
  for (let i = 0; i < bars; i += 1) {
    const t = i / bars;
    const position = options.logScale ? base * (hi / base) ** t : lo + t * span;
    const at = Math.min(Math.floor(position), hi);
    let value = decibels[at]!;
    if (options.interpolate) {
      const next = Math.min(at + 1, hi);
      let a = value;
      let b = decibels[next]!;
      if (!Number.isFinite(a)) a = b;
      if (!Number.isFinite(b)) b = a;
      value = a + (b - a) * (position - Math.floor(position));
    }
    out[i] = value <= -70 || !Number.isFinite(value) ? 0 : (value + 70) / 70;
  }
  return out;
}
