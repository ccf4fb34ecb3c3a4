import { defineStore } from 'pinia';
import { ref } from 'vue';

import type { JsonObject } from '../bindings/types';
import { initial } from './initial';

// The stored accounts by kind, as start-up listed them.
export const useAccountsStore = defineStore('accounts', () => {
  const microsoft = ref<JsonObject[]>(initial.accounts.microsoft);
  const offline = ref<JsonObject[]>(initial.accounts.offline);
  const yggdrasil = ref<JsonObject[]>(initial.accounts.yggdrasil);
  return { microsoft, offline, yggdrasil };
});
