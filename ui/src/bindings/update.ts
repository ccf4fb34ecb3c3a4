// The launcher's own updates. A check that finds nothing rejects with
// {"kind": "NoUpdateAvailable"}.
import { Channel, invoke } from './core';
import type { UpdateChannel, UpdateInfo, UpdateProgress } from './types';

export const checkUpdate = (channel: UpdateChannel) =>
  invoke<UpdateInfo>('plugin:update|cmd_check_update', { channel });
/** Resolves once the update is installed; each step reaches `onProgress` on the way. */
export const downloadAndInstallUpdate = (
  channel: UpdateChannel,
  onProgress: (progress: UpdateProgress) => void,
) =>
  invoke<null>('plugin:update|cmd_download_and_install_update', {
    channel,
    onProgress: new Channel<UpdateProgress>(onProgress),
  });
export const cancelUpdate = () => invoke<null>('plugin:update|cmd_cancel_update');
