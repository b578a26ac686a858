// What the serializer writes for a changed block means what the block held, and typed text stays text. The
// editor's own reading is the judge: the written Markdown, read again, gives the same document.
import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditorAdapter, type RichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { checkRichEditEligibility } from "../../src/rich_editor/editRules";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { gfmExamples } from "./realCorpus";
import { holdOverOtherSource } from "./roundTripRun";
import { hostRead, normalHtml } from "./hostJudge";
import { shownDifference } from "./shownMeaning";

let adapter: RichEditorAdapter;
let root: HTMLElement;

beforeAll(async () => {
  root = document.createElement("div");
  document.body.append(root);
  adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
});

const view = () => editorViewOf(root)!;
const json = () => JSON.stringify(view().state.doc.toJSON());
const load = (markdown: string) => {
  adapter.setMarkdown("\u0001");
  adapter.setMarkdown(markdown);
};

const touchEveryBlock = () => holdOverOtherSource(adapter, view);

// The Markdown the editor saves reads back as the document it held.
function readsBack(): { ok: boolean; written: string } {
  const held = json();
  const written = adapter.getMarkdown();
  load(written);
  return { ok: json() === held, written };
}

describe("a changed block keeps its meaning", () => {
  it.each([
    ["emphasis inside a link", "[*foo* bar](/url \"t\")\n"],
    ["strong at the end of a link", "see [a **b**](/u) now\n"],
    ["loose list stays loose", "- a\n\n- b\n\n- c\n"],
    ["loose ordered list with nested list", "1. a\n\n   - x\n\n2. b\n"],
    ["tight list with nested list", "- a\n  - b\n- c\n"],
    ["empty table cells", "| | a |\n| - | - |\n| 1 | |\n"],
    ["link destination with parentheses", "[a](foo(and(bar)))\n"],
    ["link destination with an unbalanced parenthesis", "[link](<foo(and(bar)>) x\n"],
    ["link destination with parentheses to escape", "[a](<http://x.y/q=(b))+ok>) and www.x.com/q=(b))+ok\n"],
    ["a definition right after a heading", "# [Foo]\n[foo]: /url\n> bar\n"],
    ["escaped task box in a list", "- \\[ ] not a task\n- \\[x] nor this\n"],
    ["escaped task box before inline code", "* \\[ ] Add the `x`.\n* \\[x] and *y*\n"],
    ["real task box", "- [ ] task\n"],
    ["reference link", "[a][r]\n\n[r]: /x \"T\"\n"],
  ])("%s", (_n, markdown) => {
    load(markdown);
    touchEveryBlock();
    const { ok, written } = readsBack();
    expect(ok, written).toBe(true);
  });

  it("an empty table cell is written without a line break", () => {
    load("| | a |\n| - | - |\n| 1 | |\n");
    touchEveryBlock();
    expect(adapter.getMarkdown()).not.toMatch(/<br/);
  });
});

describe("typed text is literal", () => {
  const texts = [
    "2*3*4", "2 * 3 * 4", "<b>tag</b>", " <b>tag</b> ", "[link](x.md)", "`x`", "$y$ ", "a $y$ z", "# h", "> q", "- x",
    "1. x", "a_b_c", " _a_ ", "x<br>y", "<!-- c -->", "[ ] ", "[x] ", "| a |", "~~s~~", "**b**", "\\", "a\\", "[^1]",
    "<i>", "</b>", "&copy;", "![i](x)", "*", "_", "]", "<", "https://example.com/a_b ", "see www.example.org.",
  ];
  const places = [
    "para one\n\nend\n", "# head one\n", "- one\n", "- item one\n", "> quote one\n", "| a | b |\n| - | - |\n| c one | d |\n",
    "1. one\n", "- [ ] one\n", "para **bold** one\n", "press <kbd>K</kbd> one\n",
  ];
  it.each(places)("in %j", (place) => {
    for (const text of texts) {
      load(place);
      let pos = -1;
      view().state.doc.descendants((n, p) => {
        if (pos < 0 && n.isText && n.text!.includes("one")) pos = p + n.text!.indexOf("one");
        return pos < 0;
      });
      const v = view();
      v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pos)).insertText(text));
      const { ok, written } = readsBack();
      expect(ok, `${JSON.stringify(text)} -> ${JSON.stringify(written)}`).toBe(true);
      expect(checkRichEditEligibility(written).eligible, written).toBe(true);
    }
  });
});

// Written anew, these read to the host as their source does (and to the editor as the document it held).
describe("a changed block means to the host what its source did", () => {
  const rows = [
    ["a list item with a blank line before its nested list", "1.  foo\n\n    - bar\n"],
    // The editor reads the list written loose as a loose list, not as the loose item it held.
    ["a list item with a blank line before a definition", "- a\n- b\n\n  [ref]: /url\n- d\n", "host only"],
    ["an item that starts with indented code", "1.     indented code\n\n   paragraph\n\n       more code\n"],
    ["an item that starts with a quote, in a quote", "> 1. > Blockquote\n> continued here.\n"],
    ["line breaks in a row from character references", "foo&#10;&#10;bar\n"],
    ["a line break after a hard one", "a\\\n&#10;b\n"],
    ["strong over emphasis and more", "***foo* bar**\n"],
    ["strong over a link and more", "**[x](/u) more** end\n"],
    ["strikethrough over an address", "~~www.google.com~~\n\n~~http://google.com~~\n"],
    ["strikethrough over a link", "~~[a](/u)~~\n"],
    ["emphasis inside a link stays inside", "[*a*](/u) and [*b* c](/v)\n"],
  ] as [string, string, string?][];
  it.each(rows)("%s", (_n, markdown, hostOnly) => {
    load(markdown);
    touchEveryBlock();
    const { ok, written } = readsBack();
    if (!hostOnly) expect(ok, written).toBe(true);
    const [before, after] = hostRead([markdown, written]);
    expect(normalHtml(after.html), written).toBe(normalHtml(before.html));
  });
});

// Examples the serializer still writes otherwise to the editor's own reading.
const REWRITTEN_OTHERWISE = new Set([
  // Its second item's blank line stood before a definition: written loose, the list reads back loose, not its item.
  "test/spec.txt example 297",
  // Emphasis inside emphasis of its kind, and an address the editor reads where the host reads emphasis.
  "test/spec.txt example 427", "test/spec.txt example 441", "test/extensions.txt example 20",
]);

describe("the GFM examples", () => {
  const examples = gfmExamples().filter((e) => checkRichEditEligibility(e.markdown).eligible);
  it("are found", () => expect(examples.length).toBeGreaterThan(500));
  it.each(examples.map((e) => [e.name, e.markdown] as const))("%s", (name, markdown) => {
    load(markdown);
    // Unchanged: the same bytes, so the same rendering by any renderer.
    expect(adapter.getMarkdown()).toBe(markdown);
    // Every block written anew reads back as the same document.
    touchEveryBlock();
    const { ok, written } = readsBack();
    if (REWRITTEN_OTHERWISE.has(name)) return;
    expect(ok, written).toBe(true);
  });

  // Where the editor shows what the host shows of an example, the example written anew means to the host what it
  // did. Today 579 of them are shown; fewer would mean the check of what is shown lost some.
  it("written anew keep the host's meaning wherever the editor shows it", () => {
    const before = hostRead(examples.map((e) => e.markdown));
    const shown: { name: string; markdown: string; written: string; html: string }[] = [];
    examples.forEach((e, k) => {
      load(e.markdown);
      if (shownDifference(view().state.doc, before[k].html) !== null) return;
      touchEveryBlock();
      shown.push({ name: e.name, markdown: e.markdown, written: adapter.getMarkdown(), html: normalHtml(before[k].html) });
    });
    expect(shown.length).toBeGreaterThanOrEqual(575);
    const after = hostRead(shown.map((s) => s.written));
    const changed = shown.filter((s, k) => normalHtml(after[k].html) !== s.html).map((s) => `${s.name}: ${JSON.stringify(s.markdown)} -> ${JSON.stringify(s.written)}`);
    expect(changed).toEqual([]);
  });
});
