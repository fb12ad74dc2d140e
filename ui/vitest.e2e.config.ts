import { defineConfig } from 'vitest/config';

// Drives the built page (dist/) in Debian's Chromium; run after `npm run build`.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.test.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
