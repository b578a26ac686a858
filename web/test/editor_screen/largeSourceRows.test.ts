import { describe, expect, it } from "vitest";
import { ROW_CHARS, rowStarts, rowsText, rowWindow } from "../../src/EditorScreen/largeSourceRows";

const all = (text: string) => {
  const starts = rowStarts(text);
  return rowsText(text, starts, 0, starts.length).split("\n");
};

describe("rows of a huge text", () => {
  it.each([
    ["empty", "", [""]],
    ["lines", "a\nbb\n", ["a", "bb", ""]],
    ["CRLF kept", "a\r\nb", ["a\r", "b"]],
    ["a line of exactly one row", "x".repeat(ROW_CHARS), ["x".repeat(ROW_CHARS)]],
    ["a long line broken into rows", "x".repeat(ROW_CHARS * 2 + 1) + "\ny",
      ["x".repeat(ROW_CHARS), "x".repeat(ROW_CHARS), "x", "y"]],
  ])("%s", (_, text, rows) => {
    expect(all(text)).toEqual(rows);
    // Nothing of the text is lost or repeated: the rows put together are the text.
    const starts = rowStarts(text);
    let joined = "";
    for (let i = 0; i < starts.length; i++) joined += text.slice(starts[i], starts[i + 1] ?? text.length);
    expect(joined).toBe(text);
  });
});

describe("the rows a scroll position shows", () => {
  it("draws the rows on screen and a few either side", () => {
    const w = rowWindow(1000, 20, 2000, 400, 16_000_000, 5);
    expect(w).toEqual({ boxHeight: 20_000, first: 95, last: 125, offset: 1900 });
  });

  it.each([
    ["top", 0, 0],
    ["bottom", 16_000_000 - 400, 10_000_000 - 20],
  ])("maps a tall text onto a box of bounded height: %s", (_, top, firstShown) => {
    const w = rowWindow(10_000_000, 20, top, 400, 16_000_000, 5);
    expect(w.boxHeight).toBe(16_000_000);
    expect(w.first).toBe(Math.max(0, firstShown - 5));
    expect(w.last).toBe(Math.min(10_000_000, firstShown + 20 + 5));
    // The first row on screen is drawn at the top of the view.
    expect(w.offset + (firstShown - w.first) * 20).toBe(top);
  });
});
