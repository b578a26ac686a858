import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The round-trip figures run in the same environment as the editor's tests, apart from them.
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    environment: "happy-dom",
    include: ["bench/**/*.run.ts"],
  },
});
