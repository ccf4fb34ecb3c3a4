// Only the newest answer counts: a screen that asks again before an earlier answer came back
// must not let that slower, older answer (or its failure) overwrite what the newer one shows.

/** Whether the call it was handed to still counts. */
export type StillCurrent = () => boolean;

/** The calls of one question, of which only those of the latest round count. */
export class Latest {
  #round = 0;

  /** Starts a call that makes every earlier one stale. */
  begin(): StillCurrent {
    this.drop();
    return this.join();
  }

  /**
   * A call that shares the present round with the others begun since (several answers that all
   * count, such as the world map's tiles); stale once a call begins or the round is dropped.
   */
  join(): StillCurrent {
    const round = this.#round;
    return () => round === this.#round;
  }

  /** Makes every call so far stale: the question was withdrawn (a cleared field, a reset). */
  drop(): void {
    this.#round += 1;
  }
}

export const latest = (): Latest => new Latest();

/**
 * `ask` of which only the newest call counts: an older call resolves to undefined, whether its
 * answer came or it failed; the newest resolves or rejects as `ask` does.
 */
export function newest<A extends unknown[], T>(
  ask: (...args: A) => Promise<T>,
): (...args: A) => Promise<T | undefined> {
  const calls = latest();
  return async (...args) => {
    const current = calls.begin();
    try {
      const answer = await ask(...args);
      return current() ? answer : undefined;
    } catch (error) {
      if (current()) throw error;
      return undefined;
    }
  };
}
