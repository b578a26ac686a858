import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditorAdapter, type RichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { gatherCorpus } from "./realCorpus";
import { createRoundTripBench, type RoundTripBench } from "./roundTripRun";

let adapter: RichEditorAdapter;
let root: HTMLElement;

beforeAll(async () => {
  root = document.createElement("div");
  document.body.append(root);
  adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
});

const view = () => editorViewOf(root)!;
const load = (markdown: string) => {
  adapter.setMarkdown("\u0001");
  expect(adapter.setMarkdown(markdown)).toBe(markdown);
};
const start = (index: number) => {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += view().state.doc.child(i).nodeSize;
  return pos;
};
const typeAt = (pos: number, text: string) => {
  const v = view();
  v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pos)).insertText(text));
};
const removeBlock = (index: number) => {
  const v = view();
  v.dispatch(v.state.tr.delete(start(index), start(index) + v.state.doc.child(index).nodeSize));
};

describe("a save over the source", () => {
  it("opened with a document keeps it byte for byte", async () => {
    const value = "Title\n=====\n\n- a\n\n- b\n\n[r]: /x\n\nSee [it][r].\n\n$$\nx\n$$\n";
    const host = document.createElement("div");
    document.body.append(host);
    const opened = await createRichEditorAdapter({ root: host, value, onChange: () => {} });
    expect(opened.getMarkdown()).toBe(value);
    await opened.destroy();
  });

  it.each([
    ["setext heading, loose list, reference", "Title\n=====\n\n- a\n\n- b\n\n[r]: /x \"T\"\n\nSee [it][r]  \nnow.\n"],
    ["CRLF line ends", "# A\r\n\r\n* x\r\n* y\r\n\r\npara\r\n"],
    ["no final newline", "a\n\n   b"],
    ["leading and trailing blank lines", "\n\n  para\n\n\n"],
    ["display formula and inline math", "x $a$ y\n\n$$\nb\n$$\n\n\\[\nc\n\\]\n"],
    ["comments and a page break", "<!-- c -->\n\na\n\n<!-- pagebreak -->\n\nb\n"],
    ["callout", "> [!NOTE]\n> body\n\ntext\n"],
    ["footnote and table", "a[^1]\n\n[^1]: note\n\n|a|b|\n|-|-|\n|1||\n"],
    ["an image path with blanks", "![a](my pic.png) and $x$\n\n`![b](c d.png)`\n"],
    ["br and escapes", "a<br/>b \\[ ] \\* x\n\n-   item\n"],
  ])("writes an unchanged document as read: %s", (_n, markdown) => {
    load(markdown);
    expect(adapter.getMarkdown()).toBe(markdown);
  });

  it.each([
    ["an edit keeps the neighbours' bytes", "Title\n=====\n\nold text\n\n- a\n\n- b\n", 1, "Title\n=====\n\nnew old text\n\n- a\n\n- b\n"],
    ["CRLF stays CRLF in the changed block", "a\r\n\r\nb\r\nc\r\n\r\nd\r\n", 1, "a\r\n\r\nnew b\r\nc\r\n\r\nd\r\n"],
    ["an image path with blanks is read as one image", "![a](my pic.png)\n\nold\n", 1, "![a](my pic.png)\n\nnew old\n"],
    ["task lists and both bullet markers keep their markers", "# T\n\nold\n\n- [x] done\n- [ ] open\n\n* All a\n* more\n\n- b\n", 1, "# T\n\nnew old\n\n- [x] done\n- [ ] open\n\n* All a\n* more\n\n- b\n"],
    ["a block after a display formula", "$$ \nx\n$$ \n\nold\n\nlast\n", 1, "$$ \nx\n$$ \n\nnew old\n\nlast\n"],
    ["a reference definition after the block stays", "x\n\nsee [it][r]\n\n[r]: /x\n\ny\n", 1, "x\n\nnew see [it][r]\n\n[r]: /x\n\ny\n"],
  ])("%s", (_n, markdown, block, want) => {
    load(markdown);
    typeAt(start(block) + 1, "new ");
    expect(adapter.getMarkdown()).toBe(want);
  });

  // [name, source, item index, edit, expected]: the list is the document's second block, after "intro".
  const itemCases: [string, string, number, (at: number) => void, string][] = [
    ["an edit in one item keeps the other items' bytes", "intro\n\n*   one\n*   two\n+ x\n", 1,
      (at) => typeAt(at, "new "), "intro\n\n*   one\n*   new two\n+ x\n"],
    ["an ordered list keeps its numbers and delimiter", "intro\n\n3)  a\n7)  b\n\n    more b\n9)  c\n", 1,
      (at) => typeAt(at, "new "), "intro\n\n3)  a\n7)  new b\n\n    more b\n9)  c\n"],
    ["a loose list keeps its blank lines", "intro\n\n- a\n\n\n- b\n\n- c\n", 2,
      (at) => typeAt(at, "new "), "intro\n\n- a\n\n\n- b\n\n- new c\n"],
    ["a task item keeps its box", "intro\n\n* [x] done\n* [ ] open\n", 0,
      (at) => typeAt(at, "new "), "intro\n\n* [x] new done\n* [ ] open\n"],
    ["an untouched item keeps its nested list", "intro\n\n* a\n  + x\n  + y\n* b\n", 1,
      (at) => typeAt(at, "new "), "intro\n\n* a\n  + x\n  + y\n* new b\n"],
    ["a removed item takes its line with it", "intro\n\n*  a\n*  b\n*  c\n", 1, (at) => {
      const v = view();
      const $at = v.state.doc.resolve(at);
      v.dispatch(v.state.tr.delete($at.before(2), $at.after(2)));
    }, "intro\n\n*  a\n*  c\n"],
    ["an added item takes the bullet and spacing of the one before", "intro\n\n*   a\n*   b\n\nend\n", 1, (at) => {
      const v = view();
      const $at = v.state.doc.resolve(at);
      const item = v.state.doc.nodeAt($at.before(2))!;
      v.dispatch(v.state.tr.insert($at.after(2), item.type.create(item.attrs, v.state.schema.nodes.paragraph.create(null, v.state.schema.text("c")))));
    }, "intro\n\n*   a\n*   b\n*   c\n\nend\n"],
    ["with the block before it changed too", "intro\n\n- a\n- b\n\nend\n", 0, (at) => {
      typeAt(at, " ");
      typeAt(1, "new ");
    }, "new intro\n\n- &#x20;a\n- b\n\nend\n"],
    ["CRLF stays CRLF in the item", "intro\r\n\r\n* a\r\n* b\r\n", 1, (at) => typeAt(at, "new "), "intro\r\n\r\n* a\r\n* new b\r\n"],
  ];
  it.each(itemCases)("a list item: %s", (_n, markdown, item, edit, want) => {
    load(markdown);
    const list = view().state.doc.child(1);
    let at = start(1) + 1;
    for (let i = 0; i < item; i++) at += list.child(i).nodeSize;
    edit(at + 2);
    const held = JSON.stringify(view().state.doc.toJSON());
    expect(adapter.getMarkdown()).toBe(want);
    // And it reads back as the document the editor held.
    load(adapter.getMarkdown());
    expect(JSON.stringify(view().state.doc.toJSON())).toBe(held);
  });

  it.each([
    ["a paragraph with a trailing blank", "one\n\nThe package is an ES6 module. \n\n* a\n* b\n", 1, 1],
    ["a list item", "one\n\n-   first  item\n-   second\n\nend\n", 1, 3],
    ["a setext heading", "Title\n=====\n\nbody\n", 0, 1],
  ])("a letter typed and taken back leaves the bytes as read: %s", (_n, markdown, block, depth) => {
    load(markdown);
    const at = start(block) + depth;
    typeAt(at, "q");
    const v = view();
    v.dispatch(v.state.tr.delete(at, at + 1));
    expect(adapter.getMarkdown()).toBe(markdown);
  });

  it.each([
    ["the first block", 0, "[r]: /x\n\nb [r]\n\nc\n"],
    ["a middle block: its definition stays", 1, "a\n\n[r]: /x\n\nc\n"],
    ["the last block", 2, "a\n\n[r]: /x\n\nb [r]\n"],
  ])("a removed block leaves what the editor does not show: %s", (_n, index, want) => {
    load("a\n\n[r]: /x\n\nb [r]\n\nc\n");
    removeBlock(index);
    expect(adapter.getMarkdown()).toBe(want);
  });

  it("an image path with blanks shows as an image and is saved as written", () => {
    load("![a](my pic.png)\n\n`![b](c d.png)`\n");
    const images: string[] = [];
    view().state.doc.descendants((n) => {
      if (n.type.name === "image") images.push(n.attrs.src as string);
    });
    expect(images).toEqual(["my%20pic.png"]);
    expect(view().state.doc.child(1).textContent).toBe("![b](c d.png)");
    expect(adapter.getMarkdown()).toBe("![a](my pic.png)\n\n`![b](c d.png)`\n");
  });

  it("a new block between kept ones gets blank lines around it", () => {
    load("a\n\nb\n");
    const v = view();
    const at = start(1);
    v.dispatch(v.state.tr.insert(at, v.state.schema.nodes.paragraph.create(null, v.state.schema.text("new"))));
    expect(adapter.getMarkdown()).toBe("a\n\nnew\n\nb\n");
    v.dispatch(v.state.tr.insert(v.state.doc.content.size, v.state.schema.nodes.paragraph.create(null, v.state.schema.text("end"))));
    expect(adapter.getMarkdown()).toBe("a\n\nnew\n\nb\n\nend\n");
  });

  it("a moved block is written anew, the others keep their bytes", () => {
    load("one\n\n- two\n\n- three\n\nfour\n");
    const v = view();
    const last = v.state.doc.child(2);
    v.dispatch(v.state.tr.delete(start(2), start(2) + last.nodeSize).insert(0, last));
    expect(adapter.getMarkdown()).toBe("four\n\none\n\n- two\n\n- three\n");
  });

  it("a load whose text equals the save leaves the caret where it was", () => {
    load("first para\n\nsecond [link](/x) para\n");
    typeAt(4, "Q");
    const saved = adapter.getMarkdown();
    const caret = view().state.selection.from;
    adapter.setMarkdown(saved);
    expect(view().state.selection.from).toBe(caret);
    typeAt(view().state.selection.from, "R");
    expect(adapter.getMarkdown()).toBe("firQRst para\n\nsecond [link](/x) para\n");
  });

  it("the answer to a save that comes back after more typing leaves that typing and the caret alone", () => {
    load("first para\n\nsecond para\n");
    typeAt(4, "Q");
    // The save takes the editor's Markdown; the user types on before its answer comes back.
    const saved = adapter.getMarkdown();
    typeAt(view().state.selection.from, "R");
    adapter.setMarkdown(saved);
    typeAt(view().state.selection.from, "S");
    expect(adapter.getMarkdown()).toBe("firQRSst para\n\nsecond para\n");
  });

  it("a load that changes an earlier block keeps the caret in its own block", () => {
    load("first para\n\nsecond para\n\nthird\n");
    const third = start(2) + 1;
    typeAt(third + 2, "Q");
    adapter.setMarkdown("first para, longer now\n\nsecond para\n\nthQird\n");
    typeAt(view().state.selection.from, "R");
    expect(adapter.getMarkdown()).toBe("first para, longer now\n\nsecond para\n\nthQRird\n");
  });
});

describe("real documents", () => {
  const corpus = gatherCorpus();
  let bench: RoundTripBench;
  beforeAll(async () => {
    bench = await createRoundTripBench();
  });

  it("holds at least two hundred documents", () => expect(corpus.length).toBeGreaterThanOrEqual(200));

  it.each(corpus.map((d) => [d.name, d.body] as const))("%s", (_name, body) => {
    const result = bench.run(body);
    expect(result.detail).toBe("");
    expect(result.identical).toBe(true);
    expect(result.outsideBytes ?? 0).toBe(0);
    expect(result.itemOutsideBytes ?? 0).toBe(0);
    expect(result.meaningChanged).toBe(false);
    // Large documents take seconds under load; the bound only stops a hung run.
  }, 120_000);
});
