/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The release build lands in dist/, which the desktop program embeds; `--mode e2e` builds the
// same page with the mock's test handle for the browser tests.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Build settings (the web-site address, later the connect values) come from TAVRIN_UI_* variables.
  envPrefix: 'TAVRIN_UI_',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts stay separate files in the embedded table rather than base64 inside the style sheet.
    assetsInlineLimit: 0,
  },
  server: { host: '127.0.0.1' },
  preview: { host: '127.0.0.1' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // The suite runs beside the C++ builds: a deadline for a stuck test, not a speed target.
    testTimeout: 30_000,
  },
});
