// How a panel inside one of the game view's overlays closes it: `back` for a detail view, which
// returns to the list it was opened from, otherwise a close control.
import type { InjectionKey } from 'vue';

export interface OverlayControl {
  close: () => void;
  back: boolean;
}

export const overlayControlKey: InjectionKey<OverlayControl> = Symbol('overlay control');
