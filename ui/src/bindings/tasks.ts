// The long jobs: each object keeps its inputs, `start` creates the progress channel and resolves
// or rejects with the job's own reply, and `cancel` asks the launcher to stop it.
import { Channel, invoke, type InvokeArgs } from './core';
import type {
  Config,
  DownloadState,
  DownloadTask,
  InstallEvent,
  Instance,
  LaunchEvent,
  LoginEvent,
} from './types';

export interface TaskCallbacks<P> {
  onProgress?: (progress: P) => void;
}

// A job started by one command with a channel (the argument "channel") and stopped by another.
abstract class JobTask<P> {
  onProgress?: (progress: P) => void;

  constructor(
    private readonly spawnCommand: string,
    private readonly cancelCommand: string,
    callbacks: TaskCallbacks<P>,
  ) {
    this.onProgress = callbacks.onProgress;
  }

  protected spawn<R>(inputs: InvokeArgs): Promise<R> {
    const channel = new Channel<P>((progress) => this.onProgress?.(progress));
    return invoke<R>(this.spawnCommand, { ...inputs, channel });
  }

  cancel(): Promise<null> {
    return invoke<null>(this.cancelCommand, this.cancelArgs());
  }

  protected cancelArgs(): InvokeArgs {
    return {};
  }
}

export class InstallTask extends JobTask<InstallEvent> {
  constructor(
    readonly config: Config,
    readonly instance: Instance,
    callbacks: TaskCallbacks<InstallEvent> = {},
  ) {
    super(
      'plugin:install|cmd_spawn_install_task',
      'plugin:install|cmd_cancel_install_task',
      callbacks,
    );
  }

  start(): Promise<null> {
    return this.spawn({ config: this.config, instance: this.instance });
  }
}

export class LaunchTask extends JobTask<LaunchEvent> {
  constructor(
    readonly config: Config,
    readonly instance: Instance,
    callbacks: TaskCallbacks<LaunchEvent> = {},
  ) {
    super('plugin:launch|cmd_spawn_launch_task', 'plugin:launch|cmd_cancel_launch_task', callbacks);
  }

  /** Resolves with the process id of the started game. */
  start(): Promise<number> {
    return this.spawn({ config: this.config, instance: this.instance });
  }
}

/**
 * Signs in with a Microsoft account: from the address the browser sign-in returned to, or by
 * device code. The launcher takes the browser's return only at its callback address and with the
 * `state` of the sign-in address it handed out (`microsoftBrowserLoginUrl`).
 */
export class MicrosoftLoginTask extends JobTask<LoginEvent> {
  constructor(
    readonly callbackUrl: string | null = null,
    callbacks: TaskCallbacks<LoginEvent> = {},
  ) {
    super(
      'plugin:account|cmd_spawn_microsoft_login_task',
      'plugin:account|cmd_cancel_microsoft_login_task',
      callbacks,
    );
  }

  start(): Promise<unknown> {
    if (this.callbackUrl === null) return this.spawn({ code: null });
    const query = new URL(this.callbackUrl).searchParams;
    return this.spawn({
      code: query.get('code') ?? '',
      state: query.get('state'),
      callbackUrl: this.callbackUrl,
    });
  }
}

export class MultiplayerLibraryDownloadTask extends JobTask<DownloadState> {
  constructor(callbacks: TaskCallbacks<DownloadState> = {}) {
    super(
      'plugin:multiplayer|cmd_spawn_download_library_task',
      'plugin:multiplayer|cmd_cancel_download_library_task',
      callbacks,
    );
  }

  start(): Promise<null> {
    return this.spawn({});
  }
}

/** One file from a catalogue; its task id tells the launcher which download to cancel. */
export class ContentDownloadTask extends JobTask<DownloadState> {
  readonly taskId = crypto.randomUUID();

  constructor(
    readonly downloadTask: DownloadTask,
    callbacks: TaskCallbacks<DownloadState> = {},
  ) {
    super(
      'plugin:download|cmd_spawn_download_task',
      'plugin:download|cmd_cancel_download_task',
      callbacks,
    );
  }

  start(): Promise<null> {
    return this.spawn({ downloadTask: this.downloadTask, taskId: this.taskId });
  }

  protected override cancelArgs(): InvokeArgs {
    return { taskId: this.taskId };
  }
}
