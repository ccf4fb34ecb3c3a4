// What the music player reckons without the page: shown times, the remembered track, the volume
// for the window's focus, and the track that follows or precedes the current one.

/** Whole minutes and seconds, each at least two digits; anything not a time shows "00:00". */
export function formatTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '00:00';
  const whole = Math.floor(seconds);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

export const lastTrackKey = 'brask.music.lastTrack';

export interface LastTrack {
  path: string;
  currentTime: number;
}

/** The remembered track; anything unreadable is no track. */
export function readLastTrack(storage: Pick<Storage, 'getItem'>): LastTrack | null {
  try {
    const text = storage.getItem(lastTrackKey);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object') return null;
    const { path, currentTime } = value as Record<string, unknown>;
    if (typeof path !== 'string') return null;
    return { path, currentTime: typeof currentTime === 'number' ? currentTime : 0 };
  } catch {
    return null;
  }
}

export function writeLastTrack(storage: Pick<Storage, 'setItem'>, track: LastTrack): void {
  try {
    storage.setItem(lastTrackKey, JSON.stringify(track));
  } catch {
    // Storage that refuses is no reason to stop the music.
  }
}

/** The element's volume (0..1) from the settings' percentages. */
export function volumeFor(backgrounded: boolean, main: number, background: number): number {
  const percent = backgrounded ? background : main;
  return Math.min(Math.max(percent / 100, 0), 1);
}

/** The index after `current`: a random other one with shuffle, else the next one round. */
export function nextIndex(
  current: number,
  count: number,
  shuffle: boolean,
  random: () => number = Math.random,
): number | null {
  if (count === 0) return null;
  if (!shuffle) return (current + 1) % count;
  if (count <= 1) return 0;
  // A draw among the others: skip over the current one.
  const pick = Math.floor(random() * (count - 1));
  return current >= 0 && pick >= current ? pick + 1 : pick;
}

/** The index before `current`, or null when the current track starts again instead. */
export function previousIndex(current: number, count: number, playedSeconds: number) {
  if (count === 0) return undefined;
  if (playedSeconds > 3) return null;
  return (current - 1 + count) % count;
}
