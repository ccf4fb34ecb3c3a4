// Starting the current instance, as the launch view runs it: the account is checked and
// refreshed, the instance installed when it is not, the game launched; every record of the two
// tasks becomes the status shown. Leaving the view cancels the tasks the visit started, and once
// it has been left nothing further starts or shows.
import { reactive } from 'vue';

import type { CurrentAccount } from '../accounts/entries';
import {
  microsoftRefreshAccount,
  yggdrasilRefreshAccount,
  yggdrasilUpdateAccount,
  yggdrasilValidateAccount,
} from '../bindings/account';
import { getDataLocation, getInstanceRoot } from '../bindings/folder';
import { closeWindow, openPath } from '../bindings/shell';
import { InstallTask, LaunchTask } from '../bindings/tasks';
import type { Config, Instance, JsonObject } from '../bindings/types';
import { useAccountsStore } from '../stores/accounts';
import { useDialogStore } from '../stores/dialog';
import { useGlobalConfigStore } from '../stores/globalConfig';
import { useInstanceStore } from '../stores/instance';
import { useMusicStore } from '../stores/music';
import { latest } from '../newest';
import { useNavigationStore } from '../stores/navigation';
import {
  type Failure,
  installStatus,
  isNoSuitableJavaRuntime,
  launchErrorText,
  launchFailure,
  launchStatus,
  quitsAfterLaunch,
  type Status,
} from './launchProgress';

export interface LaunchViewState {
  status: Status;
  failed: boolean;
  error: string;
  /** The failure sorted for the view: a service out of reach, a game that closed, or other. */
  failure: Failure | null;
  gameStarting: boolean;
}

const plain = <T>(value: unknown): T => JSON.parse(JSON.stringify(value)) as T;

export function useLaunchFlow() {
  const config = useGlobalConfigStore();
  const accounts = useAccountsStore();
  const instances = useInstanceStore();
  const dialogs = useDialogStore();
  const navigation = useNavigationStore();
  const music = useMusicStore();

  const preparing = (): Status => ({
    key: 'game.launch.progress.preparing',
    bar: { indeterminate: true },
  });
  const state = reactive<LaunchViewState>({
    status: preparing(),
    failed: false,
    error: '',
    failure: null,
    gameStarting: false,
  });
  let installTask: InstallTask | null = null;
  let launchTask: LaunchTask | null = null;
  // Leaving the view ends the visit: every step checks it after each wait.
  const visit = latest();
  const stillHere = visit.join();
  const left = () => !stillHere();

  const show = (status: Status | null) => {
    if (status) state.status = status;
  };

  async function refreshAccount(account: CurrentAccount): Promise<void> {
    if (account.type === 'Offline') return;
    show({ key: 'game.launch.progress.refreshAccount', bar: { indeterminate: true } });
    if (account.type === 'Microsoft') {
      const profile = account.data.profile as JsonObject;
      const refreshed = await microsoftRefreshAccount(String(profile.uuid), false);
      if (left()) return;
      accounts.select({ type: 'Microsoft', data: refreshed });
    } else if (!(await yggdrasilValidateAccount(account.data))) {
      if (left()) return;
      const refreshed = await yggdrasilRefreshAccount(account.data);
      if (left()) return;
      await yggdrasilUpdateAccount(refreshed.identifier, refreshed);
      if (left()) return;
      accounts.select({ type: 'Yggdrasil', data: refreshed });
    }
    if (left()) return;
    await accounts.reloadFromFile();
  }

  // The folder the game's files are installed into: the data folder.
  const installFolder = () =>
    getDataLocation().then(
      (location) => location.root,
      () => '',
    );

  async function install(instance: Instance): Promise<void> {
    const loader = instance.config.runtime.mod_loader_type ?? '';
    installTask = new InstallTask(
      plain<Config>(config.config as object),
      plain<Instance>(instance),
      {
        onProgress: (event) => !left() && show(installStatus(event, loader)),
      },
    );
    await installTask.start();
  }

  async function launch(instance: Instance): Promise<void> {
    launchTask = new LaunchTask(plain<Config>(config.config as object), plain<Instance>(instance), {
      onProgress: (event) => {
        const next = left() ? null : launchStatus(event);
        if (!next) return;
        show(next.status);
        if (next.gameStarting) state.gameStarting = true;
      },
    });
    await launchTask.start();
  }

  /** The flow of one visit; it ends by itself, on a failure shown or when the view is left. */
  async function run(): Promise<void> {
    const account = accounts.current;
    if (!account) {
      dialogs.noAccountError.visible = true;
      return;
    }
    let installing = false;
    try {
      const instance = instances.currentInstance;
      if (!instance) throw new Error('currentInstance is null');
      if (!config.launch.skip_refresh_account) {
        try {
          await refreshAccount(account);
        } catch (error) {
          console.error(error);
          if (!left()) dialogs.accountRefreshFailed.visible = true;
          return;
        }
        if (left()) return;
      }
      if (!instance.installed) {
        installing = true;
        await install(instance);
        installing = false;
        if (left()) return;
      }
      await launch(instance);
      if (left()) return;
      if (config.music?.pause_on_launch) music.pause();
      if (quitsAfterLaunch(instance, config.launch)) await closeWindow();
      navigation.back();
    } catch (error) {
      if (left()) return;
      if (isNoSuitableJavaRuntime(error)) {
        dialogs.noSuitableJavaError.visible = true;
        return;
      }
      const folder = installing ? await installFolder() : null;
      if (left()) return;
      state.failed = true;
      state.error = launchErrorText(error);
      state.failure = launchFailure(error, folder);
      state.gameStarting = false;
    }
  }

  /** Runs the flow again after a failure, from the account on. */
  async function retry(): Promise<void> {
    if (left() || !state.failed) return;
    Object.assign(state, {
      status: preparing(),
      failed: false,
      error: '',
      failure: null,
      gameStarting: false,
    });
    installTask = null;
    launchTask = null;
    await run();
  }

  /** Opens the folder of the instance's game logs (the instance's folder while it has none). */
  async function openLogFolder(): Promise<void> {
    const instance = instances.currentInstance;
    if (!instance) return;
    try {
      const root = await getInstanceRoot(instance.id);
      await openPath(`${root}/logs`).catch(() => openPath(root));
    } catch (error) {
      console.error(error);
    }
  }

  /** Cancels what this visit started, then lists the instances again. */
  async function leave(): Promise<void> {
    visit.drop();
    if (installTask) await installTask.cancel().catch(() => {});
    if (launchTask) await launchTask.cancel().catch(() => {});
    await instances.loadInstances().catch((error: unknown) => console.error(error));
  }

  return { state, run, leave, retry, openLogFolder };
}
