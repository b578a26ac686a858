import { describe, expect, it } from "vitest";
import { buildPrintPageCss, printContentWidthPx } from "../src/print/print";

describe("printable content width", () => {
  const table: [string, string, string, number][] = [
    ["A4", "portrait", "narrow", 703],
    ["A4", "portrait", "normal", 643],
    ["A4", "portrait", "wide", 605],
    ["A4", "landscape", "narrow", 1032],
    ["A4", "landscape", "normal", 971],
    ["A4", "landscape", "wide", 934],
    ["Letter", "portrait", "narrow", 725],
    ["Letter", "portrait", "normal", 665],
    ["Letter", "portrait", "wide", 627],
    ["Letter", "landscape", "narrow", 965],
    ["Letter", "landscape", "normal", 905],
    ["Letter", "landscape", "wide", 867],
  ];
  it.each(table)("%s %s %s is %i px", (paper, orientation, margin, px) => {
    expect(printContentWidthPx({ paper, orientation, margin })).toBe(px);
  });

  it("reads an unknown orientation as portrait", () => {
    expect(printContentWidthPx({ paper: "A4", orientation: "sideways", margin: "normal" })).toBe(643);
  });

  it.each([
    ["A3", "normal"],
    ["A4", "huge"],
    ["constructor", "normal"],
  ])("refuses paper %s with margin %s", (paper, margin) => {
    expect(() => printContentWidthPx({ paper, orientation: "portrait", margin })).toThrow();
    expect(() => buildPrintPageCss({ paper, orientation: "portrait", margin })).toThrow();
  });
});

describe("page rule", () => {
  it.each([
    [{ paper: "A4", orientation: "portrait", margin: "normal" }, "@page { size: A4 portrait; margin: 20mm 20mm 20mm; }"],
    [{ paper: "A4", orientation: "landscape", margin: "wide" }, "@page { size: A4 landscape; margin: 25mm 25mm 25mm; }"],
    [{ paper: "Letter", orientation: "portrait", margin: "narrow" }, "@page { size: Letter portrait; margin: 12mm 12mm 12mm; }"],
    [{ paper: "A4", orientation: "sideways", margin: "normal" }, "@page { size: A4 sideways; margin: 20mm 20mm 20mm; }"],
  ])("%o", (options, css) => {
    expect(buildPrintPageCss(options)).toBe(css);
  });
});
