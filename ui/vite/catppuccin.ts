// The palette's colours as CSS custom properties, written at build time from the published
// palette package: `--ctp-<flavour>-<colour>` (hex), `-rgb` ("r, g, b") and `-hsl` ("h, s%, l%")
// on the document root, and for each theme class the flavour's colours under the neutral names
// (`--ctp-red`, ...), so components write `var(--ctp-red)` whatever the theme.
import { flavorEntries } from '@catppuccin/palette';
import type { Plugin } from 'vite';

const id = 'virtual:catppuccin.css';
const resolved = '\0' + id;

const round = (value: number) => String(Math.round(value * 100) / 100);

export function paletteCss(): string {
  const root: string[] = [];
  const themes: string[] = [];
  for (const [flavour, { name, colorEntries }] of flavorEntries) {
    const neutral: string[] = [];
    for (const [colour, { hex, rgb, hsl }] of colorEntries) {
      const prefix = `--ctp-${flavour}-${colour}`;
      root.push(
        `${prefix}: ${hex};`,
        `${prefix}-rgb: ${rgb.r}, ${rgb.g}, ${rgb.b};`,
        `${prefix}-hsl: ${round(hsl.h)}, ${round(hsl.s * 100)}%, ${round(hsl.l * 100)}%;`,
      );
      for (const form of ['', '-rgb', '-hsl']) {
        neutral.push(`--ctp-${colour}${form}: var(${prefix}${form});`);
      }
    }
    // The class names use the flavour's name without accents ("Frappé" is "Frappe").
    const className = `theme-${name.normalize('NFD').replace(/[\u0300-\u036f]/g, '')}`;
    themes.push(`.${className}, .${className}-hc { ${neutral.join(' ')} }`);
  }
  return `:root { ${root.join(' ')} }\n${themes.join('\n')}\n`;
}

export function catppuccin(): Plugin {
  return {
    name: 'brask-catppuccin',
    resolveId: (source) => (source === id ? resolved : undefined),
    load: (loaded) => (loaded === resolved ? paletteCss() : undefined),
  };
}
