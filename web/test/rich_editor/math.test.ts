import { afterEach, describe, expect, it } from "vitest";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { scanInlineMath } from "../../src/rich_editor/constructs/mathScan";
import { setHydrationForTests } from "../../src/rich_editor/hydration";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

// Every editor a test made goes with the test: a timer of one left behind fires after the page is gone.
const made: { adapter: Awaited<ReturnType<typeof createRichEditorAdapter>>; root: HTMLElement }[] = [];

async function make(value: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value, onChange: () => {} });
  made.push({ adapter, root });
  const view = editorViewOf(root)!;
  return { adapter, view, root };
}

function formulas(doc: ProseNode) {
  const out: string[] = [];
  doc.descendants((node) => {
    if (node.type.name === "inlineMath" || node.type.name === "blockMath") {
      out.push(`${node.type.name} ${node.attrs.delimiter} ${node.attrs.format} ${JSON.stringify(node.attrs.source)}`);
    }
    return true;
  });
  return out;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(async () => {
  for (const { adapter, root } of made.splice(0)) {
    await adapter.destroy();
    root.remove();
  }
  setHydrationForTests(null);
});

describe("the scanner", () => {
  it.each([
    ["$5 and $10", []],
    ["$x$y", []],
    ["$x$.", ["x"]],
    ["a $$ b", []],
    ["\\$x$", []],
    ["`$x$`", []],
    ["$a`$`b$", ["a`$`b"]],
    ["$ x$", []],
    ["$$x$", []],
    ["\\(a\\) and $b$", ["a", "b"]],
    ["\\\\(a\\)", []],
    ["$x$_", []],
  ])("%s", (text, sources) => {
    expect(scanInlineMath(text).map((m) => m.source)).toEqual(sources);
  });
});

describe("reading formulas", () => {
  it.each([
    ["$x$.\n", ["inlineMath dollar inline \"x\""]],
    ["\\(a\\)\n", ["inlineMath paren inline \"a\""]],
    ["$$\na+b\n$$\n", ["blockMath dollar block \"a+b\""]],
    ["\\[a\\]\n", ["blockMath bracket inline \"a\""]],
    ["$$a$$\n", ["blockMath dollar inline \"a\""]],
    ["\\[\nx\ny\n\\]\n", ["blockMath bracket block \"x\\ny\""]],
    // Display math written under a text line of the same paragraph is raw HTML in the editor.
    ["text\n$$\nx\n$$\n", []],
    ["\\$x$\n", []],
    ["`$x$`\n", []],
  ])("%j", async (markdown, expected) => {
    const { view } = await make(markdown);
    expect(formulas(view.state.doc)).toEqual(expected);
  });
});

describe("typing", () => {
  const typeChars = (view: ReturnType<typeof editorViewOf> & object, text: string) => {
    for (const ch of text) view.dispatch(view.state.tr.insertText(ch));
  };

  it.each([
    ["$x$", ["inlineMath dollar inline \"x\""]],
    ["$5 and $10", []],
    ["a \\(b\\) c", ["inlineMath paren inline \"b\""]],
    ["$$a$$", ["blockMath dollar inline \"a\""]],
    ["\\[a\\]", ["blockMath bracket inline \"a\""]],
  ])("%s", async (text, expected) => {
    const { view } = await make("");
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)));
    typeChars(view, text);
    expect(formulas(view.state.doc)).toEqual(expected);
  });

  it("turns `$x` then `$` into a formula at once, the cursor after it", async () => {
    const { view, adapter } = await make("see .\n");
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 5)));
    typeChars(view, "$x");
    expect(formulas(view.state.doc)).toEqual([]);
    typeChars(view, "$");
    expect(formulas(view.state.doc)).toEqual(["inlineMath dollar inline \"x\""]);
    typeChars(view, "!");
    expect(adapter.getMarkdown()).toBe("see $x$!.\n");
  });

  it("leaves math in inline code and code blocks alone", async () => {
    const { view } = await make("`ab`\n\n```\nb\n```\n");
    view.dispatch(view.state.tr.insertText("$x$", 2));
    const codeStart = view.state.doc.child(0).nodeSize + 1;
    view.dispatch(view.state.tr.insertText("$y$", codeStart));
    expect(formulas(view.state.doc)).toEqual([]);
  });

  it("waits while an input method composes", async () => {
    const { view } = await make("");
    view.dom.dispatchEvent(new CompositionEvent("compositionstart"));
    view.dispatch(view.state.tr.insertText("$x$", 1));
    expect(formulas(view.state.doc)).toEqual([]);
    view.dom.dispatchEvent(new CompositionEvent("compositionend"));
    view.dispatch(view.state.tr.insertText(" ", 4));
    expect(formulas(view.state.doc)).toEqual(["inlineMath dollar inline \"x\""]);
  });

  it("does not turn loaded text into a formula", async () => {
    const { adapter, view } = await make("");
    expect(adapter.setMarkdown("\\$x$\n")).toBe("\\$x$\n");
    expect(formulas(view.state.doc)).toEqual([]);
  });
});

describe("editing a formula", () => {
  const key = (el: Element, init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    el.dispatchEvent(event);
    return event;
  };
  const open = (root: HTMLElement, selector: string) => {
    const node = root.querySelector<HTMLElement>(selector)!;
    node.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const editor = node.querySelector<HTMLTextAreaElement>(".rich-math-source-editor")!;
    return { node, editor };
  };

  it("Escape leaves without saving, Enter saves an inline formula", async () => {
    const { adapter, root } = await make("a $x$ b\n");
    let { node, editor } = open(root, ".rich-math-inline");
    expect(node.classList.contains("is-editing")).toBe(true);
    expect(editor.hidden).toBe(false);
    expect(editor.value).toBe("x");
    editor.value = "y";
    key(editor, { key: "Escape" });
    expect(node.classList.contains("is-editing")).toBe(false);
    expect(adapter.getMarkdown()).toBe("a $x$ b\n");
    ({ node, editor } = open(root, ".rich-math-inline"));
    editor.value = "y^2";
    expect(key(editor, { key: "Enter" }).defaultPrevented).toBe(true);
    expect(adapter.getMarkdown()).toBe("a $y^2$ b\n");
  });

  it("Enter adds a line in a block formula; Ctrl+Enter saves it", async () => {
    const { adapter, root } = await make("$$\na\n$$\n");
    const { node, editor } = open(root, ".rich-math-block");
    expect(Number(editor.rows)).toBe(3);
    expect(key(editor, { key: "Enter" }).defaultPrevented).toBe(false);
    expect(node.classList.contains("is-editing")).toBe(true);
    editor.value = "a\nb";
    key(editor, { key: "Enter", ctrlKey: true });
    expect(node.classList.contains("is-editing")).toBe(false);
    expect(adapter.getMarkdown()).toBe("$$\na\nb\n$$\n");
  });

  it("losing focus saves", async () => {
    const { adapter, root } = await make("$x$\n");
    const { editor } = open(root, ".rich-math-inline");
    editor.value = "z";
    editor.dispatchEvent(new FocusEvent("blur"));
    expect(adapter.getMarkdown()).toBe("$z$\n");
  });

  it.each(["Enter", "F2"])("%s on a selected formula opens its editor", async (name) => {
    const { view, root } = await make("$x$\n");
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, 1)));
    const node = root.querySelector(".rich-math-inline")!;
    expect(node.classList.contains("ProseMirror-selectednode")).toBe(true);
    const event = key(view.dom, { key: name });
    expect(event.defaultPrevented).toBe(true);
    expect(node.classList.contains("is-editing")).toBe(true);
    expect(node.classList.contains("ProseMirror-selectednode")).toBe(false);
  });
});

describe("typesetting", () => {
  it("shows the typesetter's output, its error rendering for bad TeX, and keeps the source", async () => {
    const { adapter, root } = await make("$x^2$ and $\\frac{$\n");
    await settle();
    await adapter.materializeDeferredContent();
    const [good, bad] = root.querySelectorAll<HTMLElement>(".rich-math-render-target");
    expect(good.classList.contains("tolv-math-rendered")).toBe(true);
    expect(good.querySelector(".katex")).not.toBeNull();
    expect(bad.querySelector(".katex-error")).not.toBeNull();
    expect(root.querySelector("[data-tolv-math-rendering]")).toBeNull();
    expect(adapter.getMarkdown()).toBe("$x^2$ and $\\frac{$\n");
  });

  it("shows the Markdown form with an error class when the typesetter is missing", async () => {
    setHydrationForTests({ renderMathToString: () => Promise.reject(new Error("no typesetter")) });
    const { root } = await make("$x$ and\n\n\\[\ny\n\\]\n");
    await settle();
    const targets = [...root.querySelectorAll<HTMLElement>(".rich-math-render-target")];
    expect(targets.map((t) => [t.classList.contains("tolv-math-error"), t.textContent])).toEqual([
      [true, "$x$"],
      [true, "\\[\ny\n\\]"],
    ]);
  });

  it("drops a result that arrives after the formula changed", async () => {
    const pending: ((html: string) => void)[] = [];
    setHydrationForTests({ renderMathToString: () => new Promise((resolve) => pending.push(resolve)) });
    const { view, root } = await make("$a$\n");
    const node = view.state.doc.child(0).child(0);
    view.dispatch(view.state.tr.setNodeMarkup(1, undefined, { ...node.attrs, source: "b" }));
    expect(pending.length).toBe(2);
    pending[1]("<b>new</b>");
    await settle();
    pending[0]("<b>old</b>");
    await settle();
    expect(root.querySelector(".rich-math-render-target")!.innerHTML).toBe("<b>new</b>");
  });

  it("materialising saves a formula being edited and typesets it", async () => {
    const { adapter, root } = await make("$x$\n");
    const node = root.querySelector<HTMLElement>(".rich-math-inline")!;
    node.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const editor = node.querySelector<HTMLTextAreaElement>("textarea")!;
    editor.focus();
    editor.value = "q";
    await adapter.materializeDeferredContent();
    expect(node.classList.contains("is-editing")).toBe(false);
    expect(node.querySelector(".rich-math-render-target")!.classList.contains("tolv-math-rendered")).toBe(true);
    expect(adapter.getMarkdown()).toBe("$q$\n");
  });
});

describe("the pre-pass on hostile input", () => {
  it("looks at each line a bounded number of times for unclosed display openers", async () => {
    const { prePass } = await import("../../src/rich_editor/markdownPasses");
    const text = "\\[\n".repeat(5_000);
    const trim = String.prototype.trim;
    let calls = 0;
    String.prototype.trim = function (this: string) {
      calls++;
      return trim.call(this);
    };
    try {
      expect(prePass(text)).toBe(text);
    } finally {
      String.prototype.trim = trim;
    }
    expect(calls).toBeLessThan(5 * 5_000);
  });
});
