// Accounts. The Microsoft sign-in itself is the task object `MicrosoftLoginTask` (tasks.ts).
import { invoke } from './core';
import type {
  AccountLists,
  JsonObject,
  MicrosoftAccount,
  YggdrasilAccount,
  YggdrasilServerInfo,
  YggdrasilSignIn,
} from './types';

export const listAccounts = () => invoke<AccountLists>('plugin:account|cmd_list_accounts');
export const saveSkin = (base64SkinUrl: string, path: string) =>
  invoke<null>('plugin:account|cmd_save_skin', { base64SkinUrl, path });

/** The browser sign-in's address, with a fresh `state` and proof-key challenge. */
export const microsoftBrowserLoginUrl = () =>
  invoke<string>('plugin:account|cmd_microsoft_browser_login_url');
export const microsoftDeleteAccount = (uuid: string) =>
  invoke<null>('plugin:account|cmd_microsoft_delete_account', { uuid });
export const microsoftRefreshAccount = (uuid: string, forceRefresh = false) =>
  invoke<MicrosoftAccount>('plugin:account|cmd_microsoft_refresh_account', { uuid, forceRefresh });

export const offlineAddAccount = (name: string, uuid: string) =>
  invoke<null>('plugin:account|cmd_offline_add_account', { name, uuid });
export const offlineDeleteAccount = (uuid: string) =>
  invoke<null>('plugin:account|cmd_offline_delete_account', { uuid });

export const yggdrasilGetServerInfo = (apiRoot: string) =>
  invoke<YggdrasilServerInfo>('plugin:account|cmd_yggdrasil_get_server_info', { apiRoot });
export const yggdrasilAuthenticateAccount = (apiRoot: string, username: string, password: string) =>
  invoke<YggdrasilSignIn>('plugin:account|cmd_yggdrasil_authenticate_account', {
    apiRoot,
    username,
    password,
  });
export const yggdrasilValidateAccount = (account: JsonObject) =>
  invoke<boolean>('plugin:account|cmd_yggdrasil_validate_account', { account });
export const yggdrasilRefreshAccount = (account: JsonObject) =>
  invoke<YggdrasilAccount>('plugin:account|cmd_yggdrasil_refresh_account', { account });
export const yggdrasilAddAccount = (account: JsonObject) =>
  invoke<null>('plugin:account|cmd_yggdrasil_add_account', { account });
export const yggdrasilUpdateAccount = (accountKey: string, account: JsonObject) =>
  invoke<null>('plugin:account|cmd_yggdrasil_update_account', { accountKey, account });
export const yggdrasilDeleteAccount = (account: JsonObject) =>
  invoke<null>('plugin:account|cmd_yggdrasil_delete_account', { account });
