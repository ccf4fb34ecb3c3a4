// The desktop services of the launcher's shell: dialogs, opening links and folders, the
// clipboard, the launcher's version and its window.
import { invoke, listen, type EventRecord, type Unsubscribe } from './core';
import type { DialogOptions } from './types';

/** Resolves to the chosen path (a list with `multiple`), or null when the user cancelled. */
export const openDialog = (options: DialogOptions = {}) =>
  invoke<string | string[] | null>('plugin:dialog|open', {
    options: Object.freeze({ ...options }),
  });
export const saveDialog = (options: DialogOptions = {}) =>
  invoke<string | null>('plugin:dialog|save', { options: Object.freeze({ ...options }) });

/** Opens a web, mail or phone link in the system's program for it. */
export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });
export const revealItemInDir = (path: string) =>
  invoke<null>('plugin:opener|reveal_item_in_dir', { paths: [path] });
/** Opens a folder of the launcher's data in the system's file manager. */
export const openPath = (path: string) => invoke<null>('open_path', { path });

export const writeText = (text: string) =>
  invoke<null>('plugin:clipboard-manager|write_text', { text });

export const appVersion = () => invoke<string>('plugin:app|version');

// The window the page lives in.
export const isFocused = () => invoke<boolean>('plugin:window|is_focused');
export const isMaximized = () => invoke<boolean>('plugin:window|is_maximized');
export const minimizeWindow = () => invoke<null>('plugin:window|minimize');
export const maximizeWindow = () => invoke<null>('plugin:window|maximize');
export const unmaximizeWindow = () => invoke<null>('plugin:window|unmaximize');
export const toggleMaximizeWindow = () => invoke<null>('plugin:window|internal_toggle_maximize');
export const setFullscreen = (value: boolean) =>
  invoke<null>('plugin:window|set_fullscreen', { value });
export const closeWindow = () => invoke<null>('plugin:window|close');
export const startDragging = () => invoke<null>('plugin:window|start_dragging');

export const onFocusChanged = (handler: (focused: boolean) => void): Promise<Unsubscribe> =>
  listen<boolean>('window://focus-changed', (record: EventRecord<boolean>) =>
    handler(record.payload),
  );
export const onResized = (
  handler: (size: { width: number; height: number }) => void,
): Promise<Unsubscribe> =>
  listen<{ width: number; height: number }>('window://resized', (record) =>
    handler(record.payload),
  );

/** The URLs of the launcher's link scheme that a second start handed over. */
export const onDeepLink = (handler: (urls: string[]) => void): Promise<Unsubscribe> =>
  listen<string[]>('deep-link://new-url', (record) => handler(record.payload));
