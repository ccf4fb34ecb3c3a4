// The desktop services of the launcher's shell: dialogs, opening links and folders, the
// clipboard, the launcher's identity, events, deep links, its window and its web view.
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
export const appName = () => invoke<string>('plugin:app|name');
export const appIdentifier = () => invoke<string>('plugin:app|identifier');
/** The package form the launcher was installed as; null when it cannot tell. */
export const appBundleType = () => invoke<string | null>('plugin:app|bundle_type');
export const supportsMultipleWindows = () =>
  invoke<boolean>('plugin:app|supports_multiple_windows');
/** The web view that shows the page and its version ("WebKitGTK 2.46.5"); "none" when the
 * launcher shows it in no web view of its own (under --serve). */
export const shellVersion = () => invoke<string>('plugin:app|shell_version');

/** Sends an event to every listener, the page's own included. */
export const emitEvent = (event: string, payload?: unknown) =>
  invoke<null>('plugin:event|emit', { event, payload });
export type EventTarget =
  | string
  | { kind: 'Any' | 'App' }
  | { kind: 'AnyLabel' | 'Window' | 'Webview' | 'WebviewWindow'; label: string };
/** Sends an event to the listeners of one window (a label) or kind of target. */
export const emitEventTo = (target: EventTarget, event: string, payload?: unknown) =>
  invoke<null>('plugin:event|emit_to', { target, event, payload });

/** The link-scheme URLs this run was opened with or last handed, or null for none. */
export const currentDeepLinks = () => invoke<string[] | null>('plugin:deep-link|get_current');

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
export const setSimpleFullscreen = (value: boolean) =>
  invoke<null>('plugin:window|set_simple_fullscreen', { value });

/** Sizes and places in the desktop's own pixels (logical ones times the scale factor). */
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}
export const windowLabels = () => invoke<string[]>('plugin:window|get_all_windows');
export const windowTitle = () => invoke<string>('plugin:window|title');
export const scaleFactor = () => invoke<number>('plugin:window|scale_factor');
export const innerSize = () => invoke<PhysicalSize>('plugin:window|inner_size');
export const outerSize = () => invoke<PhysicalSize>('plugin:window|outer_size');
export const innerPosition = () => invoke<PhysicalPosition>('plugin:window|inner_position');
export const outerPosition = () => invoke<PhysicalPosition>('plugin:window|outer_position');
export const availableMonitors = () => invoke<Monitor[]>('plugin:window|available_monitors');
export const currentMonitor = () => invoke<Monitor | null>('plugin:window|current_monitor');
export const primaryMonitor = () => invoke<Monitor | null>('plugin:window|primary_monitor');
export const monitorFromPoint = (x: number, y: number) =>
  invoke<Monitor | null>('plugin:window|monitor_from_point', { x, y });
export const cursorPosition = () => invoke<PhysicalPosition>('plugin:window|cursor_position');
/** The desktop's theme; null when it cannot tell. */
export const windowTheme = () => invoke<'light' | 'dark' | null>('plugin:window|theme');
export const isFullscreen = () => invoke<boolean>('plugin:window|is_fullscreen');
export const isMinimized = () => invoke<boolean>('plugin:window|is_minimized');
export const isVisible = () => invoke<boolean>('plugin:window|is_visible');
export const isEnabled = () => invoke<boolean>('plugin:window|is_enabled');
export const isDecorated = () => invoke<boolean>('plugin:window|is_decorated');
export const isResizable = () => invoke<boolean>('plugin:window|is_resizable');
export const isMaximizable = () => invoke<boolean>('plugin:window|is_maximizable');
export const isMinimizable = () => invoke<boolean>('plugin:window|is_minimizable');
export const isClosable = () => invoke<boolean>('plugin:window|is_closable');
export const isAlwaysOnTop = () => invoke<boolean>('plugin:window|is_always_on_top');

// The one web view filling the window.
export const webviews = () =>
  invoke<{ windowLabel: string; label: string }[]>('plugin:webview|get_all_webviews');
export const webviewSize = () => invoke<PhysicalSize>('plugin:webview|webview_size');
export const webviewPosition = () => invoke<PhysicalPosition>('plugin:webview|webview_position');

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
