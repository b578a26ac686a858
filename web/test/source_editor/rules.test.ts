import { describe, expect, it } from "vitest";
import { editorKeyAction } from "../../src/source_editor/keys";
import { fallbackLineTop, lineCount, lineStartOffset, scrollTopForLine } from "../../src/source_editor/lines";
import {
  clampSourcePanelWidth,
  committedDocument,
  documentHistoryKey,
  widthForHandleKey,
  type PanelDocument,
} from "../../src/source_editor/panel";

const key = (k: string, mods: string) => ({
  key: k,
  ctrlKey: mods.includes("c"),
  metaKey: mods.includes("m"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
});

describe("keys", () => {
  it.each([
    ["a", "c", "select-all"],
    ["A", "m", "select-all"],
    ["z", "c", "undo"],
    ["Z", "cs", "redo"],
    ["y", "c", "redo"],
    ["z", "ca", null],
    ["z", "", null],
    ["v", "cs", "clipboard"],
    ["x", "m", "clipboard"],
    ["b", "c", null],
  ])("%s with %s", (k, mods, action) => {
    expect(editorKeyAction(key(k, mods))).toBe(action);
  });
});

describe("lines", () => {
  it.each([
    ["", 1],
    ["a", 1],
    ["a\n", 2],
    ["a\r\nb", 2],
  ])("%j has %i lines", (text, n) => expect(lineCount(text)).toBe(n));

  it.each([
    ["a\nbb\nc", 1, 0],
    ["a\nbb\nc", 3, 5],
    ["a\nbb\nc", 9, 6],
  ])("line start in %j of line %i", (text, line, offset) => expect(lineStartOffset(text, line)).toBe(offset));

  it.each([
    [1, 20, 400, 0],
    [11, 20, 400, 100],
    [11, Number.NaN, 400, 120],
  ])("scroll to line %i at line height %d", (line, height, client, top) =>
    expect(scrollTopForLine(line, height, client)).toBe(top),
  );

  it.each([
    [3, 20, 13, 40],
    [3, Number.NaN, 10, 31],
    [3, Number.NaN, Number.NaN, 40],
  ])("fallback top of line %i", (line, height, font, top) => expect(fallbackLineTop(line, height, font)).toBeCloseTo(top));
});

const doc: PanelDocument = {
  id: "d1",
  path: null,
  title: "t",
  source: "a",
  source_hash: "h1",
  modified_at: null,
  line_ending: "LF",
  encoding: "Utf8",
  dirty: false,
  html: "",
  headings: [],
  blocks: [],
  editor_validation_error: null,
};

describe("panel rules", () => {
  it.each([
    [450 + 500, 720],
    [330 - 24, 320],
    [Number.NaN, 320],
    [500, 500],
  ])("width %d is clamped to %d", (w, c) => expect(clampSourcePanelWidth(w)).toBe(c));

  it("arrow keys step by 24", () => {
    expect([widthForHandleKey("ArrowLeft", 330), widthForHandleKey("ArrowRight", 450), widthForHandleKey("a", 1)]).toEqual([
      306, 474, null,
    ]);
  });

  it("the history key names id, path and hash", () => {
    expect(documentHistoryKey(doc)).toBe("d1::h1");
    expect(documentHistoryKey({ ...doc, path: "/a.md" })).toBe("d1:/a.md:h1");
  });

  it("a commit marks the document dirty only when the text differs or it was dirty", () => {
    expect(committedDocument(doc, "a", 3).dirty).toBe(false);
    expect(committedDocument(doc, "b", 3)).toMatchObject({ source: "b", dirty: true, editor_validation_error: null, revision: 3 });
    expect(committedDocument({ ...doc, dirty: true }, "a", 3).dirty).toBe(true);
    // The panel holds line feeds: a CRLF text committed back in that form is no change.
    expect(committedDocument({ ...doc, source: "a\r\nb\r\n" }, "a\nb\n", 3).dirty).toBe(false);
  });
});
