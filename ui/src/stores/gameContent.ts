import { defineStore } from 'pinia';
import { reactive, shallowReactive, watch } from 'vue';

import {
  getAllLevels,
  getAllResourcepacks,
  listScreenshots,
  parseMods,
  type LevelDat,
  type ResolvedMod,
  type Resourcepack,
} from '../bindings/content';
import { errorText } from '../errors';
import { useInstanceStore } from './instance';

export type ContentKind = 'saves' | 'mods' | 'resourcepacks' | 'screenshots';
export const contentKinds: ContentKind[] = ['saves', 'mods', 'resourcepacks', 'screenshots'];

export interface GameContent {
  saves: Record<string, LevelDat> | null;
  mods: ResolvedMod[] | null;
  resourcepacks: Resourcepack[] | null;
  screenshots: string[] | null;
}

/** Shown at once when the instance becomes current again within this time. */
const freshFor = 60_000;
/** Not fetched again within this time. */
const keptFor = 10_000;

type Cached = { data: unknown; time: number };
/** Instance id -> kind -> what arrived and when; emptied whenever the instance list is reloaded. */
const contentCache = new Map<string, Partial<Record<ContentKind, Cached>>>();

// An instance never played has no saves, resourcepacks or screenshots folder yet: the launcher
// lists each as empty.
const fetchers: Record<ContentKind, (id: string) => Promise<unknown>> = {
  saves: getAllLevels,
  mods: async (id) => (await parseMods(id)).filter((mod) => !mod.embedded),
  resourcepacks: getAllResourcepacks,
  screenshots: listScreenshots,
};

/** Failures of a refresh already logged, by instance, kind and text: it runs on every focus. */
const reportedFailures = new Set<string>();

// The current instance's saves, mods, resource packs and screenshots, fetched once per instance
// and kept for a minute, so that going back to an instance shows its content at once.
export const useGameContentStore = defineStore('gameContent', () => {
  const instanceStore = useInstanceStore();
  // Each kind is replaced whole by its answer; nothing within an answer changes.
  const gameContent = shallowReactive<GameContent>({
    saves: null,
    mods: null,
    resourcepacks: null,
    screenshots: null,
  });
  const loading = reactive<Record<ContentKind, boolean>>({
    saves: false,
    mods: false,
    resourcepacks: false,
    screenshots: false,
  });
  const isCurrent = (id: string) => instanceStore.currentInstance?.id === id;
  const show = (kind: ContentKind, data: unknown) => {
    (gameContent as Record<ContentKind, unknown>)[kind] = data;
  };

  async function loadKind(id: string, kind: ContentKind, now: number): Promise<void> {
    const cached = contentCache.get(id)?.[kind];
    const shown = cached !== undefined && now - cached.time < freshFor;
    if (shown && now - cached.time < keptFor) return;
    const flagged = !shown;
    if (flagged) loading[kind] = true;
    try {
      const data = await fetchers[kind](id);
      const entry = contentCache.get(id) ?? {};
      entry[kind] = { data, time: Date.now() };
      contentCache.set(id, entry);
      if (isCurrent(id)) show(kind, data);
    } finally {
      if (flagged && isCurrent(id)) loading[kind] = false;
    }
  }

  async function load(): Promise<void> {
    const id = instanceStore.currentInstance?.id;
    for (const kind of contentKinds) {
      show(kind, null);
      loading[kind] = false;
    }
    if (id === undefined) return;
    const now = Date.now();
    for (const kind of contentKinds) {
      const cached = contentCache.get(id)?.[kind];
      if (cached && now - cached.time < freshFor) show(kind, cached.data);
    }
    await Promise.allSettled(contentKinds.map((kind) => loadKind(id, kind, now)));
  }

  /**
   * Reads one kind of an instance's content again (the current one's unless named), whatever the
   * cache holds; it shows while that instance is current.
   */
  async function refresh(kind: ContentKind, instanceId?: string): Promise<void> {
    const id = instanceId ?? instanceStore.currentInstance?.id;
    if (id === undefined) throw new Error('currentInstance is null');
    const data = await fetchers[kind](id);
    const entry = contentCache.get(id) ?? {};
    entry[kind] = { data, time: Date.now() };
    contentCache.set(id, entry);
    if (isCurrent(id)) show(kind, data);
  }

  /** Reads the current instance's saves again. */
  const refreshSaves = () => refresh('saves');

  /**
   * Reads every kind of the current instance's content again: files a player copied into its
   * folders while the window was open show without a restart. A kind that fails keeps what it
   * showed.
   */
  async function refreshAll(): Promise<void> {
    const id = instanceStore.currentInstance?.id;
    if (id === undefined) return;
    const results = await Promise.allSettled(contentKinds.map((kind) => refresh(kind, id)));
    results.forEach((result, i) => {
      if (result.status === 'fulfilled') return;
      // The kind keeps what it showed; the next focus tries again.
      const failure = `${id}\n${contentKinds[i]}\n${errorText(result.reason)}`;
      if (reportedFailures.has(failure)) return;
      reportedFailures.add(failure);
      console.warn(
        `Failed to read the content again (${contentKinds[i]} of ${id}): ${errorText(result.reason)}`,
      );
    });
  }

  // A reload of the list empties the cache first, then the current instance (a new record) loads.
  watch(
    () => instanceStore.instances,
    () => contentCache.clear(),
  );
  watch(
    () => instanceStore.currentInstance,
    () => void load(),
    { immediate: true },
  );

  return { gameContent, loading, refresh, refreshSaves, refreshAll };
});
