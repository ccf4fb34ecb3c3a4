import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import {
  accountEntries,
  currentAccountOf,
  type AccountEntry,
  type CurrentAccount,
} from '../accounts/entries';
import { listAccounts } from '../bindings/account';
import type { JsonObject } from '../bindings/types';
import { useGlobalConfigStore } from './globalConfig';
import { initial } from './initial';

// The stored accounts by kind, as start-up listed them and every change of the account files
// reloads them. The current account is the settings' `current_account`.
export const useAccountsStore = defineStore('accounts', () => {
  const config = useGlobalConfigStore();
  const microsoft = ref<JsonObject[]>(initial.accounts.microsoft);
  const offline = ref<JsonObject[]>(initial.accounts.offline);
  const yggdrasil = ref<JsonObject[]>(initial.accounts.yggdrasil);

  /** Every account: Microsoft, then external, then offline. */
  const entries = computed<AccountEntry[]>(() =>
    accountEntries({
      microsoft: microsoft.value,
      offline: offline.value,
      yggdrasil: yggdrasil.value,
    }),
  );
  const current = computed<CurrentAccount | null>(() => currentAccountOf(config.current_account));

  /** Reads the account files again; a failure is the caller's. */
  async function reloadFromFile(): Promise<void> {
    const lists = await listAccounts();
    microsoft.value = lists.microsoft;
    offline.value = lists.offline;
    yggdrasil.value = lists.yggdrasil;
  }

  function select(account: CurrentAccount | null): void {
    config.current_account = account as unknown as typeof config.current_account;
  }

  /** The first Microsoft account, else the first offline one, else the first external one. */
  function selectNextAccount(): void {
    const [data, type] = microsoft.value[0]
      ? [microsoft.value[0], 'Microsoft' as const]
      : offline.value[0]
        ? [offline.value[0], 'Offline' as const]
        : [yggdrasil.value[0], 'Yggdrasil' as const];
    select(data ? { type, data } : null);
  }

  /**
   * After a form has stored an account: the accounts are read again, and the new one becomes
   * current when none was.
   */
  async function accountAdded(): Promise<void> {
    try {
      await reloadFromFile();
    } catch (error) {
      console.error(`The accounts could not be listed: ${String(error)}`);
    }
    if (!current.value) selectNextAccount();
  }

  return {
    microsoft,
    offline,
    yggdrasil,
    entries,
    current,
    reloadFromFile,
    select,
    selectNextAccount,
    accountAdded,
  };
});
