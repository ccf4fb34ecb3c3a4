import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';

import { localFileUrl } from '../bindings/core';
import { listMusicFiles } from '../bindings/music';
import { isFocused, onFocusChanged } from '../bindings/shell';
import type { MusicFile } from '../bindings/types';
import { audioContext, audioElement, audioGain, buildGraph } from '../music/audio';
import {
  nextIndex,
  previousIndex,
  readLastTrack,
  volumeFor,
  writeLastTrack,
} from '../music/player';
import { newest } from '../newest';
import { useGlobalConfigStore } from './globalConfig';

const rememberEveryMs = 5000;

function mediaSession(): MediaSession | null {
  return typeof navigator !== 'undefined' && 'mediaSession' in navigator
    ? navigator.mediaSession
    : null;
}

// The background music: the music folder's files, the one audio element that plays them, shuffle
// and repeat, the volume that follows the window's focus, the track remembered across runs and
// the system's media controls. The launch view pauses it. The list is read again whenever the
// panel or the playlist opens and when the window gets the focus back, so files copied into
// the folder meanwhile show; a file the browser cannot play is marked, named in a notice and
// skipped.
export const useMusicStore = defineStore('music', () => {
  const config = useGlobalConfigStore();
  const tracks = ref<MusicFile[]>([]);
  const currentIndex = ref(-1);
  const isPlaying = ref(false);
  const shuffle = ref(false);
  const repeat = ref(false);
  const currentTime = ref(0);
  const duration = ref(0);
  const loading = ref(false);
  const panelOpen = ref(false);
  const backgrounded = ref(false);
  // The files that failed to play (by path), and the name of the last one, for the notice.
  const unplayable = ref(new Set<string>());
  const unplayableName = ref<string | null>(null);
  // Whether playing was asked for: a track that fails then gives way to the next one.
  let wantsToPlay = false;

  const currentTrack = computed(() => tracks.value[currentIndex.value] ?? null);
  const progress = computed(() => (duration.value > 0 ? currentTime.value / duration.value : 0));

  function remember(): void {
    const track = currentTrack.value;
    if (!track) return;
    writeLastTrack(localStorage, { path: track.path, currentTime: audioElement().currentTime });
  }

  function applyVolume(fade: boolean): void {
    const music = config.music;
    const volume = volumeFor(
      backgrounded.value,
      music?.main_volumn ?? 100,
      music?.main_volumn_background ?? 100,
    );
    audioElement().volume = volume;
    const gain = audioGain();
    if (!gain) return;
    const now = audioContext().currentTime;
    if (fade) {
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(gain.gain.value, now);
      gain.gain.linearRampToValueAtTime(volume, now + 1);
    } else {
      gain.gain.value = volume;
    }
  }

  let lastRemembered = 0;
  let eventsAttached = false;
  function attachEvents(): void {
    if (eventsAttached) return;
    eventsAttached = true;
    const element = audioElement();
    element.addEventListener('loadedmetadata', () => {
      duration.value = Number.isFinite(element.duration) ? element.duration : 0;
    });
    element.addEventListener('timeupdate', () => {
      currentTime.value = element.currentTime;
      if (Date.now() - lastRemembered >= rememberEveryMs) {
        lastRemembered = Date.now();
        remember();
      }
    });
    element.addEventListener('ended', () => {
      if (repeat.value) {
        element.currentTime = 0;
        void resume();
      } else {
        next();
      }
    });
    element.addEventListener('pause', () => {
      isPlaying.value = false;
      remember();
      const session = mediaSession();
      if (session) session.playbackState = 'paused';
    });
    element.addEventListener('play', () => {
      isPlaying.value = true;
      const session = mediaSession();
      if (session) session.playbackState = 'playing';
    });
    element.addEventListener('error', () => {
      console.error('Audio playback error', element.error);
      skipUnplayable();
    });
  }

  /** The index after `from` that has not failed to play, or null when none is left. */
  function nextPlayable(from: number): number | null {
    let index: number | null = from;
    for (let tries = 0; tries < tracks.value.length; ++tries) {
      index = nextIndex(index ?? -1, tracks.value.length, shuffle.value);
      if (index === null) return null;
      if (!unplayable.value.has(tracks.value[index]!.path)) return index;
    }
    return null;
  }

  function firstPlayable(): number | null {
    const index = tracks.value.findIndex((track) => !unplayable.value.has(track.path));
    return index === -1 ? null : index;
  }

  // The current track could not be played: it is marked and named, and the next playable one
  // takes its place (and plays, when playing was asked for).
  function skipUnplayable(): void {
    const track = currentTrack.value;
    if (!track) return;
    unplayable.value = new Set(unplayable.value).add(track.path);
    unplayableName.value = track.name;
    isPlaying.value = false;
    duration.value = 0;
    currentTime.value = 0;
    const index = nextPlayable(currentIndex.value);
    if (index === null || index === currentIndex.value) {
      currentIndex.value = -1;
      return;
    }
    if (wantsToPlay) {
      void playAt(index);
    } else {
      currentIndex.value = index;
      void prepare();
    }
  }

  async function prepare(): Promise<void> {
    const track = currentTrack.value;
    if (!track) return;
    buildGraph();
    // Not waited for: a page without a user's gesture yet keeps the promise pending, and the
    // source must be set all the same.
    audioContext()
      .resume()
      .catch((error: unknown) => console.error('Failed to resume the audio context', error));
    const element = audioElement();
    element.src = localFileUrl(track.path, true);
    applyVolume(false);
    attachEvents();
    const session = mediaSession();
    if (session && typeof MediaMetadata !== 'undefined') {
      session.metadata = new MediaMetadata({ title: track.name });
    }
  }

  async function start(): Promise<void> {
    wantsToPlay = true;
    try {
      await prepare();
      await audioElement().play();
      isPlaying.value = true;
    } catch (error) {
      console.error('Failed to play music', error);
    }
  }

  // Of overlapping readings only the newest counts.
  const listNewest = newest(listMusicFiles);
  async function loadTracks(): Promise<void> {
    loading.value = true;
    let listed: MusicFile[] | undefined;
    try {
      listed = await listNewest();
    } catch (error) {
      console.error('Failed to load music files', error);
      listed = [];
    }
    if (listed === undefined) return;
    // The current track keeps its place by its path; one that is gone is no longer current.
    const current = currentTrack.value?.path;
    tracks.value = listed;
    currentIndex.value = current === undefined ? -1 : listed.findIndex((t) => t.path === current);
    loading.value = false;
  }

  function playAt(index: number): Promise<void> {
    if (index < 0 || index >= tracks.value.length) return Promise.resolve();
    currentIndex.value = index;
    const started = start();
    remember();
    return started;
  }

  /** Plays the track the person chose; one that failed before is tried again (it may be new). */
  function playIndex(index: number): Promise<void> {
    const chosen = tracks.value[index]?.path;
    if (chosen !== undefined && unplayable.value.has(chosen)) {
      const others = new Set(unplayable.value);
      others.delete(chosen);
      unplayable.value = others;
    }
    unplayableName.value = null;
    return playAt(index);
  }

  async function resume(): Promise<void> {
    wantsToPlay = true;
    try {
      if (!audioElement().src) await prepare();
      buildGraph();
      await audioContext().resume();
      applyVolume(false);
      await audioElement().play();
      isPlaying.value = true;
    } catch (error) {
      console.error('Failed to resume music', error);
    }
  }

  function pause(): void {
    wantsToPlay = false;
    audioElement().pause();
    isPlaying.value = false;
    remember();
  }

  function togglePlay(): Promise<void> {
    if (!currentTrack.value) {
      const first = firstPlayable();
      return first === null ? Promise.resolve() : playAt(first);
    }
    if (isPlaying.value) {
      pause();
      return Promise.resolve();
    }
    return resume();
  }

  function next(): Promise<void> {
    const index = nextPlayable(currentIndex.value);
    return index === null ? Promise.resolve() : playAt(index);
  }

  function prev(): Promise<void> {
    const index = previousIndex(
      currentIndex.value,
      tracks.value.length,
      audioElement().currentTime,
    );
    if (index === undefined) return Promise.resolve();
    if (index === null) {
      seek(0);
      return Promise.resolve();
    }
    return playAt(index);
  }

  function seek(seconds: number): void {
    audioElement().currentTime = seconds;
    currentTime.value = seconds;
  }
  const seekRatio = (ratio: number) => seek(ratio * duration.value);
  const toggleShuffle = () => (shuffle.value = !shuffle.value);
  const cycleRepeat = () => (repeat.value = !repeat.value);
  const closePanel = () => (panelOpen.value = false);
  function openPanel(): void {
    panelOpen.value = true;
    void loadTracks();
  }
  function togglePanel(): void {
    if (panelOpen.value) closePanel();
    else openPanel();
  }

  let initialised = false;
  function init(): void {
    if (initialised) return;
    initialised = true;
    const session = mediaSession();
    const actions: [MediaSessionAction, MediaSessionActionHandler][] = [
      ['play', () => void resume()],
      ['pause', () => pause()],
      ['previoustrack', () => void prev()],
      ['nexttrack', () => void next()],
      [
        'seekto',
        (details) => {
          if (typeof details.seekTime === 'number') seek(details.seekTime);
        },
      ],
    ];
    for (const [action, handler] of actions) {
      try {
        session?.setActionHandler(action, handler);
      } catch {
        // A control the system does not offer.
      }
    }
    isFocused().then(
      (focused) => {
        backgrounded.value = !focused;
        applyVolume(false);
      },
      () => applyVolume(false),
    );
    onFocusChanged((focused) => {
      backgrounded.value = !focused;
      applyVolume(true);
      if (focused) void loadTracks();
    }).catch((error: unknown) => console.error(error));
    watch(
      () => [config.music?.main_volumn, config.music?.main_volumn_background],
      () => applyVolume(false),
    );
  }

  async function restoreSession(): Promise<void> {
    await loadTracks();
    if (tracks.value.length === 0) return;
    const last = readLastTrack(localStorage);
    const index = last ? tracks.value.findIndex((track) => track.path === last.path) : -1;
    currentIndex.value = index === -1 ? 0 : index;
    try {
      await prepare();
      if (index !== -1 && last!.currentTime > 0) seek(last!.currentTime);
    } catch (error) {
      console.error('Failed to play music', error);
      return;
    }
    if (config.music?.enabled && config.music.resume_on_startup && index !== -1) {
      wantsToPlay = true;
      try {
        await audioElement().play();
        isPlaying.value = true;
      } catch (error) {
        console.error('Failed to play music', error);
      }
    }
  }

  return {
    tracks,
    currentIndex,
    isPlaying,
    shuffle,
    repeat,
    currentTime,
    duration,
    loading,
    panelOpen,
    backgrounded,
    currentTrack,
    progress,
    unplayable,
    unplayableName,
    loadTracks,
    playIndex,
    togglePlay,
    resume,
    pause,
    next,
    prev,
    seek,
    seekRatio,
    toggleShuffle,
    cycleRepeat,
    openPanel,
    closePanel,
    togglePanel,
    init,
    restoreSession,
    applyVolume,
  };
});
