import { defineStore } from 'pinia';
import { ref, watch } from 'vue';

import { yggdrasilGetServerInfo } from '../bindings/account';
import type { YggdrasilServerInfo } from '../bindings/types';
import { latest } from '../newest';
import { useAccountsStore } from './accounts';

// What the authentication servers of the external accounts say about themselves, by API root.
// Asked again 100 ms after the external accounts last changed; a server that does not answer is
// left out.
export const useYggdrasilServersStore = defineStore('yggdrasil_servers', () => {
  const accounts = useAccountsStore();
  const serverList = ref<Record<string, YggdrasilServerInfo>>({});
  const refreshes = latest();

  async function refresh(): Promise<void> {
    const current = refreshes.begin();
    const roots = [
      ...new Set(accounts.yggdrasil.map((a) => a.api_root).filter((r) => typeof r === 'string')),
    ] as string[];
    const answers = await Promise.all(
      roots.map((root) =>
        yggdrasilGetServerInfo(root).then(
          (info) => [root, info] as const,
          (error: unknown) => {
            console.debug(`The authentication server ${root} did not answer: ${String(error)}`);
            return null;
          },
        ),
      ),
    );
    if (!current()) return;
    serverList.value = Object.fromEntries(answers.filter((a) => a !== null));
  }

  /** The name the server gives itself, if any. */
  function serverName(apiRoot: string): string | null {
    // `meta` is the server's own, member by member as it sent it.
    const name = serverList.value[apiRoot]?.meta.serverName;
    return typeof name === 'string' ? name : null;
  }

  let timer: ReturnType<typeof setTimeout> | null = null;
  watch(
    () => accounts.yggdrasil,
    () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void refresh(), 100);
    },
    { deep: true },
  );
  void refresh();

  return { serverList, refresh, serverName };
});
