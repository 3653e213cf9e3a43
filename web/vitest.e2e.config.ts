import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Tests de bout en bout : vrai binaire kaldra-lumessa, vrai Chromium (Debian).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('..', import.meta.url)),
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: 'forks',
  },
});
