// What the update dialog shows for the update store's state: its state, icon, lines, progress
// bar and buttons. The dialog's fixed texts are Chinese, as the launcher has always shown them.
import type { UpdateInfo, UpdateProgress } from '../bindings/types';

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

const channelNames: Record<string, string> = {
  stable: '正式版',
  beta: '测试版',
  nightly: '夜间构建',
};
export const channelName = (channel: string) => channelNames[channel] ?? channel;

export function progressLine(progress: UpdateProgress): string {
  switch (progress.phase) {
    case 'checking':
      return '正在检查更新...';
    case 'downloading':
      if (progress.downloaded === 0) return '正在下载更新...';
      return `${progress.downloaded} / ${progress.total ?? '?'}`;
    case 'installing':
      return '正在安装并重启启动器...';
    default:
      return '';
  }
}

export function mainLine(state: UpdateDialogState, store: UpdateStoreView): string {
  switch (state) {
    case 'checking':
      return '正在检查更新...';
    case 'update':
      return `发现新版本：${store.updateInfo?.version ?? ''}`;
    case 'upToDate':
      return '已是最新版本';
    case 'updating':
      return progressLine(store.progress);
    case 'error':
      return store.error;
  }
}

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

export function backLabel(state: UpdateDialogState): string {
  if (state === 'updating') return '取消';
  if (state === 'checking' || state === 'update') return '稍后再说';
  return '关闭';
}

export function mainButton(state: UpdateDialogState): 'install' | 'recheck' | null {
  if (state === 'update') return 'install';
  if (state === 'upToDate' || state === 'error') return 'recheck';
  return null;
}
