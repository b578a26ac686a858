import { defineConfig } from "vitest/config";

// The build output becomes the table embedded in the program; TOLV_WEB_OUT_DIR points it into a build folder.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: process.env.TOLV_WEB_OUT_DIR ?? "../dist",
    emptyOutDir: true,
    // Nothing inlined as data: URLs; the policy's default-src has no data: for fonts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    // Bounds that only stop a hung test: a busy machine makes the corpus and editor tests take many seconds.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
