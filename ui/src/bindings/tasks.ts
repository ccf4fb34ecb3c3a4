// The long jobs: each object keeps its inputs, `start` creates the progress channel and resolves
// or rejects with the job's own reply, and `cancel` asks the launcher to stop it.
import { Channel, invoke } from './core';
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

abstract class ChannelTask<P> {
  onProgress?: (progress: P) => void;

  constructor(callbacks: TaskCallbacks<P>) {
    this.onProgress = callbacks.onProgress;
  }

  protected channel(): Channel<P> {
    return new Channel<P>((progress) => this.onProgress?.(progress));
  }
}

export class InstallTask extends ChannelTask<InstallEvent> {
  constructor(
    readonly config: Config,
    readonly instance: Instance,
    callbacks: TaskCallbacks<InstallEvent> = {},
  ) {
    super(callbacks);
  }

  start(): Promise<null> {
    return invoke('plugin:install|cmd_spawn_install_task', {
      config: this.config,
      instance: this.instance,
      channel: this.channel(),
    });
  }

  cancel(): Promise<null> {
    return invoke('plugin:install|cmd_cancel_install_task');
  }
}

export class LaunchTask extends ChannelTask<LaunchEvent> {
  constructor(
    readonly config: Config,
    readonly instance: Instance,
    callbacks: TaskCallbacks<LaunchEvent> = {},
  ) {
    super(callbacks);
  }

  start(): Promise<null> {
    return invoke('plugin:launch|cmd_spawn_launch_task', {
      config: this.config,
      instance: this.instance,
      channel: this.channel(),
    });
  }

  cancel(): Promise<null> {
    return invoke('plugin:launch|cmd_cancel_launch_task');
  }
}

/** Signs in with a Microsoft account: with the code the browser returned, or by device code. */
export class MicrosoftLoginTask extends ChannelTask<LoginEvent> {
  constructor(
    readonly code: string | null = null,
    callbacks: TaskCallbacks<LoginEvent> = {},
  ) {
    super(callbacks);
  }

  start(): Promise<unknown> {
    return invoke('plugin:account|cmd_spawn_microsoft_login_task', {
      code: this.code,
      channel: this.channel(),
    });
  }

  cancel(): Promise<null> {
    return invoke('plugin:account|cmd_cancel_microsoft_login_task');
  }
}

export class MultiplayerLibraryDownloadTask extends ChannelTask<DownloadState> {
  constructor(callbacks: TaskCallbacks<DownloadState> = {}) {
    super(callbacks);
  }

  start(): Promise<null> {
    return invoke('plugin:multiplayer|cmd_spawn_download_library_task', {
      channel: this.channel(),
    });
  }

  cancel(): Promise<null> {
    return invoke('plugin:multiplayer|cmd_cancel_download_library_task');
  }
}

/** One file from a catalogue; its task id tells the launcher which download to cancel. */
export class ContentDownloadTask extends ChannelTask<DownloadState> {
  readonly taskId = crypto.randomUUID();

  constructor(
    readonly downloadTask: DownloadTask,
    callbacks: TaskCallbacks<DownloadState> = {},
  ) {
    super(callbacks);
  }

  start(): Promise<null> {
    return invoke('plugin:download|cmd_spawn_download_task', {
      downloadTask: this.downloadTask,
      taskId: this.taskId,
      channel: this.channel(),
    });
  }

  cancel(): Promise<null> {
    return invoke('plugin:download|cmd_cancel_download_task', { taskId: this.taskId });
  }
}
