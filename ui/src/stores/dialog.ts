import { defineStore } from 'pinia';
import { reactive } from 'vue';

import type { Instance } from '../bindings/types';

// One entry per dialog of the interface. A dialog shows while its entry is `visible`; whoever
// opens it writes the entry's other fields first and `visible` last.
export const useDialogStore = defineStore('dialog', () => {
  // Typed by hand: an instance record's JSON members are too deep for the reactive unwrapping.
  const entry = <T extends object>(fields: T) =>
    reactive({ visible: false, ...fields }) as T & { visible: boolean };
  const placeholderInstance: Instance = {
    config: {
      name: 'Unknown',
      runtime: { minecraft: '1.18.2', mod_loader_type: null, mod_loader_version: null },
      launch_config: { enable_instance_specific_settings: false },
    },
    installed: false,
    id: '00000000-0000-0000-0000-000000000000',
    has_background: false,
    last_played: 0,
  };
  return {
    updateReminder: entry({ version: null as string | null, versionType: null as string | null }),
    updateApp: entry({}),
    accountAdd: entry({}),
    createInstance: entry({}),
    confirmDeleteInstance: entry({ instanceToDelete: placeholderInstance }),
    confirmDeleteAccount: entry({ account: null as unknown }),
    confirmDeleteSave: entry({ folderName: '', levelName: '' }),
    confirmQuitApp: entry({}),
    noAccountError: entry({}),
    noSuitableJavaError: entry({}),
    accountRefreshFailed: entry({}),
    multiplayerExtension: entry({
      currentComponent: 'downloadDescription',
      multiplayerManagerComponent: 'waiting',
    }),
    uploadSkin: entry({
      accountType: 'Microsoft',
      skinUrl: '',
      capeUrl: '',
      textureType: 'skin',
    }),
  };
});
