import { describe, expect, it } from "vitest";
import { CopyModel } from "../../src/source_editor/copyModel";
import { CopyView } from "../../src/source_editor/copyView";

function lines(n: number, line = "x"): string {
  return Array.from({ length: n }, () => line).join("\n");
}

describe("drawing limits", () => {
  it.each([
    ["exactly 20,000 lines", lines(20_000, "# h"), "lines", true],
    ["20,001 lines", lines(20_001, "# h"), "plain", false],
    ["180,001 characters on few lines", "# " + "a".repeat(179_999), "lines", false],
    ["180,000 characters", "# " + "a".repeat(179_998), "lines", true],
  ])("%s", (_, text, mode, tokens) => {
    const model = new CopyModel();
    const splice = model.update(text, "a");
    expect(splice.mode).toBe(mode);
    if (mode === "lines") {
      const first = model.lines[0].segments;
      expect(first.some((s) => s.token === "heading-marker")).toBe(tokens);
      expect(first.some((s) => s.parts.some((p) => p.mark))).toBe(mode === "lines" && text.includes("a"));
    }
  });
});

// The drawn copy built afresh and the copy patched change by change must be the same DOM.
function drawFresh(text: string, query: string): string {
  const code = document.createElement("code");
  const model = new CopyModel();
  new CopyView(code).apply(model.update(text, query));
  return code.innerHTML;
}

describe("patching only the changed lines", () => {
  it.each([
    ["typing in the middle", ["a\nb\nc", "a\nbx\nc", "a\nbxy\nc"]],
    ["a new line, then joined back", ["a\nb\nc", "a\nb\n\nc", "a\nb\nc"]],
    ["appending at the end", ["a", "a\n", "a\nb", "a\nb\nc"]],
    ["deleting the end", ["a\nb\nc", "a\nb", "a"]],
    ["opening a fence flips the lines below", ["a\n# h\n```\n# c\n```\n# d", "```\na\n# h\n```\n# c\n```\n# d"]],
    ["closing it again", ["```\na\n# h\n```\n# c", "a\n# h\n```\n# c"]],
    ["to plain and back", ["a\nb", lines(20_001), "a\nb"]],
    ["CRLF and NUL kept", ["a\r\nb\u0000", "a\r\nb\u0000c\r\n\ud800"]],
    ["markup stays text", ["x\n<b>&amp;</b>", "<i>x\n<b>&amp;</b>"]],
  ])("%s", (_, texts) => {
    const code = document.createElement("code");
    const model = new CopyModel();
    const view = new CopyView(code);
    for (const text of texts) {
      const splice = model.update(text, "b");
      view.apply(splice);
      expect(code.innerHTML).toBe(drawFresh(text, "b"));
      // Uncoloured, the copy holds the plain text (drawn clear: the text area shows it).
      if (splice.mode === "plain") expect(code.textContent).toBe(text);
      expect(code.querySelector("b, i")).toBeNull();
    }
  });

  it("keeps the elements of untouched lines", () => {
    const code = document.createElement("code");
    const model = new CopyModel();
    const view = new CopyView(code);
    view.apply(model.update("a\nb\nc", ""));
    const [first, , last] = view.lineElements;
    const splice = model.update("a\nbb\nc", "");
    view.apply(splice);
    expect(splice.inserted.length).toBe(1);
    expect(view.lineElements[0]).toBe(first);
    expect(view.lineElements[2]).toBe(last);
  });

  it("renumbers the lines below an inserted line and marks the issue line", () => {
    const code = document.createElement("code");
    const model = new CopyModel();
    const view = new CopyView(code);
    view.apply(model.update("a\nb\nc", ""));
    view.apply(model.update("a\n\nb\nc", ""));
    view.setIssueLine(3);
    const numbers = [...code.querySelectorAll(".markdown-source-line-number")].map((n) => n.textContent);
    expect(numbers).toEqual(["1", "2", "3", "4"]);
    expect([...code.querySelectorAll("[data-issue-line=true]")].map((l) => l.textContent)).toEqual(["3b\n"]);
  });
});
