// Chinese descriptions of catalogue projects from the catalogue mirror's translation service,
// asked for only while the interface speaks Chinese and kept for the life of the interface.
import { reactive } from 'vue';

import { getModTranslations } from '../bindings/curseforge';
import { getProjectTranslations } from '../bindings/modrinth';
import { errorText } from '../errors';
import { i18n } from '../i18n';
import type { Platform } from './catalogue';

const caches: Record<Platform, Map<string, string>> = {
  modrinth: reactive(new Map<string, string>()),
  curseforge: reactive(new Map<string, string>()),
};

const wanted = () => String(i18n.global.locale.value).startsWith('zh');

async function fetchTranslations(platform: Platform, ids: string[]): Promise<[string, string][]> {
  if (platform === 'modrinth') {
    const answer = await getProjectTranslations(ids);
    return answer.map((entry) => [String(entry.project_id), entry.translated]);
  }
  const answer = await getModTranslations(ids.map(Number));
  return answer.map((entry) => [String(entry.modid), entry.translated]);
}

/** Asks once for the projects of `ids` that have no translation yet. */
export async function loadTranslations(
  platform: Platform,
  ids: readonly (string | number)[],
): Promise<void> {
  if (!wanted()) return;
  const cache = caches[platform];
  const missing = [...new Set(ids.map(String))].filter((id) => !cache.has(id));
  if (!missing.length) return;
  try {
    for (const [id, text] of await fetchTranslations(platform, missing)) {
      if (typeof text === 'string' && text) cache.set(id, text);
    }
  } catch (error) {
    console.error(`Failed to load translations: ${errorText(error)}`);
  }
}

/** The translation of a project's description when there is one and Chinese is shown. */
export function translated(platform: Platform, id: string | number): string | undefined {
  return wanted() ? caches[platform].get(String(id)) : undefined;
}
