// The theme is one class on the body: "theme-" with the flavour, and "-hc" for high contrast.
// Every colour of the interface is a custom property that class defines (styles/themes.css).

export type Palette = 'Latte' | 'Frappe' | 'Macchiato' | 'Mocha';

export interface ThemeSettings {
  palette: string;
  followSystem: boolean;
  highContrast: boolean;
}

const palettes: readonly string[] = ['Latte', 'Frappe', 'Macchiato', 'Mocha'];
const darkScheme = '(prefers-color-scheme: dark)';

export function systemPrefersDark(): boolean {
  return globalThis.matchMedia?.(darkScheme).matches ?? true;
}

/** The flavour shown: the system's choice while following it, else the stored palette. */
export function shownPalette(settings: ThemeSettings, systemDark: boolean): Palette {
  if (settings.followSystem) return systemDark ? 'Mocha' : 'Latte';
  // A palette the settings file made up is shown as the default one.
  return (palettes.includes(settings.palette) ? settings.palette : 'Mocha') as Palette;
}

export function themeClass(settings: ThemeSettings, systemDark: boolean): string {
  return `theme-${shownPalette(settings, systemDark)}${settings.highContrast ? '-hc' : ''}`;
}

/** Sets the body's theme class at once. */
export function applyTheme(settings: ThemeSettings): void {
  const body = document.body;
  for (const name of [...body.classList]) {
    if (name.startsWith('theme')) body.classList.remove(name);
  }
  body.classList.add(themeClass(settings, systemPrefersDark()));
}

let fading: ReturnType<typeof setTimeout> | undefined;

/**
 * Sets the theme class with every colour fading over 300 ms. A second switch within the fade
 * restarts it, so the fade ends 300 ms after the last switch.
 */
export function switchTheme(settings: ThemeSettings): void {
  const body = document.body;
  body.classList.add('changing-theme');
  applyTheme(settings);
  clearTimeout(fading);
  fading = setTimeout(() => body.classList.remove('changing-theme'), 300);
}

/** Calls `changed` whenever the system switches between light and dark. */
export function onSystemSchemeChange(changed: () => void): () => void {
  const query = globalThis.matchMedia?.(darkScheme);
  query?.addEventListener('change', changed);
  return () => query?.removeEventListener('change', changed);
}

/** The body class that turns every transition and animation off. */
export function applyNoAnimations(off: boolean): void {
  document.body.classList.toggle('no-animations', off);
}
