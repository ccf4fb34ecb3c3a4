// The release reminder: once per start it compares the game's newest release and snapshot with
// the ids seen at the last start, and names a new one at most once.
import type { JsonObject } from '../bindings/types';

export const releaseKey = 'minecraft_reminder_release';
export const snapshotKey = 'minecraft_reminder_snapshot';

export interface ReminderSettings {
  release_reminder: boolean;
  snapshot_reminder: boolean;
}

export interface Reminder {
  version: string;
  versionType: 'release' | 'snapshot';
}

interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The new id of one kind, recording the current one; nothing on the first run. */
function candidate(storage: KeyStore, key: string, on: boolean, latest: unknown): string | null {
  if (!on) {
    storage.removeItem(key);
    return null;
  }
  if (typeof latest !== 'string' || latest === '') return null;
  const seen = storage.getItem(key);
  storage.setItem(key, latest);
  return seen !== null && seen !== latest ? latest : null;
}

/**
 * The reminder to show after this start, if any. A manifest that cannot be fetched leaves the
 * stored ids as they were.
 */
export async function releaseReminder(
  settings: ReminderSettings,
  fetchManifest: () => Promise<JsonObject>,
  storage: KeyStore,
): Promise<Reminder | null> {
  if (!settings.release_reminder && !settings.snapshot_reminder) {
    storage.removeItem(releaseKey);
    storage.removeItem(snapshotKey);
    return null;
  }
  let latest: JsonObject;
  try {
    const manifest = await fetchManifest();
    latest = (manifest.latest ?? {}) as JsonObject;
  } catch (error) {
    console.error('The Minecraft version list could not be fetched', error);
    return null;
  }
  const release = candidate(storage, releaseKey, settings.release_reminder, latest.release);
  let snapshot = candidate(storage, snapshotKey, settings.snapshot_reminder, latest.snapshot);
  if (release !== null && snapshot === release) snapshot = null;
  if (release !== null) return { version: release, versionType: 'release' };
  if (snapshot !== null) return { version: snapshot, versionType: 'snapshot' };
  return null;
}
