// The user's favourite catalogue projects, one set for the whole interface: read from the
// launcher once, changed at once on the page and undone when the launcher refuses the change.
import { reactive } from 'vue';

import { addFavorite, listFavorites, removeFavorite } from '../bindings/content';
import { errorText } from '../errors';
import type { Platform } from './catalogue';

const keys = reactive(new Set<string>());
let loaded = false;
let loading: Promise<void> | null = null;

/** "platform:contentType:projectId", the project id as text (CurseForge's in decimal). */
export const favoriteKey = (platform: Platform, contentType: string, projectId: string | number) =>
  `${platform}:${contentType}:${projectId}`;

/** Reads the favourites the first time it is asked (again after a failure). */
export function loadFavorites(): Promise<void> {
  if (loaded) return Promise.resolve();
  loading ??= listFavorites()
    .then((list) => {
      for (const f of list) keys.add(`${f.platform}:${f.content_type}:${f.project_id}`);
      loaded = true;
    })
    .catch((error: unknown) => console.error(`Failed to load favorites: ${errorText(error)}`))
    .finally(() => (loading = null));
  return loading;
}

export const isFavorited = (platform: Platform, contentType: string, projectId: string | number) =>
  keys.has(favoriteKey(platform, contentType, projectId));

/** Marks or unmarks a project; the launcher's refusal puts it back as it was. */
export async function toggleFavorite(
  platform: Platform,
  contentType: string,
  projectId: string | number,
): Promise<void> {
  const key = favoriteKey(platform, contentType, projectId);
  const had = keys.has(key);
  const mark = (on: boolean) => (on ? keys.add(key) : keys.delete(key));
  mark(!had);
  try {
    await (had ? removeFavorite : addFavorite)(platform, contentType, String(projectId));
  } catch (error) {
    mark(had);
    console.error(`Failed to ${had ? 'remove' : 'add'} favorite: ${errorText(error)}`);
  }
}

/** The keys of every favourite. */
export const favoriteKeys = () => [...keys];

/** Forgets everything (tests). */
export function resetFavorites(): void {
  keys.clear();
  loaded = false;
  loading = null;
}
