import { defineConfig } from 'vitest/config';

// One file per run (ctest's e2e.<name>); the time limits only stop a hang.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
