import { afterEach, describe, expect, it, vi } from "vitest";
import { DOMParser as ProseDOMParser } from "@milkdown/kit/prose/model";
import { undo } from "@milkdown/kit/prose/history";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

async function make(value: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const changes: string[] = [];
  const adapter = await createRichEditorAdapter({ root, value, onChange: (md) => changes.push(md) });
  const view = editorViewOf(root)!;
  const type = (text: string, at = 1) => view.dispatch(view.state.tr.insertText(text, at));
  return { adapter, view, changes, type };
}

afterEach(() => vi.useRealTimers());

describe("change reports", () => {
  it.each([
    ["an edit 10 ms after a report waits 30 ms", "a\n", 10, 30],
    ["an edit after a quiet second goes at once", "a\n", 1000, 0],
    ["a large document keeps the long period after shrinking", "a".repeat(180_001) + "\n", 10, 170],
  ])("%s", async (_n, value, gap, delay) => {
    const { adapter, view, changes, type } = await make(value);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    await vi.advanceTimersByTimeAsync(5000);
    view.dispatch(view.state.tr.delete(1, Math.min(view.state.doc.content.size - 1, 100_000)));
    // The first edit after creation is reported on a zero-delay timer.
    await vi.advanceTimersByTimeAsync(0);
    expect(changes.length).toBe(1);
    await vi.advanceTimersByTimeAsync(gap);
    type("x");
    expect(adapter.hasPendingChanges()).toBe(true);
    if (delay > 0) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(changes.length).toBe(1);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(changes.length).toBe(2);
    expect(adapter.hasPendingChanges()).toBe(false);
  });

  it("an edit undone before the report is not reported", async () => {
    const { view, changes } = await make("abc\n");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    await vi.advanceTimersByTimeAsync(5000);
    view.dispatch(view.state.tr.insertText("x", 1));
    expect(undo(view.state, view.dispatch)).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(changes).toEqual([]);
    view.dispatch(view.state.tr.insertText("y", 1));
    await vi.advanceTimersByTimeAsync(100);
    expect(changes).toEqual(["yabc\n"]);
  });
});

describe("setMarkdown", () => {
  it("leaves the document alone for its own text, and takes a blank line between list items as written", async () => {
    const { adapter, view } = await make("* a\n* b\n");
    const doc = view.state.doc;
    expect(adapter.setMarkdown("* a\n* b\n")).toBe("* a\n* b\n");
    expect(view.state.doc).toBe(doc);
    // The editor writes its tight list without the blank line, but the text given is a loose list: kept, and read so.
    expect(adapter.setMarkdown("* a\n\n* b\n")).toBe("* a\n\n* b\n");
    expect(view.state.doc.firstChild!.attrs.spread).toBe(true);
  });
  it("replaces the document for a real difference, without a report", async () => {
    const { adapter, view, changes } = await make("* a\n* b\n");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const doc = view.state.doc;
    // What was loaded is what a save writes: the blocks keep their source.
    expect(adapter.setMarkdown("- a\n- b\nmore\n")).toBe("- a\n- b\nmore\n");
    expect(view.state.doc).not.toBe(doc);
    // Past any report's period, on the fake clock.
    await vi.advanceTimersByTimeAsync(5000);
    expect(changes).toEqual([]);
  });
  it("replaces only the blocks that differ; the others keep their nodes", async () => {
    const blocks = ["# Title", "First paragraph.", "Second paragraph.", "* a\n* b", "Last paragraph."];
    const { adapter, view } = await make(blocks.join("\n\n") + "\n");
    const before = view.state.doc;
    const edited = [...blocks];
    edited[2] = "Second paragraph, edited.";
    expect(adapter.setMarkdown(edited.join("\n\n") + "\n")).toBe(edited.join("\n\n") + "\n");
    const after = view.state.doc;
    expect(after.childCount).toBe(5);
    for (const i of [0, 1, 3, 4]) expect(after.child(i)).toBe(before.child(i));
    expect(after.child(2).textContent).toBe("Second paragraph, edited.");
  });
});

describe("Markdown of the selection", () => {
  const word = (doc: import("@milkdown/kit/prose/model").Node, text: string) => {
    let found = -1;
    doc.descendants((n, p) => {
      if (found < 0 && n.isText && n.text!.includes(text)) found = p + n.text!.indexOf(text);
    });
    return { from: found, to: found + text.length };
  };
  it.each([
    ["a word in a quote has no marker", "> one two\n", "two", "two"],
    ["a word in a bullet comes with its marker", "* one two\n", "two", "* two\n"],
    ["a word in a callout comes with the marker line", "> [!NOTE]\n> one two\n", "two", "> [!NOTE]\n> two\n"],
  ])("%s", async (_n, value, text, want) => {
    const { adapter, view } = await make(value);
    expect(adapter.getMarkdownRange(word(view.state.doc, text))).toBe(want);
  });
  it("two whole list items give both markers", async () => {
    const { adapter, view } = await make("* one\n* two\n* three\n");
    const a = word(view.state.doc, "one");
    const b = word(view.state.doc, "two");
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, a.from, b.to)));
    const ctx = adapter.getSelectionContext();
    expect(ctx.selectedMarkdown).toBe("* one\n* two");
    expect(ctx.blockType).toBe("bullet_list");
    expect(ctx.table).toBeNull();
  });
  it("a cursor in a table gives the table record", async () => {
    const { adapter, view } = await make("| a | b |\n| - | - |\n| 1 | 2 |\n");
    const at = word(view.state.doc, "2").from;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
    expect(adapter.getSelectionContext().table).toMatchObject({ inTable: true, cellSelection: false, rows: 2, columns: 2 });
  });
});

describe("edits through the adapter", () => {
  it.each([
    ["replaceRange joins inline text", (a: Awaited<ReturnType<typeof make>>) => a.adapter.replaceRange("**B**", { from: 2, to: 3 }), "a**B**c\n"],
    ["applyFormat bold", (a: Awaited<ReturnType<typeof make>>) => {
      a.view.dispatch(a.view.state.tr.setSelection(TextSelection.create(a.view.state.doc, 1, 4)));
      a.adapter.applyFormat("bold");
    }, "**abc**\n"],
    ["insertMarkdown at a cursor joins the paragraph", (a: Awaited<ReturnType<typeof make>>) => {
      a.view.dispatch(a.view.state.tr.setSelection(TextSelection.create(a.view.state.doc, 2)));
      a.adapter.insertMarkdown("**x**");
    }, "a**x**bc\n"],
    ["insertMarkdown of blocks at a cursor", (a: Awaited<ReturnType<typeof make>>) => {
      a.view.dispatch(a.view.state.tr.setSelection(TextSelection.create(a.view.state.doc, 4)));
      a.adapter.insertMarkdown("\n\n# H\n\npara");
    }, "abc\n\n# H\n\npara\n"],
    ["replaceSelection over a word", (a: Awaited<ReturnType<typeof make>>) => {
      a.view.dispatch(a.view.state.tr.setSelection(TextSelection.create(a.view.state.doc, 2, 3)));
      a.adapter.replaceSelection("*B*");
    }, "a*B*c\n"],
  ])("%s, reported at once", async (_n, edit, want) => {
    const made = await make("abc\n");
    edit(made);
    expect(made.changes).toEqual([want]);
  });
});

describe("reading pasted HTML", () => {
  const read = async (html: string) => {
    const { adapter, view } = await make("");
    const dom = document.createElement("div");
    dom.innerHTML = html;
    const doc = ProseDOMParser.fromSchema(view.state.schema).parse(dom);
    view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content));
    return adapter.getMarkdown();
  };
  it.each([
    ["a real comment", '<div data-tolv-html-comment="true" data-value="<!-- c -->"></div>', "<!-- c -->\n"],
    ["anything else is no comment", '<div data-tolv-html-comment="true" data-value="<script>x</script>"></div><p>t</p>', "t\n"],
    ["a callout title with a line break stays on one line",
      '<blockquote data-callout-type="tip" data-callout-title="Two\nlines"><div class="markdown-callout-content"><p>b</p></div></blockquote>',
      "> [!tip] Two lines\n> b\n"],
    ["an image width out of range is dropped", '<p><img src="a.png" width="20"></p>', "![](a.png)\n"],
    ["the original source of a shown image", '<p><img src="blob:x" data-tolv-original-src="a.png" width="100"></p>', "![](a.png){width=100}\n"],
  ])("%s", async (_n, html, want) => expect(await read(html)).toBe(want));
});

describe("callout drawing", () => {
  it.each([
    ["> [!NOTE]\n> b\n", "note", "Note", "M12 22a10"],
    ["> [!Custom-Type]\n> b\n", "generic", "Custom-type", "M12 22a10"],
    ["> [!tip] Read me\n> b\n", "tip", "Read me", "M9 18h6"],
  ])("%j", async (value, type, title, firstPath) => {
    const { view } = await make(value);
    const quote = view.dom.querySelector("blockquote.markdown-callout")!;
    expect(quote.getAttribute("data-callout-type")).toBe(type);
    expect(quote.querySelector(".markdown-callout-title")!.textContent).toBe(title);
    expect(quote.querySelector("svg.markdown-callout-icon path")!.getAttribute("d")).toContain(firstPath);
  });
});

describe("selection listener", () => {
  it("hears each selection change, without Markdown, and survives its own faults", async () => {
    const root = document.createElement("div");
    document.body.append(root);
    const seen: [number, number, string][] = [];
    await createRichEditorAdapter({
      root, value: "# Title\n\nbody\n", onChange: () => {},
      onSelectionChange: (ctx) => {
        seen.push([ctx.from, ctx.to, ctx.blockType + ctx.selectedMarkdown + ctx.beforeMarkdown]);
        throw new Error("listener fault");
      },
    });
    const view = editorViewOf(root)!;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 10, 12)));
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 2)));
    expect(seen).toEqual([[10, 12, "paragraph"], [2, 2, "heading"]]);
  });
});

describe("empty paragraphs made in the editor", () => {
  it.each([
    ["at the top level leave no line behind", "a\n\nb\n", 3, "a\n\nb\n"],
    ["inside a quote are written as <br />", "> a\n>\n> b\n", 4, "> a\n>\n> <br />\n>\n> b\n"],
  ])("%s", async (_n, value, at, want) => {
    const { adapter, view } = await make(value);
    view.dispatch(view.state.tr.insert(at, view.state.schema.nodes.paragraph.create()));
    expect(adapter.getMarkdown()).toBe(want);
  });
});
