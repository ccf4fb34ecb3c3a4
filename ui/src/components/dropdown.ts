// What the drop-downs share (the instance list's, the account menu, `BaseDropdownSelect`): a press
// outside closes the list; opening and closing animate its height and opacity, going on from
// where an interrupted animation stood; the chevron flips about the horizontal axis. A closed
// list is inert, so Tab passes it by; Escape closes an open one. The arrows move the focus through
// the choices (Home and End to the ends); on the closed drop-down's own button, the arrows open it
// at the chosen entry. The entry that holds the focus carries the class `active`, which each list
// styles as its highlight: WebKitGTK draws no focus style for focus a script moved, so the
// highlight cannot rest on `:focus-visible`. The wheel over an open list
// scrolls the list alone: the page's smooth scroller leaves it be, and its end does not pass the
// scroll on to the page behind.
import { nextTick, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue';

import { animate, finished } from '../animate';
import { useLayer } from '../layers';

export function useDropdown(
  root: Ref<HTMLElement | null>,
  listBox: Ref<HTMLElement | null>,
  chevron: Ref<HTMLElement | null>,
) {
  const open = ref(false);
  let running: Animation | null = null;

  function toggle(next = !open.value): void {
    if (next === open.value) return;
    open.value = next;
    if (!next) markActive(null);
    const list = listBox.value;
    if (list) {
      const from = `${list.getBoundingClientRect().height}px`;
      const to = next ? `${list.scrollHeight}px` : '0px';
      running?.cancel();
      list.style.height = to;
      list.style.opacity = next ? '1' : '0';
      running = animate(
        list,
        [
          { height: from, opacity: next ? 0 : 1 },
          { height: to, opacity: next ? 1 : 0 },
        ],
        { duration: 0.2, ease: 'ease' },
      );
    }
    if (chevron.value) {
      animate(
        chevron.value,
        [
          { transform: `rotateX(${next ? 0 : 180}deg)` },
          { transform: `rotateX(${next ? 180 : 0}deg)` },
        ],
        { duration: 0.2, ease: 'ease-in-out' },
      );
    }
  }

  function onPointerDown(event: PointerEvent): void {
    if (open.value && root.value && !root.value.contains(event.target as Node)) toggle(false);
  }
  document.addEventListener('pointerdown', onPointerDown);
  onBeforeUnmount(() => document.removeEventListener('pointerdown', onPointerDown));
  watch(
    [listBox, open],
    ([list, isOpen]) => {
      if (!list) return;
      list.inert = !isOpen;
      list.setAttribute('data-lenis-prevent', '');
      list.style.overscrollBehavior = 'contain';
    },
    { immediate: true, flush: 'post' },
  );
  useLayer({ open, element: root, escape: () => toggle(false), modal: false, menu: true });

  const entries = () => [
    ...(listBox.value?.querySelectorAll<HTMLElement>('[role=option]:not([disabled])') ?? []),
  ];
  // The highlight follows the focus among the entries, however it came there (the arrows, Tab).
  function markActive(entry: Element | null): void {
    for (const other of listBox.value?.querySelectorAll('.active') ?? []) {
      if (other !== entry) other.classList.remove('active');
    }
    entry?.classList.add('active');
  }
  function onFocusIn(event: FocusEvent): void {
    const entry = event.target instanceof Element ? event.target.closest('[role=option]') : null;
    if (entry && listBox.value?.contains(entry)) markActive(entry);
  }
  function onFocusOut(event: FocusEvent): void {
    const to = event.relatedTarget;
    if (!(to instanceof Node) || !listBox.value?.contains(to)) markActive(null);
  }
  function onKeyDown(event: KeyboardEvent): void {
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(event.key)) return;
    const list = listBox.value;
    const active = document.activeElement;
    const inList = list !== null && active instanceof HTMLElement && list.contains(active);
    if (!inList && (event.key === 'Home' || event.key === 'End')) return;
    // The page's own arrow keys (the instance list's) stay quiet.
    event.preventDefault();
    if (!inList) {
      toggle(true);
      // The list stops being inert after the next render.
      void nextTick(() => {
        const all = entries();
        focusEntry(all.find((entry) => entry.getAttribute('aria-selected') === 'true') ?? all[0]);
      });
      return;
    }
    const all = entries();
    const at = all.indexOf(active);
    const next =
      event.key === 'Home'
        ? 0
        : event.key === 'End'
          ? all.length - 1
          : Math.min(all.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
    focusEntry(all[next]);
  }
  // While the list still grows from 0 px, the browser's own scroll to a focused entry would fit
  // the entry into the few pixels then shown, and the open list would show it cut at its top: the
  // focus takes no scroll then, and the entry comes into view once the list has opened.
  function focusEntry(entry: HTMLElement | undefined): void {
    const opening = open.value && running?.playState === 'running' ? running : null;
    if (!entry || !opening) {
      entry?.focus();
      return;
    }
    entry.focus({ preventScroll: true });
    void finished(opening).then(() => {
      if (running === opening && open.value && document.activeElement === entry) {
        entry.scrollIntoView({ block: 'nearest' });
      }
    });
  }
  const listeners = [
    ['keydown', onKeyDown],
    ['focusin', onFocusIn],
    ['focusout', onFocusOut],
  ] as const;
  onMounted(() => {
    for (const [type, listener] of listeners) {
      root.value?.addEventListener(type, listener as EventListener);
    }
  });
  onBeforeUnmount(() => {
    for (const [type, listener] of listeners) {
      root.value?.removeEventListener(type, listener as EventListener);
    }
  });

  return { open, toggle };
}
