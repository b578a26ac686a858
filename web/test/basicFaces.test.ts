// @vitest-environment node
// The body face's basic part, and the style sheet's two faces per weight that divide the letters between them.
import { mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BASIC_RANGE, writeBasicFaces } from "../scripts/basicFaces";
import { woffToSfnt } from "../scripts/sfntFonts";

type Range = [number, number];

function ranges(text: string): Range[] {
  return text
    .split(",")
    .map((part) => part.trim().replace(/^U\+/i, ""))
    .filter((part) => part !== "")
    .map((part) => {
      const [from, to = from] = part.split("-");
      return [parseInt(from, 16), parseInt(to, 16)] as Range;
    })
    .sort((a, b) => a[0] - b[0]);
}

// The body faces of the style sheet: weight, file, and range.
function bodyFaces(css: string) {
  return [...css.matchAll(/@font-face \{([^}]*)\}/g)]
    .map((m) => m[1])
    .filter((rule) => rule.includes('font-family: "Pretendard Variable"'))
    .map((rule) => ({
      weight: /font-weight: (\d+)/.exec(rule)![1],
      file: /pretendard-(\w+)-\d+-normal\.ttf/.exec(rule)![1],
      range: ranges(/unicode-range: ([^;]*);/.exec(rule)?.[1] ?? ""),
    }));
}

describe("the body face's two parts", () => {
  const css = readFileSync(join(__dirname, "..", "src/index/chrome/theme.css"), "utf8");

  it("names, for every weight, the basic part for the subsetter's range and the whole face for all the rest", () => {
    const faces = bodyFaces(css);
    expect(faces.map((f) => f.weight).sort()).toEqual(["400", "400", "600", "600", "700", "700"]);
    for (const weight of ["400", "600", "700"]) {
      const basic = faces.find((f) => f.weight === weight && f.file === "basic")!;
      const whole = faces.find((f) => f.weight === weight && f.file === "latin")!;
      expect(basic.range).toEqual(ranges(BASIC_RANGE));
      // Together every code point once: a letter in both would load the whole face, one in neither would drop it.
      const all = [...basic.range, ...whole.range].sort((a, b) => a[0] - b[0]);
      let next = 0;
      for (const [from, to] of all) {
        expect(from).toBe(next);
        next = to + 1;
      }
      expect(next).toBe(0x110000);
    }
  });

  it("cuts the whole face down to a small font, made again only when the whole face is newer", () => {
    const dir = mkdtempSync(join(tmpdir(), "basic-faces-"));
    const whole = join(dir, "whole.ttf");
    const basic = join(dir, "basic.ttf");
    const woff = join(__dirname, "..", "node_modules/@fontsource/pretendard/files/pretendard-latin-400-normal.woff");
    writeFileSync(whole, woffToSfnt(readFileSync(woff)));
    writeBasicFaces([{ from: whole, to: basic }]);
    const font = readFileSync(basic);
    expect(font.readUInt32BE(0)).toBe(0x00010000);
    expect(font.length).toBeLessThan(statSync(whole).size / 20);
    // Up to date: the subsetter is not asked again (this one does not exist).
    expect(() => writeBasicFaces([{ from: whole, to: basic }], "no-such-subsetter")).not.toThrow();
  });

  it("says which package is missing when the subsetter is not there", () => {
    const dir = mkdtempSync(join(tmpdir(), "basic-faces-"));
    const whole = join(dir, "whole.ttf");
    writeFileSync(whole, "not read");
    const make = () => writeBasicFaces([{ from: whole, to: join(dir, "basic.ttf") }], "no-such-subsetter");
    expect(make).toThrow(/libharfbuzz-bin/);
  });
});
