// The time a device code has left, counted down once a second.
import type { Translate } from '../game/format';

const two = (n: number) => String(n).padStart(2, '0');

/** The time a device code has left: "0 s", "42 s", "14 min 05 s" in English. */
export function remainingTimeText(seconds: number, t: Translate): string {
  if (seconds <= 0) return t('accounts.remaining.seconds', { seconds: 0 });
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return minutes > 0
    ? t('accounts.remaining.minutesSeconds', { minutes, seconds: two(rest) })
    : t('accounts.remaining.seconds', { seconds: rest });
}

/** Counts whole seconds down from a start to 0, calling `tick` with each value. */
export class Countdown {
  #timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly tick: (seconds: number) => void) {}

  start(seconds: number): void {
    this.stop();
    let left = seconds;
    this.tick(left);
    this.#timer = setInterval(() => {
      left = Math.max(0, left - 1);
      this.tick(left);
      if (left === 0) this.stop();
    }, 1000);
  }

  stop(): void {
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  }
}
