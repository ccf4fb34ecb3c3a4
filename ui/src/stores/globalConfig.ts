import { defineStore } from 'pinia';
import { reactive, ref, toRefs, watch } from 'vue';

import { saveConfig } from '../bindings/config';
import type { Config } from '../bindings/types';
import { errorText } from '../errors';
import { initial } from './initial';

const members: (keyof Config)[] = [
  'auto_update',
  'current_account',
  'appearance',
  'accessibility',
  'language',
  'update_channel',
  'disabled_java_runtime',
  'prefer_mojang_java',
  'launch',
  'download',
  'music',
];

// The launcher's settings, loaded once at start-up. Each member is a property of the store that
// reads and writes the record itself. After every change the whole record is saved; saves run one
// after another in the order of the changes, each sending the record as it is when its turn
// comes, and a failed save does not stop the next one; its error stays on show until one succeeds.
export const useGlobalConfigStore = defineStore('global_config', () => {
  if (!initial.config) throw new Error('the settings were not loaded before the interface');
  const record = { ...initial.config } as Config;
  // A member the settings file lacks arrives as null, so that it can be set later.
  for (const key of members) {
    if (record[key] === undefined) (record as unknown as Record<string, unknown>)[key] = null;
  }
  // Typed by hand: the recursive JSON members are too deep for the reactive type's unwrapping.
  const config = reactive(record as object) as Config;

  // The last save's failure, shown until a later save succeeds: a change that did not reach the
  // file is never lost silently.
  const saveError = ref<string | null>(null);
  let pending: Promise<unknown> = Promise.resolve();
  watch(
    () => config as object,
    () => {
      pending = pending
        .catch(() => {})
        .then(() => saveConfig(JSON.parse(JSON.stringify(config)) as Config))
        .then(
          (value) => {
            saveError.value = null;
            return value;
          },
          (error: unknown) => {
            saveError.value = errorText(error);
            console.error(`The settings could not be saved: ${saveError.value}`);
            throw error;
          },
        );
      // Reported above; `saved()` still rejects for whoever waits on it.
      pending.catch(() => {});
    },
    { deep: true },
  );

  /** Resolves once the saves started so far have ended (rejects when the last one failed). */
  const saved = () => pending;

  return { ...toRefs(config), config, saved, saveError };
});
