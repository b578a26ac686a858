import { describe, expect, it } from "vitest";
import { buildAiEditRequest, createAiRequestId, firstUnits, lastUnits, selectionRange } from "../../src/AiAssistantPanel/aiRequest";
import { collapseAiBlankLines, normalizeAiOutput, validateAiOutput } from "../../src/AiAssistantPanel/aiOutput";
import { diffWords } from "../../src/AiAssistantPanel/aiDiff";

const doc = (source: string) => ({ title: "Notes", source });
const ctx = (from: number, to: number, extra: object = {}) => ({ from, to, empty: from === to, ...extra });

describe("request building", () => {
  it("cuts the context to 3,000 characters on either side of the cursor", () => {
    const source = "a".repeat(4_999) + "b" + "c" + "d".repeat(4_999);
    const r = buildAiEditRequest(doc(source), ctx(5_000, 5_000), "en", "id-1", "  make it better \n");
    expect(r.prompt).toBe("make it better");
    expect(r.context.selection).toBe("");
    expect(r.context.before).toBe("a".repeat(2_999) + "b");
    expect(r.context.after).toBe("c" + "d".repeat(2_999));
    expect(r.document).toEqual({ title: "Notes", heading_path: [] });
    expect(r.request_id).toBe("id-1");
    expect(r.locale).toBe("en");
  });

  it.each([
    ["the editor's Markdown wins over the source", ctx(0, 3, { selectedMarkdown: "**x**", beforeMarkdown: "B", afterMarkdown: "A" }), ["B", "**x**", "A"]],
    ["the source is cut without Markdown from the editor", ctx(2, 4), ["ab", "cd", "ef"]],
    ["no context: an insertion at the end", null, ["abcdef", "", ""]],
    ["positions past the end are clamped", ctx(4, 99), ["abcd", "ef", ""]],
  ])("%s", (_n, context, [before, selection, after]) => {
    const r = buildAiEditRequest(doc("abcdef"), context, "ko", "x", "p");
    expect(r.context).toEqual({ before, selection, after });
  });

  it.each([
    ["a pair cut at the start of the tail is dropped whole", () => lastUnits("x😀" + "y".repeat(2_999), 3_000), "y".repeat(2_999)],
    ["a pair cut at the end of the head is dropped whole", () => firstUnits("y".repeat(2_999) + "😀x", 3_000), "y".repeat(2_999)],
    ["a whole pair at the edge stays", () => lastUnits("x😀" + "y".repeat(2_998), 3_000), "😀" + "y".repeat(2_998)],
  ])("%s", (_n, run, expected) => {
    expect(run()).toBe(expected);
  });

  it("the range to replace", () => {
    expect(selectionRange(null, 12)).toEqual({ from: 12, to: 12 });
    expect(selectionRange(ctx(-3, -5), 12)).toEqual({ from: 0, to: 0 });
    expect(selectionRange(ctx(4, 9), 12)).toEqual({ from: 4, to: 9 });
  });

  it("request ids are fresh, and use the fallback form without the web crypto interface", () => {
    expect(createAiRequestId()).not.toBe(createAiRequestId());
    const saved = Object.getOwnPropertyDescriptor(globalThis, "crypto");
    Object.defineProperty(globalThis, "crypto", { value: {}, configurable: true });
    try {
      expect(createAiRequestId()).toMatch(/^ai-\d+-[0-9a-f]+$/);
    } finally {
      if (saved) Object.defineProperty(globalThis, "crypto", saved);
    }
  });
});

describe("tidying", () => {
  it.each([
    ["a heading and list items lose the blank lines between them", "# Title\n\n- one\n\n\n- two", "# Title\n- one\n- two"],
    ["runs of blank lines become one", "a\n\n\n\nb", "a\n\nb"],
    ["line endings become LF and the text is trimmed", "\r\n a\r\n\r\nb \r\n", "a\n\nb"],
    ["blank lines inside a fence are kept", "```\nx\n\n\ny\n```", "```\nx\n\n\ny\n```"],
    ["a blank line after a list before a paragraph stays", "- one\n\nafter", "- one\n\nafter"],
  ])("%s", (_n, input, expected) => {
    expect(collapseAiBlankLines(input)).toBe(expected);
  });

  it.each([
    ["plain lines take the selection's list prefixes", "- a\n- b\n- [x] c", "one\ntwo\nthree\nfour", "- one\n- two\n- [x] three\n- [x] four"],
    ["an answer of list items only stays", "- a\n- b", "* one\n* two", "* one\n* two"],
    ["ordered items and indentation are kept", "  1. a\n  2) b", "x\n\ny", "  1. x\n  2) y"],
    ["a selection that is not all list items changes nothing", "- a\nplain", "one\ntwo", "one\ntwo"],
    ["an empty selection changes nothing", "", "one", "one"],
  ])("%s", (_n, selection, output, expected) => {
    expect(normalizeAiOutput(output, selection)).toBe(expected);
  });
});

describe("validation", () => {
  it.each([
    ["plain text", "Some **text**.", true],
    ["blank", " \n ", false],
    ["an unclosed fence", "```js\nlet x;", false],
    ["an HTML comment", "a <!-- hidden --> b", false],
    ["an HTML comment in a fence", "```\n<!-- x -->\n```", true],
    ["an HTML comment in a code span", "a `<!-- x -->` b", true],
    ["disallowed raw HTML", "<script>alert(1)</script>", false],
    ["an inline link to ftp", "[a](ftp://example.com/x)", false],
    ["an autolink to a file", "see <file:///etc/passwd>", false],
    ["a reference definition to ftp", "[a]\n\n[a]: ftp://example.com/x", false],
    ["a reference definition in angle brackets", "[a]: <ftp://example.com/x>", false],
    ["a reference definition in angle brackets to a Markdown file with a blank", "[a]\n\n[a]: <./other notes.md> \"t\"", true],
    ["an image with a relative file path", "![x](image.png)", false],
    ["a link inside code still counts", "`[a](javascript:alert(1))`", false],
    ["an image over https", "![x](https://example.com/a.png)", true],
    ["a link to a relative Markdown file", "[next](./next.md)", true],
    ["an https autolink and a mailto link", "<https://example.com> [m](mailto:a@b.c)", true],
  ])("%s", (_n, text, valid) => {
    expect(validateAiOutput(text).valid).toBe(valid);
  });
});

describe("word difference", () => {
  const kinds = (segments: { kind: string }[]) => segments.map((s) => s.kind);

  it.each([
    ["equal texts", "a b", "a b", [["same", "a b"]]],
    ["both empty", "", "", []],
    ["insertion mode shows the answer unchanged", "", "new text", [["same", "new text"]]],
    ["a changed word", "the old cat", "the new cat", [["same", "the "], ["removed", "old"], ["added", "new"], ["same", " cat"]]],
    ["a tie removes first", "a", "b", [["removed", "a"], ["added", "b"]]],
    ["an added word", "a c", "a b c", [["same", "a "], ["added", "b "], ["same", "c"]]],
    ["line breaks keep segments apart", "x\ny", "x\nz", [["same", "x"], ["same", "\n"], ["removed", "y"], ["added", "z"]]],
  ])("%s", (_n, a, b, expected) => {
    expect(diffWords(a, b).map((s) => [s.kind, s.text])).toEqual(expected);
  });

  it("texts that differ only in whitespace show no change", () => {
    const segments = diffWords("a b\n\n\nc", "a  b\nc");
    expect(kinds(segments).every((k) => k === "same")).toBe(true);
    expect(segments.map((s) => s.text).join("")).not.toMatch(/\n\n/);
  });

  it("more than 1,200 tokens together give one removed and one added block", () => {
    // 601 + 601 tokens.
    const a = "w ".repeat(301).trim();
    const b = "v ".repeat(301).trim();
    expect(diffWords(a, b)).toEqual([{ kind: "removed", text: a }, { kind: "added", text: b }]);
    const small = diffWords("w ".repeat(300).trim(), "v ".repeat(301).trim());
    expect(small.length).toBeGreaterThan(2);
  });
});
