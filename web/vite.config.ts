import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { writeBasicFaces } from "./scripts/basicFaces";
import { writeSfntFonts } from "./scripts/sfntFonts";

// The body face's weights, unpacked to TrueType before the style sheets that name them are read.
const here = fileURLToPath(new URL(".", import.meta.url));
const bodyFaces = [400, 600, 700].map((weight) => ({
  from: `${here}node_modules/@fontsource/pretendard/files/pretendard-latin-${weight}-normal.woff`,
  to: `${here}node_modules/.tolv-fonts/pretendard-latin-${weight}-normal.ttf`,
}));
// And their basic parts (scripts/basicFaces.ts).
const basicFaces = bodyFaces.map(({ to }) => ({ from: to, to: to.replace("pretendard-latin-", "pretendard-basic-") }));

// The build output becomes the table embedded in the program; TOLV_WEB_OUT_DIR points it into a build folder.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  resolve: {
    // The Markdown reader's batch of event edits, without the copy of the whole document's events on each one
    // (src/rich_editor/markdownEventEdits.ts).
    alias: [{ find: /^micromark-util-edit-map$/, replacement: `${here}src/rich_editor/markdownEventEdits.ts` }],
  },
  plugins: [
    {
      name: "tolv-body-faces",
      buildStart: () => {
        writeSfntFonts(bodyFaces);
        writeBasicFaces(basicFaces);
      },
    },
  ],
  build: {
    outDir: process.env.TOLV_WEB_OUT_DIR ?? "../dist",
    emptyOutDir: true,
    // Nothing inlined as data: URLs; the policy's default-src has no data: for fonts.
    assetsInlineLimit: 0,
    modulePreload: false,
    sourcemap: false,
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    // The reader goes through the build's module graph, so the tests read with the alias above as the program does.
    server: { deps: { inline: [/micromark/, /mdast-util-from-markdown/, /remark-parse/, /@milkdown/] } },
    // Bounds that only stop a hung test: a busy machine makes the corpus and editor tests take many seconds.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
