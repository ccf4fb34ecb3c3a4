// The instance list's reckoning: the modes kept in browser storage, the search, the groups the
// shown instances fall into, and which instance the keyboard moves to.
import type { Instance, InstanceSortBy } from '../bindings/types';
import type { Translate } from './format';

export type SortMode = 'name' | 'version' | 'playtime' | 'lastplay';
export type GroupMode = 'none' | 'loader';

export const sortModes: SortMode[] = ['name', 'version', 'playtime', 'lastplay'];
export const groupModes: GroupMode[] = ['none', 'loader'];

/** The launcher's sort key of each mode of the list. */
export const sortKeyOf: Record<SortMode, InstanceSortBy> = {
  name: 'Name',
  version: 'Version',
  playtime: 'Playtime',
  lastplay: 'LastPlayed',
};

/** The part of browser storage the list uses (a stand-in in tests). */
export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

const storage = (): KeyValueStore | undefined => globalThis.localStorage;

function stored<T extends string>(
  key: string,
  allowed: readonly T[],
  fallback: T,
  from?: KeyValueStore,
) {
  const value = (from ?? storage())?.getItem(key) ?? '';
  return (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

export const readSortMode = (from?: KeyValueStore) =>
  stored('instancesSortMode', sortModes, 'playtime', from);
export const readGroupMode = (from?: KeyValueStore) =>
  stored('instancesGroupMode', groupModes, 'none', from);

/** Group key -> expanded; only boolean members count, text that is not JSON is no flags. */
export function readGroupExpanded(from?: KeyValueStore): Record<string, boolean> {
  const text = (from ?? storage())?.getItem('instancesGroupExpanded') ?? '';
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
  return Object.fromEntries(
    Object.entries(value).filter(
      (entry): entry is [string, boolean] => typeof entry[1] === 'boolean',
    ),
  );
}

const loaderName = (instance: Instance) => instance.config.runtime.mod_loader_type ?? null;

/** The instances whose name, game version or loader ("vanilla" without one) hold the query. */
export function filterInstances(instances: Instance[], query: string): Instance[] {
  const wanted = query.trim().toLowerCase();
  if (!wanted) return instances;
  return instances.filter((instance) =>
    [
      instance.config.name,
      instance.config.runtime.minecraft,
      loaderName(instance) ?? 'vanilla',
    ].some((text) => typeof text === 'string' && text.toLowerCase().includes(wanted)),
  );
}

export interface InstanceGroup {
  key: string;
  title: string;
  instances: Instance[];
}

const loaderGroups: [string, string][] = [
  ['quilt', 'Quilt'],
  ['fabric', 'Fabric'],
  ['neoforge', 'Neoforge'],
  ['forge', 'Forge'],
  ['vanilla', 'Vanilla'],
];

export const isStarred = (instance: Instance) =>
  Array.isArray(instance.config.group) && instance.config.group.includes('starred');

/** The loader group an instance belongs to: its loader in lower case, or "vanilla". */
export const loaderGroupOf = (instance: Instance) =>
  loaderName(instance)?.toLowerCase() ?? 'vanilla';

/**
 * The groups of the shown instances, each keeping the store's order: the favourites first, then
 * one group per loader in a fixed order, or all instances in one group. Empty groups are left out.
 */
export function buildGroups(shown: Instance[], mode: GroupMode, t: Translate): InstanceGroup[] {
  const groups: InstanceGroup[] = [];
  const starred = shown.filter(isStarred);
  if (starred.length) {
    groups.push({
      key: 'starred',
      title: t('game.instances.groupTitle.favorites'),
      instances: starred,
    });
  }
  if (mode === 'loader') {
    for (const [key, title] of loaderGroups) {
      const members = shown.filter((instance) => loaderGroupOf(instance) === key);
      if (members.length) groups.push({ key, title, instances: members });
    }
  } else if (shown.length) {
    groups.push({ key: 'all', title: t('game.instances.groupTitle.all'), instances: shown });
  }
  return groups;
}

/** The ids of the cards of every expanded group, in order, each instance once. */
export function cardOrder(groups: InstanceGroup[], expanded: Record<string, boolean>): string[] {
  const ids: string[] = [];
  for (const group of groups) {
    if (expanded[group.key] === false) continue;
    for (const instance of group.instances) if (!ids.includes(instance.id)) ids.push(instance.id);
  }
  return ids;
}

/**
 * The id a step of the keyboard selects: the next (+1) or previous (-1) card, stopping at both
 * ends, or the first card when the current one is not shown; null without cards.
 */
export function stepSelection(
  order: string[],
  current: string | null,
  step: 1 | -1,
): string | null {
  if (order.length === 0) return null;
  const index = current === null ? -1 : order.indexOf(current);
  if (index < 0) return order[0]!;
  return order[Math.min(order.length - 1, Math.max(0, index + step))]!;
}

/** The arc's horizontal shift of a card whose centre lies `centre` pixels into a viewport. */
export function arcOffset(centre: number, viewport: number): number {
  if (viewport <= 0) return 0;
  const t = Math.min(1, Math.max(-1, (centre - viewport / 2) / viewport));
  return -160 * (1 - t * t);
}
