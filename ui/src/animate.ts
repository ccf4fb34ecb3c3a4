// The interface's animations run on the browser's own animation engine. The named curves are the
// ones the interface's motion is described in.
export const easings = {
  'power1.out': 'cubic-bezier(0.25, 0.46, 0.45, 0.94)',
  'power2.out': 'cubic-bezier(0.215, 0.61, 0.355, 1)',
  'power2.inOut': 'cubic-bezier(0.455, 0.03, 0.515, 0.955)',
  'power3.out': 'cubic-bezier(0.165, 0.84, 0.44, 1)',
  'back.out': 'cubic-bezier(0.34, 1.56, 0.64, 1)',
  ease: 'ease',
  'ease-in-out': 'ease-in-out',
  linear: 'linear',
  'power3.in': 'cubic-bezier(0.895, 0.03, 0.685, 0.22)',
} as const;

export type Easing = keyof typeof easings;

export interface Motion {
  /** Seconds. */
  duration: number;
  /** Seconds after the start. */
  delay?: number;
  ease?: Easing;
}

/** True while the accessibility setting asks for no animations. */
export function animationsOff(): boolean {
  return document.body.classList.contains('no-animations');
}

/**
 * Plays `keyframes` on `element` and keeps the last frame; resolves when done (at once with
 * animations off).
 */
export function animate(element: Element, keyframes: Keyframe[], motion: Motion): Animation {
  const off = animationsOff();
  return element.animate(keyframes, {
    duration: off ? 0 : motion.duration * 1000,
    delay: off ? 0 : (motion.delay ?? 0) * 1000,
    easing: easings[motion.ease ?? 'linear'],
    fill: 'both',
  });
}

export const finished = (animation: Animation) =>
  animation.finished.then(
    () => undefined,
    () => undefined,
  );
