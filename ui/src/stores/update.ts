import { defineStore } from 'pinia';
import { ref, type Ref } from 'vue';

import { cancelUpdate, checkUpdate, downloadAndInstallUpdate } from '../bindings/update';
import type { UpdateChannel, UpdateInfo, UpdateProgress } from '../bindings/types';
import { errorText } from '../errors';

/** A failure as the update dialog shows it; a script error keeps its name. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return errorText(error);
}

const isNoUpdate = (error: unknown) =>
  error !== null &&
  typeof error === 'object' &&
  (error as { kind?: unknown }).kind === 'NoUpdateAvailable';

// The launcher's own update: the check, the download and install with its progress, and the
// text of the last failure. It lives as long as the interface.
export const useUpdateStore = defineStore('update', () => {
  const checking = ref(false);
  const updating = ref(false);
  const updateInfo = ref<UpdateInfo | null>(null) as Ref<UpdateInfo | null>;
  const progress = ref<UpdateProgress>({ phase: 'checking' }) as Ref<UpdateProgress>;
  const error = ref('');

  async function check(channel: UpdateChannel): Promise<void> {
    checking.value = true;
    error.value = '';
    updateInfo.value = null;
    try {
      updateInfo.value = await checkUpdate(channel);
    } catch (failure) {
      if (!isNoUpdate(failure)) error.value = failureText(failure);
    } finally {
      checking.value = false;
    }
  }

  async function downloadAndInstall(channel: UpdateChannel): Promise<void> {
    updating.value = true;
    error.value = '';
    progress.value = { phase: 'checking' };
    try {
      await downloadAndInstallUpdate(channel, (message) => (progress.value = message));
      // The program is replaced: the launcher restarts into it, and until then the same
      // release is not offered again.
      updateInfo.value = null;
    } catch (failure) {
      error.value = failureText(failure);
    } finally {
      updating.value = false;
    }
  }

  /** Asks the running update to stop; its command then fails with the reason. */
  function cancel(): void {
    cancelUpdate().catch((failure: unknown) => console.error(failure));
  }

  return { checking, updating, updateInfo, progress, error, check, downloadAndInstall, cancel };
});
