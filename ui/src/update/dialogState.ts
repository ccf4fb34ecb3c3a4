// What the update dialog shows for the update store's state: its state, icon, lines, progress
// bar and buttons, its texts in the language the message function writes.
import type { UpdateInfo, UpdateProgress } from '../bindings/types';
import type { Translate } from '../game/format';
import { failureMessages, requestFailure } from '../network';

export type UpdateDialogState = 'error' | 'updating' | 'checking' | 'update' | 'upToDate';

export interface UpdateStoreView {
  checking: boolean;
  updating: boolean;
  updateInfo: UpdateInfo | null;
  progress: UpdateProgress;
  error: string;
}

export function dialogState(store: UpdateStoreView): UpdateDialogState {
  if (store.error !== '') return 'error';
  if (store.updating) return 'updating';
  if (store.checking) return 'checking';
  if (store.updateInfo) return 'update';
  return 'upToDate';
}

export function dialogIcon(state: UpdateDialogState): string {
  if (state === 'upToDate') return 'checkmark-outline';
  if (state === 'error') return 'warning';
  return 'circle-up';
}

const channels = ['stable', 'beta', 'nightly'];
/** The channel's name in the catalogue; a channel the catalogue does not know as it is. */
export const channelName = (channel: string, t: Translate) =>
  channels.includes(channel) ? t(`dialogs.update.${channel}`) : channel;

export function progressLine(progress: UpdateProgress, t: Translate): string {
  switch (progress.phase) {
    case 'checking':
      return t('dialogs.update.checking');
    case 'downloading':
      if (progress.downloaded === 0) return t('app.update.downloading');
      return `${progress.downloaded} / ${progress.total ?? '?'}`;
    case 'installing':
      return t('dialogs.update.installing');
    default:
      return '';
  }
}

export function mainLine(state: UpdateDialogState, store: UpdateStoreView, t: Translate): string {
  switch (state) {
    case 'checking':
      return t('dialogs.update.checking');
    case 'update':
      return t('dialogs.update.found', { version: store.updateInfo?.version ?? '' });
    case 'upToDate':
      return t('dialogs.update.upToDate');
    case 'updating':
      return progressLine(store.progress, t);
    case 'error':
      return t(failureMessages(requestFailure(store.error).reason).title);
  }
}

/** A failure's hint in the catalogue's words; the store's text itself goes under "Details". */
export const failureHint = (store: UpdateStoreView, t: Translate) =>
  t(failureMessages(requestFailure(store.error).reason).hint);

/** The bar's value and maximum, or null for an indeterminate bar. */
export function progressBar(progress: UpdateProgress): { value: number; max: number } | null {
  if (progress.phase === 'downloading' && progress.total) {
    return { value: Math.min(progress.downloaded, progress.total), max: progress.total };
  }
  return null;
}

/** The share of the download done, 0 to 100, or null while it cannot be known. */
export function downloadPercent(progress: UpdateProgress): number | null {
  if (progress.phase !== 'downloading' || !progress.total || progress.total <= 0) return null;
  return Math.min((progress.downloaded / progress.total) * 100, 100);
}

export function backLabel(state: UpdateDialogState, t: Translate): string {
  if (state === 'updating') return t('dialogs.update.cancel');
  if (state === 'checking' || state === 'update') return t('dialogs.update.later');
  return t('dialogs.update.close');
}

export function mainButton(state: UpdateDialogState): 'install' | 'recheck' | null {
  if (state === 'update') return 'install';
  if (state === 'upToDate' || state === 'error') return 'recheck';
  return null;
}
