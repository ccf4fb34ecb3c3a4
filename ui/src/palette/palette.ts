// The command palette's state without the page: its mode, query and highlight, the items each
// mode shows, the keys of its text field and the catalogue search, started 250 ms after the last
// change, of which only the newest answer counts.
import { computed, ref, shallowRef, type Ref } from 'vue';

import type { Instance } from '../bindings/types';
import type { SearchAnswer } from '../content/rows';
import { latest } from '../newest';
import {
  curseforgeItems,
  filterInstances,
  instanceSubtitle,
  modrinthItems,
  normalQuery,
  type CatalogueSource,
  type PaletteItem,
  type PaletteMode,
  type Translate,
} from './items';

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const browserTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const searchDelayMs = 250;

/** What the palette does outside itself. */
export interface PaletteActions {
  instances(): readonly Instance[];
  close(): void;
  createInstance(): void;
  addAccount(): void;
  /** Makes the instance current; `launch` then opens the launch view. */
  chooseInstance(id: string, launch: boolean): void;
  openProject(source: CatalogueSource, id: string): void;
  search(source: CatalogueSource, query: string): Promise<SearchAnswer>;
}

export interface PaletteOptions {
  t: Translate;
  actions: PaletteActions;
  timers?: Timers;
}

export function createPalette({ t, actions, timers = browserTimers }: PaletteOptions) {
  const mode = ref<PaletteMode>({ type: 'root' }) as Ref<PaletteMode>;
  const query = ref('');
  const selected = ref(0);
  const onlineResults = shallowRef<PaletteItem[]>([]);
  const searching = ref(false);
  const failed = ref(false);
  // Kept across openings: an answer from before a reopening is still stale.
  const searches = latest();
  let pendingTimer: unknown = null;

  function enter(next: PaletteMode): void {
    mode.value = next;
    query.value = '';
    queryChanged();
  }

  function closeWith(run: () => void): void {
    actions.close();
    run();
  }

  const commands = computed<PaletteItem[]>(() => [
    {
      key: 'launch-instance',
      icon: 'play',
      title: t('app.commandPalette.launchInstance'),
      hasChildren: true,
      action: 'app.commandPalette.open',
      run: () => enter({ type: 'launch-instance' }),
    },
    {
      key: 'create-instance',
      icon: 'add',
      title: t('app.commandPalette.createInstance'),
      hasChildren: false,
      action: 'app.commandPalette.open',
      run: () => closeWith(actions.createInstance),
    },
    {
      key: 'add-account',
      icon: 'user-add',
      title: t('app.commandPalette.addAccount'),
      hasChildren: false,
      action: 'app.commandPalette.open',
      run: () => closeWith(actions.addAccount),
    },
    {
      key: 'search-modrinth',
      logo: 'modrinth',
      title: t('app.commandPalette.searchModrinth'),
      hasChildren: true,
      action: 'app.commandPalette.open',
      run: () => enter({ type: 'search-online', source: 'modrinth' }),
    },
    {
      key: 'search-curseforge',
      logo: 'curseforge',
      title: t('app.commandPalette.searchCurseForge'),
      hasChildren: true,
      action: 'app.commandPalette.open',
      run: () => enter({ type: 'search-online', source: 'curseforge' }),
    },
  ]);

  function instanceItems(launch: boolean): PaletteItem[] {
    return filterInstances(actions.instances(), normalQuery(query.value)).map((instance) => ({
      key: `instance-${instance.id}`,
      icon: 'minecraft',
      title: instance.config.name,
      subtitle: instanceSubtitle(instance),
      hasChildren: false,
      action: launch ? 'app.commandPalette.launch' : 'app.commandPalette.select',
      run: () => closeWith(() => actions.chooseInstance(instance.id, launch)),
    }));
  }

  const labelFirst = (items: PaletteItem[], label?: string) =>
    items.map((item, i) => (i === 0 && label ? { ...item, sectionLabel: label } : item));

  const items = computed<PaletteItem[]>(() => {
    const current = mode.value;
    if (current.type === 'launch-instance') return instanceItems(true);
    if (current.type === 'search-online') {
      return labelFirst(onlineResults.value, t('app.commandPalette.resultsSection'));
    }
    const q = normalQuery(query.value);
    const matching = commands.value.filter((c) => !q || c.title.toLowerCase().includes(q));
    if (matching.length > 0) return labelFirst(matching, t('app.commandPalette.commandsSection'));
    return labelFirst(instanceItems(false), t('app.commandPalette.instancesSection'));
  });

  // Catalogue search.
  function cancelTimer(): void {
    if (pendingTimer !== null) timers.clear(pendingTimer);
    pendingTimer = null;
  }

  async function runSearch(source: CatalogueSource, text: string): Promise<void> {
    const current = searches.begin();
    searching.value = true;
    failed.value = false;
    try {
      const answer = await actions.search(source, text);
      if (!current()) return;
      const choose = (id: string) => closeWith(() => actions.openProject(source, id));
      onlineResults.value =
        source === 'modrinth'
          ? modrinthItems(answer, t, choose)
          : curseforgeItems(answer, t, choose);
    } catch (error) {
      console.error(error);
      if (!current()) return;
      onlineResults.value = [];
      failed.value = true;
    } finally {
      if (current()) searching.value = false;
    }
  }

  function queryChanged(): void {
    selected.value = 0;
    cancelTimer();
    const current = mode.value;
    if (current.type !== 'search-online') return;
    const text = query.value.trim();
    if (!text) {
      // A search still in flight must not bring its answer back into the empty list.
      searches.drop();
      onlineResults.value = [];
      searching.value = false;
      failed.value = false;
      return;
    }
    searching.value = true;
    pendingTimer = timers.set(() => {
      pendingTimer = null;
      void runSearch(current.source, text);
    }, searchDelayMs);
  }

  function setQuery(text: string): void {
    query.value = text;
    queryChanged();
  }

  /** Every opening starts from root with an empty query and no results. */
  function reset(): void {
    cancelTimer();
    searches.drop();
    mode.value = { type: 'root' };
    query.value = '';
    selected.value = 0;
    onlineResults.value = [];
    searching.value = false;
    failed.value = false;
  }

  function move(step: number): void {
    const count = items.value.length;
    if (count === 0) return;
    selected.value = (selected.value + step + count) % count;
  }

  /** Handles a key of the text field; true when the key had an effect and is consumed. */
  function key(name: string): boolean {
    switch (name) {
      case 'ArrowDown':
        move(1);
        return true;
      case 'ArrowUp':
        move(-1);
        return true;
      case 'Enter':
        items.value[selected.value]?.run();
        return true;
      case 'Escape':
        if (query.value !== '') setQuery('');
        else if (mode.value.type !== 'root') enter({ type: 'root' });
        else actions.close();
        return true;
      case 'Backspace':
        if (query.value === '' && mode.value.type !== 'root') {
          enter({ type: 'root' });
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  return {
    mode,
    query,
    selected,
    items,
    searching,
    failed,
    setQuery,
    reset,
    key,
  };
}

export type Palette = ReturnType<typeof createPalette>;
