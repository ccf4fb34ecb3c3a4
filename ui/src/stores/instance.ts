import { defineStore } from 'pinia';
import { ref } from 'vue';

import type { Instance, InstanceSortBy } from '../bindings/types';
import { initial } from './initial';

/** The stored sort modes of the instance list and the launcher's names for them. */
export const sortKeys: Record<string, InstanceSortBy> = {
  name: 'Name',
  version: 'Version',
  playtime: 'Playtime',
  lastplay: 'LastPlayed',
};

/** The launcher's name of the sort mode stored under `instancesSortMode` ("Playtime" if none). */
export function storedSortKey(): InstanceSortBy {
  const stored = globalThis.localStorage?.getItem('instancesSortMode') ?? '';
  return Object.hasOwn(sortKeys, stored) ? sortKeys[stored]! : 'Playtime';
}

// The instances, as start-up listed them; the game view keeps the list current.
export const useInstanceStore = defineStore('instance', () => {
  const instances = ref<Instance[]>(initial.instances);
  const sort = ref<InstanceSortBy>(initial.sortBy);
  return { instances, sort };
});
