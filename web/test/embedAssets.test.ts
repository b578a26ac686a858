// @vitest-environment node
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync } from "node:zlib";
import { describe, expect, it } from "vitest";

const script = join(__dirname, "..", "scripts", "embed-assets.mjs");

function fixture(): string {
  const dist = mkdtempSync(join(tmpdir(), "tolv-dist-"));
  mkdirSync(join(dist, "assets"));
  writeFileSync(join(dist, "index.html"), '<!doctype html><script type="module" src="/assets/index-a.js"></script><div id="root"></div>');
  writeFileSync(join(dist, "inline.html"), "<script>window.x = 1</script>");
  writeFileSync(join(dist, "assets", "index-a.js"), "export const a = 1;\n");
  writeFileSync(join(dist, "assets", "Zed-b.js"), "export const a = 1;\n"); // same bytes as index-a.js
  writeFileSync(join(dist, "assets", "index-c.css"), "body{}");
  return dist;
}

function generate(dist: string) {
  const out = mkdtempSync(join(tmpdir(), "tolv-gen-"));
  execFileSync(process.execPath, [script, dist, out]);
  return { cpp: readFileSync(join(out, "assets_table.cpp"), "utf8").replace(out, "<out>"), bin: readFileSync(join(out, "assets.bin")) };
}

const hashOf = (text: string) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;

describe("embed-assets", () => {
  it("is deterministic, round-trips every file and lists each script's hash", () => {
    const dist = fixture();
    const first = generate(dist);
    const second = generate(dist);
    expect(second.cpp).toBe(first.cpp);
    expect(Buffer.compare(second.bin, first.bin)).toBe(0);

    const entries = [...first.cpp.matchAll(/\{"([^"]+)"sv, (\d+)u, (\d+)u, (\d+)u\}/g)].map((m) => ({
      path: m[1], offset: Number(m[2]), compressed: Number(m[3]), size: Number(m[4]),
    }));
    // Sorted by path bytes for the binary search.
    expect(entries.map((e) => e.path)).toEqual(["/assets/Zed-b.js", "/assets/index-a.js", "/assets/index-c.css", "/index.html", "/inline.html"]);
    for (const e of entries) {
      const bytes = brotliDecompressSync(first.bin.subarray(e.offset, e.offset + e.compressed));
      expect(bytes.equals(readFileSync(join(dist, e.path)))).toBe(true);
      expect(bytes.length).toBe(e.size);
    }
    // Two identical scripts contribute the same hash twice; the walk order ignores letter case.
    const scripts = first.cpp.slice(first.cpp.indexOf("kScriptHashes"), first.cpp.indexOf("kPage0"));
    expect([...scripts.matchAll(/"('sha256-[^']+')"sv/g)].map((m) => m[1])).toEqual([
      hashOf("export const a = 1;\n"), hashOf("export const a = 1;\n"),
    ]);
    // Inline scripts of a page get their own hash; the entry page has none.
    expect(first.cpp).toContain(`{"/index.html"sv, std::span<const std::string_view>(kPage0, 0)}`);
    expect(first.cpp).toContain(hashOf("window.x = 1"));
  });

  it("refuses a build without an entry page", () => {
    const dist = mkdtempSync(join(tmpdir(), "tolv-dist-"));
    writeFileSync(join(dist, "a.js"), "1");
    expect(() => execFileSync(process.execPath, [script, dist, join(dist, "out")], { stdio: "pipe" })).toThrow();
  });
});
