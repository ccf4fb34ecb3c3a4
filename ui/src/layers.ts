// What lies over the page — dialogs, the palette, the game view's overlays, open menus — as one
// stack in the order they opened. Escape closes the topmost; Tab and clicks keep the focus inside
// the topmost modal layer; a layer that closes gives the focus back to where it was when it
// opened. A modal layer that opens closes the menus beneath it, so no menu outlives the page
// state it was opened from.
import { nextTick, onBeforeUnmount, watch, type Ref, type WatchSource } from 'vue';

export interface LayerOptions {
  /** Shown while true. */
  open: WatchSource<boolean>;
  /** The layer's own box: focus stays inside it while it is the topmost modal layer. */
  element: Ref<HTMLElement | null>;
  /** What Escape does: closing the layer, or a step back within it. */
  escape: () => void;
  /** Modal layers hold the focus; others only take Escape. */
  modal?: boolean;
  /** A menu closes when a modal layer opens over it. */
  menu?: boolean;
}

interface Layer {
  element: Ref<HTMLElement | null>;
  escape: () => void;
  modal: boolean;
  menu: boolean;
  returnTo: HTMLElement | null;
}

const stack: Layer[] = [];

const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');

/** Controls inside `root` that Tab reaches, in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) =>
      element.closest('[inert]') === null &&
      element.getClientRects().length > 0 &&
      getComputedStyle(element).visibility !== 'hidden',
  );
}

/** Whether anything lies over the page (shortcuts of the page beneath stay quiet). */
export function anyLayerOpen(): boolean {
  return stack.length > 0;
}

/**
 * Whether a key press on `target` belongs to it: text fields take every key, and buttons, links
 * and other controls take Enter and Space.
 */
export function takesKeys(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target.closest('button, a[href], input, textarea, select, summary')) return true;
  const role = target.getAttribute('role');
  return (
    role !== null &&
    ['button', 'link', 'option', 'menuitem', 'tab', 'checkbox', 'switch', 'radio'].includes(role)
  );
}

function topModal(): Layer | undefined {
  for (let i = stack.length - 1; i >= 0; i--) if (stack[i]!.modal) return stack[i];
  return undefined;
}

function focusInto(layer: Layer, last = false): void {
  const root = layer.element.value;
  if (!root) return;
  const controls = focusableIn(root);
  const chosen =
    (last ? controls.at(-1) : (controls.find((c) => c.hasAttribute('autofocus')) ?? controls[0])) ??
    root;
  if (chosen === root && !root.hasAttribute('tabindex')) root.tabIndex = -1;
  chosen.focus({ preventScroll: true });
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key === 'Escape' && stack.length > 0) {
    event.preventDefault();
    event.stopPropagation();
    stack.at(-1)!.escape();
    return;
  }
  if (event.key !== 'Tab') return;
  const layer = topModal();
  const root = layer?.element.value;
  if (!layer || !root) return;
  const controls = focusableIn(root);
  const active = document.activeElement;
  const at = active instanceof HTMLElement ? controls.indexOf(active) : -1;
  if (controls.length === 0) {
    event.preventDefault();
    return;
  }
  // Only the ends wrap; between them the browser's own order holds.
  if (
    at === -1 ||
    (!event.shiftKey && at === controls.length - 1) ||
    (event.shiftKey && at === 0)
  ) {
    event.preventDefault();
    (event.shiftKey ? controls.at(-1)! : controls[0]!).focus();
  }
}

// Focus that lands outside the topmost modal layer (a click through, a control that focuses
// itself) goes back in.
function onFocusIn(event: FocusEvent): void {
  const layer = topModal();
  const root = layer?.element.value;
  if (!layer || !root || !(event.target instanceof Node) || root.contains(event.target)) return;
  focusInto(layer);
}

let listening = false;
function listen(): void {
  if (listening) return;
  listening = true;
  // Capture: the layer's keys are decided before any control or page shortcut sees them.
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('focusin', onFocusIn, true);
}

function push(layer: Layer): void {
  listen();
  if (layer.modal) {
    for (const menu of stack.filter((other) => other.menu)) menu.escape();
  }
  stack.push(layer);
  if (!layer.modal) return;
  // The box may render a tick later (a transition, a component that loads when first shown).
  void nextTick(() => {
    const root = layer.element.value;
    if (stack.includes(layer) && root && !root.contains(document.activeElement)) focusInto(layer);
  });
}

function remove(layer: Layer): void {
  const index = stack.indexOf(layer);
  if (index < 0) return;
  stack.splice(index, 1);
  const root = layer.element.value;
  const active = document.activeElement;
  const lost = !active || active === document.body || (root !== null && root.contains(active));
  // A layer beneath that is still open keeps the focus it had: restoring reaches it only when the
  // focus was inside the closed one.
  void nextTick(() => {
    const target = layer.returnTo;
    const now = document.activeElement;
    const stillLost =
      lost && (!now || now === document.body || !now.isConnected || root?.contains(now));
    if (!stillLost) return;
    if (target?.isConnected && focusableIn(document.body).includes(target)) {
      target.focus({ preventScroll: true });
    } else {
      const below = topModal();
      if (below) focusInto(below);
    }
  });
}

/** Places a layer on the stack while `open` holds; taken off when it closes or unmounts. */
export function useLayer(options: LayerOptions): void {
  let layer: Layer | null = null;
  const close = () => {
    if (layer) remove(layer);
    layer = null;
  };
  watch(
    options.open,
    (open) => {
      if (open && !layer) {
        const active = document.activeElement;
        layer = {
          element: options.element,
          escape: options.escape,
          modal: options.modal ?? true,
          menu: options.menu ?? false,
          returnTo: active instanceof HTMLElement && active !== document.body ? active : null,
        };
        push(layer);
      } else if (!open) close();
    },
    { immediate: true },
  );
  onBeforeUnmount(close);
}
