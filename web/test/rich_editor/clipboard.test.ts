import { describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { markdownFlavourOf, withMarkdownFlavour, withoutPageAddress } from "../../src/rich_editor/clipboardFlavour";
import { memoryDataTransfer } from "../../src/EditorScreen/images/richClipboard";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

async function make(value: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value, onChange: () => {} });
  const view = editorViewOf(root)!;
  const selectAll = () =>
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, view.state.doc.content.size - 1)));
  const clipboardEvent = (type: "copy" | "paste", data: DataTransfer) => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: data });
    view.dom.dispatchEvent(event);
    return event.defaultPrevented;
  };
  // What the editor writes for the selection: its HTML and text, as the clipboard shortcut takes them.
  const copy = () => {
    const data = memoryDataTransfer();
    expect(clipboardEvent("copy", data)).toBe(true);
    return { html: data.getData("text/html"), text: data.getData("text/plain") };
  };
  const paste = (flavours: Record<string, string>) => clipboardEvent("paste", memoryDataTransfer(flavours));
  return { adapter, view, selectAll, copy, paste };
}

const LINKS = "see [f](file:///etc/hosts) [a](myapp://x) [w](https://example.com/a?b#c) ![i](../pics/p.png)\n";

describe("copy and paste inside the rich editor", () => {
  it("the editor's HTML alone keeps the targets the shown links blank (the webview's copy, a middle-click)", async () => {
    const from = await make(LINKS);
    from.selectAll();
    const { html } = from.copy();
    expect(html).toContain('href=""');  // what a reader of the HTML sees: no target it should not follow
    const to = await make("");
    to.paste({ "text/html": html, "text/plain": "" });
    for (const link of ["[f](file:///etc/hosts)", "[a](myapp://x)", "[w](https://example.com/a?b#c)"])
      expect(to.adapter.getMarkdown()).toContain(link);
  });

  it.each([
    ["links of every scheme and an image", LINKS],
    ["a list with a link", "- one [f](file:///a%20b.md)\n- two [c](custom+x:y)\n"],
    ["a table", "| a | [l](vscode://f) |\n| - | - |\n| 1 | 2 |\n"],
  ])("the editor's own HTML pastes back every target as written: %s", async (_n, markdown) => {
    const from = await make(markdown);
    from.selectAll();
    const { html, text } = from.copy();
    const flavoured = withMarkdownFlavour(html, from.adapter.getSelectedMarkdown());
    const to = await make("");
    expect(to.paste({ "text/html": flavoured, "text/plain": text })).toBe(true);
    // The same document: the copy keeps its source bytes, the pasted one is written anew.
    expect(to.view.state.doc.toJSON()).toEqual(from.view.state.doc.toJSON());
    for (const target of markdown.match(/\]\(([^)]*)\)/g)!) expect(to.adapter.getMarkdown()).toContain(target);
  });

  it("pasted into a paragraph, one copied paragraph joins the text there", async () => {
    const from = await make(LINKS);
    from.selectAll();
    const flavoured = withMarkdownFlavour(from.copy().html, from.adapter.getSelectedMarkdown());
    const to = await make("ab\n");
    to.view.dispatch(to.view.state.tr.setSelection(TextSelection.create(to.view.state.doc, 2)));
    to.paste({ "text/html": flavoured, "text/plain": "" });
    expect(to.adapter.getMarkdown()).toBe("a" + LINKS.trimEnd() + "b\n");
  });

  it("a read-only surface takes no paste", async () => {
    const to = await make("x\n");
    to.view.setProps({ editable: () => false });
    to.paste({ "text/html": withMarkdownFlavour("<p>y</p>", "[y](file:///y)\n"), "text/plain": "y" });
    expect(to.adapter.getMarkdown()).toBe("x\n");
  });

  it("pasted HTML from elsewhere never brings the page's own address", async () => {
    const page = location.href.split("#")[0];
    const folder = page.slice(0, page.lastIndexOf("/") + 1);
    const to = await make("");
    to.paste({
      "text/html":
        `<p><a href="${page}#intro">h</a> <a href="${folder}other.md">o</a> <a href="${page}">p</a> ` +
        `<a href="https://example.com/">e</a> <a href="notes.md">n</a></p>`,
      "text/plain": "",
    });
    const markdown = to.adapter.getMarkdown();
    expect(markdown).toBe("[h](#intro) [o](other.md) p [e](https://example.com/) [n](notes.md)\n");
    expect(markdown).not.toContain(location.host);
  });
});

describe("the Markdown flavour", () => {
  it.each([
    ["plain", "a\n"],
    ["quotes and angle brackets", '[x](file:///a"b) <c> & "d"\n'],
    ["every character", "\u0000\u00ff\u{1f600} %41 %\n"],
  ])("comes back whole from the HTML: %s", (_n, markdown) => {
    expect(markdownFlavourOf(withMarkdownFlavour("<p>x</p>", markdown))).toBe(markdown);
  });

  it.each([
    ["no HTML", null],
    ["HTML from elsewhere", "<p>tolv-markdown</p>"],
    ["a broken flavour", '<meta name="tolv-markdown" content="%E0%A4%A">'],
  ])("is absent in %s", (_n, html) => expect(markdownFlavourOf(html)).toBeNull());
});

describe("the page's own address in a pasted target", () => {
  const page = "tolv://localhost/index.html?file=%2Fd%2Fa.md";
  it.each([
    ["a heading of the page", page + "#intro", "#intro"],
    ["the page itself", page, null],
    ["the page with an empty fragment", page + "#", null],
    ["the page showing another document", "tolv://localhost/index.html?file=%2Fd%2Fb.md#x", null],
    ["another file beside the page", "tolv://localhost/notes/b.md#x", "notes/b.md#x"],
    ["the page's folder itself", "tolv://localhost/", null],
    ["another host", "tolv://elsewhere/a.md", "tolv://elsewhere/a.md"],
    ["the web", "https://localhost/index.html", "https://localhost/index.html"],
    ["a file", "file:///etc/hosts", "file:///etc/hosts"],
    ["relative as written", "b.md", "b.md"],
    ["a fragment as written", "#x", "#x"],
    ["not a URL", "http://[", "http://["],
  ])("%s", (_n, target, kept) => expect(withoutPageAddress(target, page)).toBe(kept));
});
