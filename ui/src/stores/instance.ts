import { defineStore } from 'pinia';
import { ref, watch, type Ref } from 'vue';

import { reloadInstances } from '../bindings/instance';
import type { Instance, InstanceSortBy } from '../bindings/types';
import { readSortMode, sortKeyOf } from '../game/instanceList';
import { initial } from './initial';

/** The launcher's name of the sort mode stored under `instancesSortMode` ("Playtime" if none). */
export function storedSortKey(): InstanceSortBy {
  return sortKeyOf[readSortMode()];
}

const storage = () => globalThis.localStorage;

// The instances in the launcher's order and the current one, which every screen acting on "the
// instance" reads. The current instance's id is kept in browser storage across starts.
export const useInstanceStore = defineStore('instance', () => {
  // Typed by hand: the recursive JSON members are too deep for the reactive type's unwrapping.
  const instances = ref(initial.instances) as unknown as Ref<Instance[]>;
  const sort = ref<InstanceSortBy>(initial.sortBy);
  const currentInstanceId = ref<string | null>(storage()?.getItem('currentInstanceId') ?? null);
  const currentInstance = ref(null) as unknown as Ref<Instance | null>;
  currentInstance.value =
    instances.value.find((i) => i.id === currentInstanceId.value) ?? instances.value[0] ?? null;

  watch(
    () => currentInstance.value?.id ?? '',
    (id) => {
      currentInstanceId.value = id || null;
      storage()?.setItem('currentInstanceId', id);
    },
    { immediate: true },
  );

  /** The same instance in the new list, else the first one (none when the list is empty). */
  function ensureCurrentInstanceAvailable(): void {
    const id = currentInstance.value?.id;
    currentInstance.value = instances.value.find((i) => i.id === id) ?? instances.value[0] ?? null;
  }

  /**
   * Lists the instances again; of several reloads under way the last one started wins. A failure
   * is the caller's and leaves the list as it was.
   */
  async function loadInstances(): Promise<void> {
    const list = await reloadInstances(sort.value);
    if (list === undefined) return;
    instances.value = list;
    ensureCurrentInstanceAvailable();
  }

  async function setSort(key: InstanceSortBy): Promise<void> {
    if (key === sort.value) return;
    sort.value = key;
    await loadInstances();
  }

  function select(id: string): void {
    const chosen = instances.value.find((i) => i.id === id);
    if (chosen) currentInstance.value = chosen;
  }

  return {
    instances,
    sort,
    currentInstanceId,
    currentInstance,
    loadInstances,
    setSort,
    ensureCurrentInstanceAvailable,
    select,
  };
});
