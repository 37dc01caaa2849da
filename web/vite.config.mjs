import { defineConfig } from 'vite';

// Everything the page loads comes from the server itself: no inline script or style (the
// server's Content-Security-Policy forbids both), file names carrying their content's hash.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    target: 'es2020',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    sourcemap: false,
    chunkSizeWarningLimit: 1200,
  },
});
