import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  WHOLE_TEXT_CHARS,
  WINDOW_MAX_CHARS,
  chooseWindow,
  estimatedRows,
  lineEnd,
  lineOf,
  lineStarts,
  rowOffsets,
} from "../../src/source_editor/textWindow";
import { WindowedSource } from "../../src/source_editor/windowedSource";

describe("lines and rows", () => {
  it.each([
    ["", [0]],
    ["a", [0]],
    ["a\n", [0, 2]],
    ["a\nb\n\nc", [0, 2, 4, 5]],
    ["\r\n\r\n", [0, 2, 4]],
  ])("line starts of %j", (text, starts) => {
    const s = lineStarts(text);
    expect([...s]).toEqual(starts);
    for (let line = 0; line < starts.length; line++) {
      expect(lineOf(s, starts[line])).toBe(line);
      expect(text.slice(starts[line], lineEnd(text, s, line))).not.toContain("\n");
    }
  });

  it.each([
    ["short ASCII fits one row", "x".repeat(40), 1],
    ["120 narrow columns wrap into three rows of 50", "x".repeat(120), 3],
    ["30 wide characters take 60 columns", "漢".repeat(30), 2],
    ["an emoji (a surrogate pair) takes two columns, not four", "😀".repeat(25), 1],
    ["a tab takes two", "\t".repeat(26), 2],
    ["an empty line is a row", "", 1],
  ])("%s", (_, line, rows) => {
    expect(estimatedRows(line, 0, line.length, 50)).toBe(rows);
  });
});

describe("choosing the window", () => {
  const long = Array.from({ length: 3000 }, (_, i) => `line ${i} ` + "w".repeat(i % 70)).join("\n");
  const starts = lineStarts(long);
  const rows = rowOffsets(long, starts, 50);

  it("holds a short text whole", () => {
    const text = "a\n".repeat(WHOLE_TEXT_CHARS / 4);
    const s = lineStarts(text);
    expect(chooseWindow(text, s, rowOffsets(text, s, 50), 10, 10, 20)).toEqual({
      firstLine: 0,
      lastLine: s.length - 1,
      from: 0,
      to: text.length,
    });
  });

  it.each([
    ["in the middle", 1500, 1510],
    ["at the start", 0, 3],
    ["at the end", 2995, 2999],
    ["core given backwards", 1510, 1500],
  ])("%s: whole lines around the core, spare rows either side, clamped to the text", (_, a, b) => {
    const w = chooseWindow(long, starts, rows, a, b, 100);
    const lo = Math.min(a, b);
    const hi = Math.max(a, b);
    expect(w.firstLine).toBeLessThanOrEqual(lo);
    expect(w.lastLine).toBeGreaterThanOrEqual(hi);
    expect(w.from).toBe(starts[w.firstLine]);
    expect(w.to).toBe(lineEnd(long, starts, w.lastLine));
    // About 100 rows of room on each side, less where the text ends.
    const above = rows[lo] - rows[w.firstLine];
    const below = rows[w.lastLine + 1] - rows[hi + 1];
    expect(above).toBeLessThanOrEqual(100 + 3); // the line holding the spare's last row is taken whole
    expect(below).toBeLessThanOrEqual(100 + 3);
    if (w.firstLine > 0) expect(above).toBeGreaterThan(90);
    if (w.lastLine < starts.length - 1) expect(below).toBeGreaterThan(97);
    expect(w.to - w.from).toBeLessThan(WINDOW_MAX_CHARS);
  });
});

// The editor over a text area with no layout (the page's own layout is tested in the real engine): what the whole
// text becomes for edits, moves and selections the text area cannot hold.
describe("the whole text behind a window", () => {
  let parts: { scroller: HTMLElement; above: HTMLElement; box: HTMLElement; below: HTMLElement; textarea: HTMLTextAreaElement; code: HTMLElement };
  let source: WindowedSource;
  // CR LF line ends on some lines (and a NUL): the editor holds the text as a text area does, with LF only.
  const lines = Array.from({ length: 8000 }, (_, i) => `${i} ` + "abc ".repeat(i % 11) + (i % 97 === 0 ? "\r" : ""));
  const given = lines.join("\n") + "\u0000tail";
  const text = given.replace(/\r\n/g, "\n");

  beforeEach(() => {
    const el = (tag: string) => document.body.appendChild(document.createElement(tag));
    parts = {
      scroller: el("div"),
      above: el("div"),
      box: el("div"),
      below: el("div"),
      textarea: el("textarea") as HTMLTextAreaElement,
      code: el("code"),
    };
    source = new WindowedSource(parts, () => undefined);
    source.setText(given, { start: 0, end: 0, direction: "none" });
    parts.textarea.focus();
  });

  afterEach(() => {
    for (const p of Object.values(parts)) p.remove();
  });

  const typeAt = (offset: number, typed: string): string | null => {
    const t = parts.textarea;
    const local = offset - source.window.from;
    t.value = t.value.slice(0, local) + typed + t.value.slice(local);
    return source.takeInput();
  };

  it("holds a window of whole lines, and a key in it changes only that key's place", () => {
    expect(parts.textarea.value.length).toBeLessThan(text.length / 10);
    expect(text.startsWith(parts.textarea.value)).toBe(true);
    expect(typeAt(5, "X")).toBe(text.slice(0, 5) + "X" + text.slice(5));
  });

  it("moves the window to a selection far away, and answers offsets in the whole text", () => {
    const at = text.indexOf("\n6000 ") + 1;
    source.select(at, at + 4);
    expect(source.window.from).toBeLessThanOrEqual(at);
    expect(source.window.to).toBeGreaterThanOrEqual(at + 4);
    expect(source.selection()).toMatchObject({ start: at, end: at + 4 });
    expect(source.text.slice(at, at + 4)).toBe("6000");
    const next = typeAt(at, "Y")!;
    expect(next).toBe(text.slice(0, at) + "Y" + text.slice(at));
    // The line counts and fence state are the whole text's: the copy numbers the window's lines from 6001.
    expect(parts.code.querySelector(".markdown-source-line-number")!.textContent).toBe(String(source.window.firstLine + 1));
    expect(source.window.firstLine).toBeGreaterThan(5000);
  });

  it("keeps the text's end, with its NUL, through moves to the end and back; no CR is left", () => {
    expect(source.text).toBe(text);
    expect(source.text.includes("\r")).toBe(false);
    source.select(text.length, text.length);
    expect(source.window.to).toBe(text.length);
    expect(typeAt(text.length, "!")).toBe(text + "!");
    source.select(0, 0);
    expect(source.text).toBe(text + "!");
    expect(source.window.from).toBe(0);
  });

  it("selects the whole text without holding it, and a key typed over it replaces all of it", () => {
    source.selectAll();
    expect(source.hasLogicalSelection()).toBe(true);
    expect(source.selection()).toMatchObject({ start: 0, end: text.length });
    expect(parts.textarea.value.length).toBeLessThan(WINDOW_MAX_CHARS);
    const typed = new InputEvent("beforeinput", { inputType: "insertText", data: "Z", cancelable: true });
    expect(source.beforeInput(typed)).toBe("Z");
    expect(typed.defaultPrevented).toBe(true);
    expect(source.text).toBe("Z");
    expect(source.hasLogicalSelection()).toBe(false);
  });

  it.each([
    ["Backspace", "deleteContentBackward", null, ""],
    ["a paste", "insertFromPaste", "pasted", "pasted"],
    ["Enter", "insertLineBreak", null, "\n"],
  ])("%s over the whole selection", (_, inputType, data, result) => {
    source.selectAll();
    expect(source.beforeInput(new InputEvent("beforeinput", { inputType, data, cancelable: true }))).toBe(result);
  });

  it("a click (the text area's own selection moving) ends a selection it could not hold", () => {
    source.selectAll();
    parts.textarea.setSelectionRange(3, 3);
    expect(source.hasLogicalSelection()).toBe(false);
    expect(source.selection()).toMatchObject({ start: source.window.from + 3, end: source.window.from + 3 });
    expect(source.beforeInput(new InputEvent("beforeinput", { inputType: "insertText", data: "x" }))).toBeNull();
  });

  it("Ctrl+End and Ctrl+Shift+Home act on the whole text", () => {
    const key = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { cancelable: true, ctrlKey: true, ...init });
      expect(source.keyDown(e)).toBe(true);
      expect(e.defaultPrevented).toBe(true);
    };
    key({ key: "End" });
    expect(source.selection()).toMatchObject({ start: text.length, end: text.length });
    expect(source.window.to).toBe(text.length);
    key({ key: "Home", shiftKey: true });
    expect(source.selection()).toMatchObject({ start: 0, end: text.length, direction: "backward" });
    expect(source.selection().end - source.selection().start).toBe(text.length);
  });

  it("a text from outside keeps the caret where it was in the text", () => {
    const at = text.indexOf("\n3000 ") + 1;
    source.select(at, at);
    source.setText("new first line\n" + text);
    expect(source.selection()).toMatchObject({ start: at + 15, end: at + 15 });
    expect(parts.textarea.value).toBe(source.text.slice(source.window.from, source.window.to));
  });
});
