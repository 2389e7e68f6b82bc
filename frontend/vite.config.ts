import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { licencesPlugin } from './tools/licences.ts';

// The build tree names the cache folder, so that a build writes nothing here.
const cacheDir = process.env.VC_FRONTEND_CACHE ?? 'node_modules/.vite';

export default defineConfig({
  plugins: [react(), licencesPlugin(import.meta.dirname)],
  base: '/',
  cacheDir,
  // Only the feature flags reach the bundle from the environment.
  envPrefix: 'VITE_VELLUMCAST_',
  build: {
    assetsDir: 'assets',
    // The fonts stay files of their own rather than inlined data.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024,
    rolldownOptions: {
      output: {
        // The view library in a chunk of its own, which the page preloads.
        codeSplitting: {
          groups: [{ name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ }],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['src/testing/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    // Limits that only stop a hang: on a loaded machine a component test can
    // take many times its quiet second.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
