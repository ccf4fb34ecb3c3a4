import { defineConfig } from 'vitest/config';

// Browser tests: Debian's Chromium, driven by playwright-core, against `brask-launcher --serve`
// (the binary named by BRASK_BINARY). One file at a time: each starts its own launcher. CTest runs
// each file as an entry of its own, side by side, each with its own cache folder.
export default defineConfig({
  cacheDir: process.env.BRASK_VITE_CACHE ?? 'node_modules/.vite-browser',
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
    // The page runs beside the whole test suite: a change that shows within a second on an idle
    // machine can take several under load.
    expect: { poll: { timeout: 15_000 } },
  },
});
