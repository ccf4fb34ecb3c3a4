// The mechanics both scroll views share: a smooth scroller over a wrapper and its content, and a
// custom scroll bar whose thumb follows it and can be dragged. `axis` picks the direction.
import Lenis from 'lenis';
import { nextTick, onBeforeUnmount, onMounted, ref, type Ref } from 'vue';

export type Axis = 'vertical' | 'horizontal';

/** The thumb's length and offset on a track, or null when the content fits. */
export function thumbGeometry(
  visible: number,
  content: number,
  track: number,
  position: number,
): { length: number; offset: number } | null {
  if (content <= visible) return null;
  const length = Math.max(32, (track * visible) / content);
  const room = track - length;
  const clamped = Math.min(Math.max(position, 0), content - visible);
  return { length, offset: room > 0 ? (clamped / (content - visible)) * room : 0 };
}

export function useSmoothScroll(
  axis: Axis,
  wrapper: Ref<HTMLElement | null>,
  content: Ref<HTMLElement | null>,
  track: Ref<HTMLElement | null>,
  onScroll: (position: number) => void,
  options: { lerp?: number } = {},
) {
  const vertical = axis === 'vertical';
  const thumb = ref<{ length: number; offset: number } | null>(null);
  let lenis: Lenis | null = null;
  let observer: ResizeObserver | null = null;

  const sizes = () => {
    const w = wrapper.value!;
    return vertical
      ? { visible: w.clientHeight, content: w.scrollHeight, track: track.value?.clientHeight ?? 0 }
      : { visible: w.clientWidth, content: w.scrollWidth, track: track.value?.clientWidth ?? 0 };
  };
  const position = () =>
    lenis ? lenis.scroll : vertical ? wrapper.value!.scrollTop : wrapper.value!.scrollLeft;

  function updateThumb(): void {
    if (!wrapper.value) return;
    const s = sizes();
    thumb.value = thumbGeometry(s.visible, s.content, s.track, position());
  }

  function ensureScroller(): void {
    if (lenis || !wrapper.value || !content.value) return;
    lenis = new Lenis({
      wrapper: wrapper.value,
      content: content.value,
      orientation: axis,
      gestureOrientation: vertical ? 'vertical' : 'both',
      lerp: options.lerp ?? 0.12,
      smoothWheel: true,
      autoRaf: true,
    });
    lenis.on('scroll', () => {
      updateThumb();
      onScroll(position());
    });
  }

  async function reflow(): Promise<void> {
    await nextTick();
    ensureScroller();
    lenis?.resize();
    updateThumb();
  }

  // While locked, neither the wheel, the scroll bar nor `scrollTo` moves the content.
  let locked = false;
  function setLocked(value: boolean): void {
    locked = value;
    if (value) lenis?.stop();
    else lenis?.start();
  }

  function scrollTo(target: number, smooth = false): void {
    if (!wrapper.value || locked) return;
    const s = sizes();
    const clamped = Math.min(Math.max(target, 0), Math.max(0, s.content - s.visible));
    if (lenis) {
      lenis.scrollTo(clamped, smooth ? { duration: 0.4 } : { immediate: true });
    } else {
      wrapper.value.scrollTo({
        [vertical ? 'top' : 'left']: clamped,
        behavior: smooth ? 'smooth' : 'auto',
      });
    }
  }

  // Dragging the thumb, or pressing the track beside it, jumps the content without smoothing.
  let grab: number | null = null;
  const pointer = (event: PointerEvent) => (vertical ? event.clientY : event.clientX);
  const trackStart = () => {
    const box = track.value!.getBoundingClientRect();
    return vertical ? box.top : box.left;
  };
  function jumpToThumb(offset: number): void {
    const s = sizes();
    const length = thumb.value?.length ?? 0;
    const room = s.track - length;
    const clamped = Math.min(Math.max(offset, 0), Math.max(0, room));
    scrollTo(room > 0 ? (clamped / room) * (s.content - s.visible) : 0, false);
  }
  function pressThumb(event: PointerEvent): void {
    (event.currentTarget as Element).setPointerCapture(event.pointerId);
    grab = pointer(event) - trackStart() - (thumb.value?.offset ?? 0);
    event.stopPropagation();
  }
  function moveThumb(event: PointerEvent): void {
    if (grab === null) return;
    jumpToThumb(pointer(event) - trackStart() - grab);
  }
  function releaseThumb(): void {
    grab = null;
  }
  function pressTrack(event: PointerEvent): void {
    jumpToThumb(pointer(event) - trackStart() - (thumb.value?.length ?? 0) / 2);
  }

  onMounted(() => {
    observer = new ResizeObserver(() => {
      lenis?.resize();
      updateThumb();
    });
    if (wrapper.value) observer.observe(wrapper.value);
    if (content.value) observer.observe(content.value);
    void reflow();
  });
  onBeforeUnmount(() => {
    observer?.disconnect();
    lenis?.destroy();
    lenis = null;
  });

  return {
    thumb,
    reflow,
    scrollTo,
    scrollPosition: position,
    setLocked,
    pressThumb,
    moveThumb,
    releaseThumb,
    pressTrack,
  };
}
