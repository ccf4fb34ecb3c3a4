import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vitest/config';

// Unit tests of the page: no browser, no launcher.
export default defineConfig({
  plugins: [vue()],
  // Apart from the browser tests' cache: CTest runs both at once.
  cacheDir: 'node_modules/.vite-unit',
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
    // A few cases build the background's geometry or draw every skin: a second on an idle machine,
    // far more than the default five on two busy cores beside the C++ tests.
    testTimeout: 60_000,
  },
});
