import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

import vue from '@vitejs/plugin-vue';
import { defineConfig, type Plugin } from 'vite';

// The packages whose code, icons or fonts go into the page. Their licences travel with it.
const bundledPackages = [
  'vue',
  '@vue/runtime-dom',
  '@vue/runtime-core',
  '@vue/reactivity',
  '@vue/shared',
  'pinia',
  'lucide-static',
  '@fontsource/nunito',
  '@fontsource/comfortaa',
];

function thirdPartyLicences(): Plugin {
  const require = createRequire(import.meta.url);
  return {
    name: 'brask-third-party-licences',
    generateBundle() {
      const sections = bundledPackages.map((name) => {
        const folder = dirname(require.resolve(`${name}/package.json`));
        const { version } = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
        const licence = readFileSync(join(folder, 'LICENSE'), 'utf8').trim();
        return `${name} ${version}\n\n${licence}\n`;
      });
      this.emitFile({
        type: 'asset',
        fileName: 'third-party-licenses.txt',
        source: sections.join('\n' + '-'.repeat(78) + '\n\n'),
      });
    },
  };
}

// The build's output is embedded in the launcher's program; CMake names the folder.
export default defineConfig({
  plugins: [vue(), thirdPartyLicences()],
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
