import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

import vue from '@vitejs/plugin-vue';
import { defineConfig, type Plugin } from 'vite';

import { catppuccin } from './vite/catppuccin';
import { pageFonts } from './vite/fonts';

// The packages whose code, colours or fonts go into the page. Their licences travel with it.
const bundledPackages = [
  'vue',
  '@vue/runtime-dom',
  '@vue/runtime-core',
  '@vue/reactivity',
  '@vue/shared',
  'pinia',
  'vue-i18n',
  '@intlify/core-base',
  '@intlify/message-compiler',
  '@intlify/shared',
  'lenis',
  '@catppuccin/palette',
  '@fontsource-variable/nunito',
  '@fontsource-variable/comfortaa',
  '@noble/hashes',
  'marked',
  'dompurify',
];
// Icon sets whose files were copied into src/assets/icons, and the system's fonts the build takes
// into the page (vite/fonts.ts), with their licences beside them.
const copiedIconSets = [
  ['lucide-static 1.87.0', 'src/assets/icons/LICENSE-lucide'],
  ['ionicons 8.1.1 (github, logo-microsoft)', 'src/assets/icons/LICENSE-ionicons'],
  ['Noto Sans CJK (Debian fonts-noto-cjk)', 'src/assets/fonts/LICENSE-noto-cjk'],
  ['Noto Color Emoji (Debian fonts-noto-color-emoji)', 'src/assets/fonts/LICENSE-noto-color-emoji'],
];

function thirdPartyLicences(): Plugin {
  const require = createRequire(import.meta.url);
  return {
    name: 'brask-third-party-licences',
    generateBundle() {
      const sections = bundledPackages.map((name) => {
        // The package's folder, found without its exports map (some do not export package.json).
        const folder = join(
          require.resolve.paths(name)!.find((base) => existsSync(join(base, name)))!,
          name,
        );
        const { version } = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
        const licence = readFileSync(join(folder, 'LICENSE'), 'utf8').trim();
        return `${name} ${version}\n\n${licence}\n`;
      });
      for (const [name, file] of copiedIconSets) {
        const licence = readFileSync(file, 'utf8').trim();
        sections.push(`${name}\n\n${licence}\n`);
      }
      // The system's fonts the page carries keep their licences beside them.
      for (const font of ['noto-cjk', 'noto-color-emoji']) {
        this.emitFile({
          type: 'asset',
          fileName: `assets/LICENSE-${font}.txt`,
          source: readFileSync(`src/assets/fonts/LICENSE-${font}`, 'utf8'),
        });
      }
      this.emitFile({
        type: 'asset',
        fileName: 'third-party-licenses.txt',
        source: sections.join('\n' + '-'.repeat(78) + '\n\n'),
      });
    },
  };
}

const sourceUrl = process.env.BRASK_SOURCE_URL ?? 'https://github.com/tarvex/brask-launcher';

// The build's output is embedded in the launcher's program; CMake names the folder.
export default defineConfig({
  plugins: [vue(), catppuccin(), pageFonts(), thirdPartyLicences()],
  // The message catalogue is compiled without eval (the page's policy forbids it); the legacy
  // interface of the translation library is not used.
  define: {
    __VUE_I18N_FULL_INSTALL__: false,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
    __INTLIFY_JIT_COMPILATION__: true,
    __INTLIFY_DROP_MESSAGE_COMPILER__: false,
    // The project's addresses that the about section opens.
    __BRASK_SOURCE_URL__: JSON.stringify(sourceUrl),
    __BRASK_ISSUES_URL__: JSON.stringify(process.env.BRASK_ISSUES_URL ?? `${sourceUrl}/issues/new`),
  },
  base: '/',
  build: {
    outDir: process.env.BRASK_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // The page is only ever served by the launcher: no polyfill, no source maps in the program.
    modulePreload: { polyfill: false },
    sourcemap: false,
    assetsInlineLimit: 0,
  },
});
