// The music player without a browser: shown times, the remembered track, volumes, the spectrum's
// sizes and levels, and the store's next, previous, shuffle, repeat and start-up on a fake audio
// element and a fake host.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { Config } from '../../src/bindings/types';
import { barCount, barLevels, transformSize } from '../../src/music/beatMap';
import {
  formatTime,
  lastTrackKey,
  nextIndex,
  previousIndex,
  readLastTrack,
  volumeFor,
  writeLastTrack,
} from '../../src/music/player';
import { initial } from '../../src/stores/initial';
import { useMusicStore } from '../../src/stores/music';
import { fakeHost, type FakeHost } from './bridge';

// The one audio element, as the store sees it.
class FakeAudio extends EventTarget {
  src = '';
  currentTime = 0;
  duration = NaN;
  volume = 1;
  error = null;
  played: string[] = [];
  play = vi.fn(async () => {
    this.played.push(this.src);
    this.dispatchEvent(new Event('play'));
  });
  pause = vi.fn(() => this.dispatchEvent(new Event('pause')));
}
// The gain node records what is scheduled on it.
const audio = vi.hoisted(() => ({
  element: null as unknown as FakeAudio,
  gain: null as null | { gain: { value: number; calls: string[] } & Record<string, unknown> },
}));
vi.mock('../../src/music/audio', () => ({
  audioElement: () => audio.element,
  audioContext: () => ({ resume: async () => {}, currentTime: 7 }),
  buildGraph: () => {},
  audioGain: () => audio.gain,
  audioAnalyser: () => null,
}));
function fakeGain() {
  const calls: string[] = [];
  const gain = {
    value: 0.8,
    calls,
    cancelScheduledValues: (at: number) => calls.push(`cancel ${at}`),
    setValueAtTime: (value: number, at: number) => calls.push(`hold ${value} ${at}`),
    linearRampToValueAtTime: (value: number, at: number) => calls.push(`ramp ${value} ${at}`),
  };
  return { gain };
}

const storage = new Map<string, string>();
(globalThis as unknown as { localStorage: Partial<Storage> }).localStorage = {
  getItem: (key) => storage.get(key) ?? null,
  setItem: (key, value) => void storage.set(key, value),
};

describe('music helpers', () => {
  it('shows times as minutes and seconds', () => {
    const cases: [number, string][] = [
      [0, '00:00'],
      [59.9, '00:59'],
      [61, '01:01'],
      [6000, '100:00'],
      [-1, '00:00'],
      [NaN, '00:00'],
      [Infinity, '00:00'],
    ];
    for (const [seconds, text] of cases) expect(formatTime(seconds)).toBe(text);
  });

  it('reads the remembered track, ignoring what is not one', () => {
    const read = (text: string | null) => readLastTrack({ getItem: () => text });
    expect(read('{"path":"/m/a.ogg","currentTime":12.5}')).toEqual({
      path: '/m/a.ogg',
      currentTime: 12.5,
    });
    expect(read('{"path":"/m/a.ogg","currentTime":"x"}')).toEqual({
      path: '/m/a.ogg',
      currentTime: 0,
    });
    for (const text of [null, 'not json', '{"path":3}', 'null', '"text"']) {
      expect(read(text)).toBeNull();
    }
    expect(
      readLastTrack({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBeNull();
    expect(() =>
      writeLastTrack(
        {
          setItem: () => {
            throw new Error('full');
          },
        },
        { path: 'a', currentTime: 1 },
      ),
    ).not.toThrow();
  });

  it('sets the volume by focus, clamped to 0..1', () => {
    expect(volumeFor(false, 80, 20)).toBe(0.8);
    expect(volumeFor(true, 80, 20)).toBe(0.2);
    expect(volumeFor(false, 150, 20)).toBe(1);
    expect(volumeFor(true, 80, -5)).toBe(0);
  });

  it('moves to the next and previous tracks', () => {
    expect(nextIndex(2, 3, false)).toBe(0);
    expect(nextIndex(0, 0, false)).toBeNull();
    expect(nextIndex(0, 1, true)).toBe(0);
    // Shuffle never picks the current track when there are others.
    for (const draw of [0, 0.34, 0.5, 0.99]) {
      expect(nextIndex(1, 3, true, () => draw)).not.toBe(1);
    }
    expect(previousIndex(0, 3, 2)).toBe(2);
    expect(previousIndex(2, 3, 3)).toBe(1);
    expect(previousIndex(2, 3, 3.5)).toBeNull();
    expect(previousIndex(0, 0, 0)).toBeUndefined();
  });

  it('sizes the spectrum by its width', () => {
    const cases: [number, number, number][] = [
      [200, 32, 256],
      [800, 80, 1024],
      [4000, 256, 2048],
      [100000, 256, 2048],
    ];
    for (const [width, bars, size] of cases) {
      expect(barCount(width, 10)).toBe(bars);
      expect(transformSize(barCount(width, 10))).toBe(size);
    }
  });

  it('turns decibels into bar levels', () => {
    const spectrum = new Float32Array(1024).fill(-70);
    spectrum.fill(0, 100, 200);
    spectrum[150] = -Infinity;
    const options = { minFrequency: 200, maxFrequency: 4000, logScale: false, interpolate: false };
    const levels = barLevels(spectrum, 48000, 32, options);
    expect(levels).toHaveLength(32);
    expect(Math.max(...levels)).toBe(1);
    expect(Math.min(...levels)).toBe(0);
    const smooth = barLevels(spectrum, 48000, 32, {
      ...options,
      interpolate: true,
      logScale: true,
    });
    expect(smooth.every((level) => Number.isFinite(level) && level >= 0 && level <= 1)).toBe(true);
  });
});

describe('the music store', () => {
  let host: FakeHost;
  const tracks = ['a', 'b', 'c'].map((name) => ({ name, path: `/music/${name}.ogg` }));

  beforeEach(() => {
    host = fakeHost();
    storage.clear();
    audio.element = new FakeAudio();
    audio.gain = null;
    initial.config = {
      music: {
        enabled: true,
        resume_on_startup: true,
        show_visualizer: true,
        pause_on_launch: true,
        main_volumn: 80,
        main_volumn_background: 20,
      },
    } as Config;
    setActivePinia(createPinia());
  });

  async function withTracks() {
    const music = useMusicStore();
    const loaded = music.loadTracks();
    host.resolve(host.last('plugin:music|cmd_list_music_files'), tracks);
    await loaded;
    return music;
  }

  it('plays the next track round, restarts or goes back by the time played', async () => {
    const music = await withTracks();
    await music.togglePlay();
    expect(music.currentIndex).toBe(0);
    expect(music.isPlaying).toBe(true);
    expect(audio.element.volume).toBe(0.8);
    expect(JSON.parse(storage.get(lastTrackKey)!).path).toBe('/music/a.ogg');
    await music.prev();
    expect(music.currentIndex).toBe(2);
    audio.element.currentTime = 3.5;
    await music.prev();
    expect(music.currentIndex).toBe(2);
    expect(audio.element.currentTime).toBe(0);
    await music.next();
    expect(music.currentIndex).toBe(0);
    expect(audio.element.src).toMatch(/\?t=\d+$/);
    music.pause();
    expect(music.isPlaying).toBe(false);
  });

  it('repeats the track at its end, or moves on; shuffle with one track plays it again', async () => {
    const music = await withTracks();
    await music.playIndex(1);
    music.cycleRepeat();
    audio.element.currentTime = 100;
    audio.element.dispatchEvent(new Event('ended'));
    await host.settle();
    expect(music.currentIndex).toBe(1);
    expect(audio.element.currentTime).toBe(0);
    music.cycleRepeat();
    audio.element.dispatchEvent(new Event('ended'));
    await host.settle();
    expect(music.currentIndex).toBe(2);

    music.tracks = [tracks[0]!];
    music.toggleShuffle();
    await music.playIndex(0);
    await music.next();
    expect(music.currentIndex).toBe(0);
    expect(audio.element.play).toHaveBeenCalledTimes(5);
  });

  it('resumes the remembered track at its time, or the first one without playing', async () => {
    storage.set(lastTrackKey, JSON.stringify({ path: '/music/b.ogg', currentTime: 42 }));
    let music = useMusicStore();
    let restored = music.restoreSession();
    host.resolve(host.last('plugin:music|cmd_list_music_files'), tracks);
    await restored;
    expect(music.currentIndex).toBe(1);
    expect(audio.element.currentTime).toBe(42);
    expect(music.isPlaying).toBe(true);

    storage.set(lastTrackKey, JSON.stringify({ path: '/music/gone.ogg', currentTime: 42 }));
    audio.element = new FakeAudio();
    setActivePinia(createPinia());
    music = useMusicStore();
    restored = music.restoreSession();
    host.resolve(host.last('plugin:music|cmd_list_music_files'), tracks);
    await restored;
    expect(music.currentIndex).toBe(0);
    expect(audio.element.currentTime).toBe(0);
    expect(music.isPlaying).toBe(false);
  });

  it('fades to the background volume over 1 s when the window loses focus, and back', async () => {
    const music = useMusicStore();
    audio.gain = fakeGain();
    music.init();
    host.resolve(host.last('plugin:window|is_focused'), true);
    await host.settle();
    expect(audio.gain.gain.value).toBe(0.8);
    const listen = host.last('plugin:event|listen');
    host.resolve(listen, 1);
    await host.settle();
    const focus = (focused: boolean) =>
      host.callback(listen.args.handler as number, {
        event: 'window://focus-changed',
        id: 1,
        payload: focused,
      });
    focus(false);
    expect(music.backgrounded).toBe(true);
    expect(audio.element.volume).toBe(0.2);
    expect(audio.gain.gain.calls).toEqual(['cancel 7', 'hold 0.8 7', 'ramp 0.2 8']);
    focus(true);
    expect(audio.gain.gain.calls.at(-1)).toBe('ramp 0.8 8');
  });

  it('reads the folder again as the panel opens and the focus comes back, keeping the track', async () => {
    const music = await withTracks();
    await music.playIndex(1);
    music.openPanel();
    const added = { name: '0 first', path: '/music/0 first.ogg' };
    host.resolve(host.last('plugin:music|cmd_list_music_files'), [added, ...tracks]);
    await host.settle();
    expect(music.tracks.map((t) => t.name)).toEqual(['0 first', 'a', 'b', 'c']);
    expect(music.currentTrack?.name).toBe('b');

    music.init();
    const listen = host.last('plugin:event|listen');
    host.resolve(listen, 1);
    await host.settle();
    const before = host.posted.length;
    host.callback(listen.args.handler as number, {
      event: 'window://focus-changed',
      id: 1,
      payload: true,
    });
    expect(host.posted.length).toBeGreaterThan(before);
    // The current file is gone: nothing is current, the rest stays listed.
    host.resolve(host.last('plugin:music|cmd_list_music_files'), [tracks[0]!, tracks[2]!]);
    await host.settle();
    expect(music.currentIndex).toBe(-1);
    expect(music.tracks.map((t) => t.name)).toEqual(['a', 'c']);
  });

  it('marks a file that cannot be played, names it and plays the next one instead', async () => {
    const music = await withTracks();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await music.playIndex(0);
    audio.element.dispatchEvent(new Event('error'));
    await host.settle();
    expect(music.unplayableName).toBe('a');
    expect([...music.unplayable]).toEqual(['/music/a.ogg']);
    expect(music.currentIndex).toBe(1);
    expect(audio.element.played.at(-1)).toContain('b.ogg');
    // Next and previous go round it; asked for by name it is tried again.
    await music.next();
    await music.next();
    expect(music.currentIndex).toBe(1);
    // When none is left to play, nothing is current.
    for (const index of [1, 2]) {
      await music.playIndex(index);
      audio.element.dispatchEvent(new Event('error'));
      await host.settle();
    }
    expect(music.currentIndex).toBe(-1);
    expect(music.unplayable.size).toBe(3);
    await music.playIndex(0);
    expect(music.unplayable.has('/music/a.ogg')).toBe(false);
    expect(music.unplayableName).toBeNull();
    error.mockRestore();
  });

  it('lists nothing when the folder cannot be read', async () => {
    const music = useMusicStore();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const loaded = music.loadTracks();
    host.reject(host.last('plugin:music|cmd_list_music_files'), { kind: 'Io', message: 'gone' });
    await loaded;
    expect(music.tracks).toEqual([]);
    expect(error).toHaveBeenCalledWith('Failed to load music files', expect.anything());
    error.mockRestore();
  });
});
