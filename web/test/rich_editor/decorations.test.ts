import { afterEach, describe, expect, it, vi } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { findHits, searchKey } from "../../src/rich_editor/searchDecorations";
import { previewHash } from "../../src/rich_editor/aiPreviewDecorations";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

async function make(value: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value, onChange: () => {} });
  const view = editorViewOf(root)!;
  return { adapter, view, root };
}

// Position of the first occurrence of a text in the document's text nodes.
function positionOf(view: EditorView, text: string, nth = 0): number {
  let found = -1;
  let seen = 0;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText) {
      let at = node.text!.indexOf(text);
      while (at >= 0) {
        if (seen++ === nth) {
          found = pos + at;
          return false;
        }
        at = node.text!.indexOf(text, at + 1);
      }
    }
    return true;
  });
  if (found < 0) throw new Error("not found: " + text);
  return found;
}

const marks = (root: HTMLElement) => [...root.querySelectorAll(".search-mark")].map((e) => e.textContent);

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("search hits in one text", () => {
  it.each([
    ["aaaa", "aa", [[0, 2], [2, 4]]],
    ["Foo foo FOO", "foo", [[0, 3], [4, 7], [8, 11]]],
    // Lower-casing "İ" gives two units; the hit after it still lands on "ab".
    ["İxab", "ab", [[2, 4]]],
    ["xİy", "i̇y", [[1, 3]]],
    ["İİab", "ab", [[2, 4]]],
    ["😀AB", "ab", [[2, 4]]],
    // A character outside the basic plane after "İ" is lowered whole and keeps both its units.
    ["İ😀x", "😀", [[1, 3]]],
    ["abc", "", []],
  ])("%s / %s", (text, query, expected) => {
    expect(findHits(text, query)).toEqual(expected);
  });

  it("a query matching half of a character's lower-casing takes the whole character", () => {
    expect(findHits("İ", "i")).toEqual([[0, 1]]);
  });
});

describe("search marks in the editor", () => {
  const setQuery = (view: EditorView, q: string) => view.dispatch(view.state.tr.setMeta(searchKey, q));

  it.each([
    ["matches any case", "foo FOO Foo\n", "Foo", ["foo", "FOO", "Foo"]],
    ["skips inline code and code blocks", "a `foo` foo\n\n```\nfoo\n```\n", "foo", ["foo"]],
    ["does not overlap", "aaaa\n", "aa", ["aa", "aa"]],
    ["does not match across formatting", "fo**o** foo\n", "foo", ["foo"]],
    ["an empty query marks nothing", "foo\n", "  ", []],
    ["a trimmed query marks", "foo\n", " foo ", ["foo"]],
    ["marks after a dotted capital I", "İstanbul ab\n", "ab", ["ab"]],
  ])("%s", async (_name, md, query, expected) => {
    const { view, root } = await make(md);
    setQuery(view, query);
    expect(marks(root)).toEqual(expected);
  });

  it("marks sit at the hit offsets", async () => {
    const { view } = await make("aaaa\n");
    setQuery(view, "aa");
    const set = searchKey.get(view.state)!.props.decorations!.call(searchKey.get(view.state)!, view.state) as any;
    expect(set.find().map((d: any) => [d.from, d.to])).toEqual([[1, 3], [3, 5]]);
  });

  it("a one-character query in a very large document marks nothing; two characters do", async () => {
    const { view, root } = await make(("x".repeat(999) + " ab ").repeat(300) + "\n");
    expect(view.state.doc.content.size).toBeGreaterThan(300_000);
    setQuery(view, "a");
    expect(root.querySelectorAll(".search-mark").length).toBe(0);
    setQuery(view, "ab");
    expect(root.querySelectorAll(".search-mark").length).toBe(300);
  });

  it("the query survives edits and the mark does not grow with typed text", async () => {
    const { view, root } = await make("foo bar\n");
    setQuery(view, "foo");
    view.dispatch(view.state.tr.insertText("x", 4));
    view.dispatch(view.state.tr.insertText("y", 1));
    expect(marks(root)).toEqual(["foo"]);
  });

  it.each([
    ["a short document", "foo\n", 80],
    ["a long document", "a".repeat(180_001) + "\n", 180],
  ])("setSearchQuery waits for %s and keeps only the last query", async (_n, md, delay) => {
    const { adapter, root } = await make(md + "foo bar\n");
    vi.useFakeTimers();
    adapter.setSearchQuery("bar");
    adapter.setSearchQuery(" foo ");
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(marks(root)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(marks(root).length).toBeGreaterThan(0);
    expect(new Set(marks(root))).toEqual(new Set(["foo"]));
    adapter.setSearchQuery("bar");
    await adapter.destroy();
    await vi.advanceTimersByTimeAsync(500);
  });
});

describe("AI suggestion preview", () => {
  it("a few words of a paragraph: old words marked, the bold proposal inline right after them", async () => {
    const { adapter, view, root } = await make("keep these old words here\n");
    const from = positionOf(view, "old words");
    adapter.setAiPreview({ range: { from, to: from + 9 }, after: "**new** words" });
    const replaced = root.querySelector(".ai-editor-suggestion-replaced")!;
    expect(replaced.textContent).toBe("old words");
    const inline = root.querySelector("span.ai-editor-suggestion-inline")!;
    expect(inline.getAttribute("contenteditable")).toBe("false");
    expect(inline.querySelector("strong")?.textContent).toBe("new");
    expect(inline.textContent).toBe("new words");
    expect(replaced.nextSibling).toBe(inline);
    expect(adapter.getMarkdown()).toBe("keep these old words here\n");
  });

  it("a word in a bullet item answered with a list line shows the text inline", async () => {
    const { adapter, view, root } = await make("* one old item\n* two\n");
    const from = positionOf(view, "old");
    adapter.setAiPreview({ range: { from, to: from + 3 }, after: "- new word" });
    expect(root.querySelector(".ai-editor-suggestion-inline")?.textContent).toBe("new word");
    expect(root.querySelector(".ai-editor-suggestion-preview")).toBeNull();
  });

  it("a word in a quote answered with quoted lines shows the text inline", async () => {
    const { adapter, view, root } = await make("> a old b\n");
    const from = positionOf(view, "old");
    adapter.setAiPreview({ range: { from, to: from + 3 }, after: "> fresh" });
    expect(root.querySelector(".ai-editor-suggestion-inline")?.textContent).toBe("fresh");
  });

  it("two whole list items answered with a two-item list: both marked, two new items after the last", async () => {
    const { adapter, view, root } = await make("* one\n* two\n* three\n");
    const list = view.state.doc.firstChild!;
    const first = 1;
    const to = first + list.child(0).nodeSize + list.child(1).nodeSize;
    adapter.setAiPreview({ range: { from: first, to }, after: "- uno\n- dos" });
    const items = [...root.querySelectorAll("li.ai-editor-suggestion-replaced")].map((e) => e.textContent);
    expect(items).toEqual(["one", "two"]);
    const widget = root.querySelector(".ai-editor-suggestion-preview")!;
    expect([...widget.classList]).toEqual(expect.arrayContaining(["is-replacement", "is-list-item"]));
    expect(widget.tagName).toBe("DIV");
    expect([...widget.querySelectorAll("li")].map((e) => e.textContent)).toEqual(["uno", "dos"]);
    const lis = [...root.querySelectorAll("ul > li")];
    expect(lis.map((e) => e.textContent)).toEqual(["one", "two", "three"]);
    expect(widget.previousElementSibling).toBe(lis[1]);
  });

  it("one whole task item answered with plain text is a plain item keeping the box state", async () => {
    const { adapter, view, root } = await make("* [x] done\n* other\n");
    const item = view.state.doc.firstChild!.child(0);
    adapter.setAiPreview({ range: { from: 1, to: 1 + item.nodeSize }, after: "finished\n\nreally" });
    const widget = root.querySelector(".ai-editor-suggestion-preview.is-list-item")!;
    expect(widget.tagName).toBe("LI");
    expect(widget.getAttribute("data-checked")).toBe("true");
  });

  it("an empty range and a multi-paragraph proposal is an insertion after the block", async () => {
    const { adapter, view, root } = await make("first para\n\nsecond para\n");
    const at = positionOf(view, "para");
    adapter.setAiPreview({ range: { from: at, to: at }, after: "New one.\n\nNew two." });
    const widget = root.querySelector(".ai-editor-suggestion-preview")!;
    expect([...widget.classList].filter((c) => !c.startsWith("ProseMirror"))).toEqual(["ai-editor-suggestion-preview", "is-insertion"]);
    expect([...widget.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["New one.", "New two."]);
    expect(widget.previousElementSibling?.textContent).toBe("first para");
    expect(root.querySelector(".ai-editor-suggestion-replaced")).toBeNull();
  });

  it("a block proposal over a word in a quote goes after the whole quote", async () => {
    const { adapter, view, root } = await make("> quoted old\n>\n> more\n\nafter\n");
    const from = positionOf(view, "old");
    adapter.setAiPreview({ range: { from, to: from + 3 }, after: "# Title\n\ntext" });
    const widget = root.querySelector(".ai-editor-suggestion-preview")!;
    expect(widget.classList.contains("is-replacement")).toBe(true);
    expect(widget.previousElementSibling?.tagName).toBe("BLOCKQUOTE");
  });

  it.each([
    ["typing", (v: EditorView) => v.dispatch(v.state.tr.insertText("z", 1)), 0],
    ["a selection change", (v: EditorView) => v.dispatch(v.state.tr.setMeta("x", 1)), 1],
  ])("%s: the preview is cleared only by a document change", async (_n, act, left) => {
    const { adapter, view, root } = await make("some words\n");
    adapter.setAiPreview({ range: { from: 1, to: 5 }, after: "many" });
    act(view);
    expect(root.querySelectorAll(".ai-editor-suggestion-inline").length).toBe(left);
  });

  it("an empty proposal or none draws nothing, and a range past the end is clamped", async () => {
    const { adapter, root } = await make("text\n");
    adapter.setAiPreview({ range: { from: 1, to: 5 }, after: "" });
    expect(root.querySelector("[class*=ai-editor-suggestion]")).toBeNull();
    adapter.setAiPreview({ range: { from: 3, to: 999 }, after: "X" });
    expect(root.querySelector(".ai-editor-suggestion-replaced")?.textContent).toBe("xt");
    adapter.setAiPreview(null);
    expect(root.querySelector("[class*=ai-editor-suggestion]")).toBeNull();
  });

  it("the widget is rebuilt exactly when the proposal changes", async () => {
    const { adapter, root } = await make("some words\n");
    adapter.setAiPreview({ range: { from: 1, to: 5 }, after: "many" });
    const first = root.querySelector(".ai-editor-suggestion-inline");
    adapter.setAiPreview({ range: { from: 1, to: 5 }, after: "many" });
    expect(root.querySelector(".ai-editor-suggestion-inline")).toBe(first);
    adapter.setAiPreview({ range: { from: 1, to: 5 }, after: "many more" });
    expect(root.querySelector(".ai-editor-suggestion-inline")).not.toBe(first);
    expect(root.querySelector(".ai-editor-suggestion-inline")?.textContent).toBe("many more");
  });

  it("hashes as a wrapped 32-bit signed value", () => {
    expect(previewHash("")).toBe(0);
    expect(previewHash("ab")).toBe(97 * 31 + 98);
    expect(previewHash("x".repeat(40))).toBeLessThan(2 ** 31);
    expect(Number.isInteger(previewHash("y".repeat(40)))).toBe(true);
  });
});

describe("replaceRange with blank lines at its ends", () => {
  it.each([
    ["splits the paragraph around an image", "one two three\n", "\n\n![a](./x.assets/a.png)\n\n", "one two \n\n![a](./x.assets/a.png)\n\nthree\n"],
    ["a line break before and a blank line after", "one two three\n", "\n![a](./x.assets/a.png)\n\n", "one two \n\n![a](./x.assets/a.png)\n\nthree\n"],
    ["serialised text with its final line break joins", "one two three\n", "*and* x\n", "one two *and* xthree\n"],
    ["at the very end: nothing after", "one two\n", "\n\n![a](./x.assets/a.png)", "one two\n\n![a](./x.assets/a.png)\n"],
    ["without blank lines the text joins the paragraph", "one two three\n", "*and* x", "one two *and* xthree\n"],
  ])("%s", async (_n, md, text, expected) => {
    const { adapter, view } = await make(md);
    const at = md.includes("three") ? positionOf(view, "three") : positionOf(view, "two") + 3;
    adapter.replaceRange(text, { from: at, to: at });
    expect(adapter.getMarkdown()).toBe(expected);
  });
});
