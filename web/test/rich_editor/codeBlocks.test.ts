import { afterEach, describe, expect, it, vi } from "vitest";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { builtInTokens, readHostHighlighting } from "../../src/rich_editor/codeHighlight";
import { setHydrationForTests } from "../../src/rich_editor/hydration";
import { createPreviewQueue } from "../../src/rich_editor/previewQueue";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

async function make(value: string, highlightedCodeHtml = "") {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value, highlightedCodeHtml, onChange: () => {} });
  return { adapter, root, view: editorViewOf(root)! };
}

// The coloured pieces of each code block: [class, text] in order.
function colours(root: HTMLElement) {
  return [...root.querySelectorAll("code.syntax-highlighting")].map((code) =>
    [...code.querySelectorAll("span[class]")].map((s) => [s.className, s.textContent]),
  );
}

const settle = () => new Promise((r) => setTimeout(r, 20));
const host = (code: string) => `<pre class="syntax-highlighting"><code class="language-js">${code}</code></pre>`;

afterEach(() => setHydrationForTests(null));

describe("reading the host's highlighting", () => {
  it.each([
    ["blank", "  ", []],
    ["nested spans join their classes, outermost first", host('<span class="a"><span class="b a">x</span>y</span>z'), [
      { source: "xyz", tokens: [{ from: 0, to: 1, className: "a b" }, { from: 1, to: 2, className: "a" }] },
    ]],
    ["language classes are dropped", '<pre><code class="syntax-highlighting language-ts"><span class="k language-x">let</span></code></pre>', [
      { source: "let", tokens: [{ from: 0, to: 3, className: "k" }] },
    ]],
    ["a block without tokens is left out", host("plain") + host('<span class="k">if</span>'), [
      { source: "if", tokens: [{ from: 0, to: 2, className: "k" }] },
    ]],
    ["code outside pre is not read", '<code class="syntax-highlighting"><span class="k">x</span></code>', []],
  ])("%s", (_name, html, expected) => {
    expect(readHostHighlighting(html)).toEqual(expected);
  });
});

describe("the built-in tokenizer", () => {
  const pieces = (text: string, language: string) => builtInTokens(text, language).map((t) => [t.className, text.slice(t.from, t.to)]);
  it.each([
    ["js keyword, number, call", "const x = f(1.5);", "ts", [["keyword", "const"], ["function", "f"], ["numeric", "1.5"]]],
    ["a keyword inside a string is not coloured", "'if' + if", "js", [["string", "'if'"], ["keyword", "if"]]],
    ["a function name after a string", '"a" + go ()', "js", [["string", '"a"'], ["function", "go"]]],
    ["python hash comment", "def f(): # if", "py", [["keyword", "def"], ["function", "f"], ["comment", "# if"]]],
    ["sql keywords are upper case", "SELECT x FROM t -- select", "sql", [["keyword", "SELECT"], ["keyword", "FROM"], ["comment", "-- select"]]],
    ["rust", "fn main() { let s = 0x1F; }", "rs", [["keyword", "fn"], ["function", "main"], ["keyword", "let"], ["numeric", "0x1F"]]],
    ["string over lines with an escape", '"a\\"\nb" x', "js", [["string", '"a\\"\nb"']]],
    ["block comment", "/* if */ if", "css", [["comment", "/* if */"], ["keyword", "if"]]],
  ])("%s", (_name, text, language, expected) => {
    expect(pieces(text, language)).toEqual(expected);
  });
});

describe("decorating code blocks", () => {
  it("uses the host's tokens, also when its copy ends with one extra newline", async () => {
    const { root } = await make("```js\nlet a\n```\n", host('<span class="host-keyword">let</span> a\n'));
    expect(colours(root)).toEqual([[["host-keyword", "let"]]]);
  });

  it("matches host entries with a forward-only cursor", async () => {
    const html = host('<span class="first">x</span>') + host('<span class="second">x</span>');
    const { root } = await make("```\nx\n```\n\n```\nx\n```\n", html);
    expect(colours(root)).toEqual([[["first", "x"]], [["second", "x"]]]);
  });

  it("falls back to the tokenizer without a host entry, and setCodeHighlightHtml redraws", async () => {
    const { root, adapter } = await make("```js\nreturn 1\n```\n");
    expect(colours(root)).toEqual([[["keyword", "return"], ["numeric", "1"]]]);
    adapter.setCodeHighlightHtml(host('<span class="host">return 1</span>'));
    expect(colours(root)).toEqual([[["host", "return 1"]]]);
  });

  it("a rendering whose code blocks are unchanged is not read again and draws nothing", async () => {
    const html = (prose: string) => `<p>${prose}</p>` + host('<span class="host">return 1</span>') + "<p>end</p>";
    const { root, adapter, view } = await make("```js\nreturn 1\n```\n", html("a"));
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    const dispatch = vi.spyOn(view, "dispatch");
    adapter.setCodeHighlightHtml(html("ab"));
    expect([parse.mock.calls.length, dispatch.mock.calls.length]).toEqual([0, 0]);
    adapter.setCodeHighlightHtml(html("ab").replace("host", "other"));
    expect([parse.mock.calls.length, dispatch.mock.calls.length]).toEqual([1, 1]);
    expect(colours(root)).toEqual([[["other", "return 1"]]]);
    parse.mockRestore();
    dispatch.mockRestore();
  });

  it("colours nothing after 180,000 characters of code", async () => {
    const big = "x".repeat(200_000);
    const { root } = await make("```js\nlet a\n```\n\n```\n" + big + "\n```\n\n```js\nlet b\n```\n");
    expect(colours(root)).toEqual([[["keyword", "let"]], [], []]);
  });
});

describe("the code-block view", () => {
  it("builds the tool bar, the code and the preview panel", async () => {
    const { root } = await make("```\nx\n```\n");
    const block = root.querySelector(".rich-code-block.tolv-lightweight-code-block")!;
    expect(block.querySelector(".tools > .tools-button-group > button.language-button")!.textContent).toBe("Text");
    expect(block.querySelector("button.copy-button")!.getAttribute("aria-label")).toBe("Copy");
    expect(block.querySelector("pre > code.syntax-highlighting[data-tolv-code-content=true]")!.textContent).toBe("x");
    expect(block.querySelector(".preview-panel > .preview")).not.toBeNull();
  });

  it.each([
    ["TypeScript", "```\nx\n```\n", "```TypeScript\nx\n```\n"],
    ["Text", "```js\nx\n```\n", "```\nx\n```\n"],
  ])("picking %s writes the fence's info string", async (shown, input, output) => {
    const { root, adapter } = await make(input);
    const button = root.querySelector<HTMLButtonElement>(".language-button")!;
    button.click();
    const items = [...root.querySelectorAll(".language-picker .list-wrapper ul.language-list li.language-list-item")];
    expect(items.map((li) => li.getAttribute("data-language"))).toEqual([
      "Text", "JavaScript", "TypeScript", "JSX", "TSX", "HTML", "CSS", "JSON", "Markdown", "Python", "Rust", "YAML", "SQL", "XML",
    ]);
    (items.find((li) => li.textContent === shown) as HTMLElement).click();
    expect(root.querySelector(".language-picker")).toBeNull();
    expect(adapter.getMarkdown()).toBe(output);
    expect(root.querySelector(".language-button")!.textContent).toBe(shown);
  });

  it("a read-only surface shows the language but offers no picker and changes nothing", async () => {
    const { root, adapter, view } = await make("```js\nx\n```\n");
    view.setProps({ editable: () => false });
    root.querySelector<HTMLButtonElement>(".language-button")!.click();
    expect(root.querySelector(".language-picker")).toBeNull();
    expect(root.querySelector(".language-button")!.textContent).toBe("js");
    expect(adapter.getMarkdown()).toBe("```js\nx\n```\n");
    // A picker opened before the surface became read-only changes nothing either.
    view.setProps({ editable: () => true });
    root.querySelector<HTMLButtonElement>(".language-button")!.click();
    view.setProps({ editable: () => false });
    (root.querySelector(".language-list li[data-language=Python]") as HTMLElement).click();
    expect(adapter.getMarkdown()).toBe("```js\nx\n```\n");
    expect(root.querySelector(".language-button")!.textContent).toBe("js");
  });

  it("a second click closes the picker", async () => {
    const { root } = await make("```\nx\n```\n");
    const button = root.querySelector<HTMLButtonElement>(".language-button")!;
    button.click();
    button.click();
    expect(root.querySelector(".language-picker")).toBeNull();
  });
});

describe("deferred previews", () => {
  it("binds two identical mermaid blocks once each", async () => {
    // The first block is far from the viewport: only the second renders, through its own binding.
    const calls: string[] = [];
    setHydrationForTests({
      renderCodePreview: async (kind, source, put) => {
        calls.push(kind + ":" + source);
        put(`<i>${source}</i>`);
      },
    });
    const { root } = await make("```mermaid\ngraph A\n```\n\n```mermaid\ngraph A\n```\n\n```js\nx\n```\n");
    root.querySelector<HTMLElement>(".rich-code-block")!.getBoundingClientRect = () => ({ top: 9000, bottom: 9100 }) as DOMRect;
    await settle();
    expect(calls).toEqual(["mermaid:graph A"]);
    expect([...root.querySelectorAll(".preview")].map((p) => p.innerHTML)).toEqual(["", "<i>graph A</i>", ""]);
  });

  it("shows only the new preview when a math block changes while rendering", async () => {
    const waiting: (() => void)[] = [];
    setHydrationForTests({
      renderCodePreview: (_kind, source, put) =>
        new Promise<void>((resolve) =>
          waiting.push(() => {
            put(`<b>${source}</b>`);
            resolve();
          }),
        ),
    });
    const { root, view } = await make("```math\na\n```\n");
    await settle();
    expect(waiting.length).toBe(1);
    view.dispatch(view.state.tr.insertText("b", 2));
    await settle();
    // The newer render finishes first; the older result must not overwrite it.
    for (const go of waiting.splice(0).reverse()) go();
    await settle();
    for (const go of waiting.splice(0).reverse()) go();
    await settle();
    expect(root.querySelector(".preview")!.innerHTML).toBe("<b>ab</b>");
  });

  it("renders far blocks only on interaction or when materialised", async () => {
    const rendered: string[] = [];
    setHydrationForTests({
      renderCodePreview: async (_kind, source, put) => {
        rendered.push(source);
        put(source);
      },
    });
    const root = document.createElement("div");
    document.body.append(root);
    const queue = createPreviewQueue(root);
    const blocks = ["p", "q"].map((code, i) => {
      const block = document.createElement("div");
      block.className = "rich-code-block";
      block.innerHTML = `<code data-tolv-code-content="true" tabindex="0">${code}</code>`;
      block.getBoundingClientRect = () => ({ top: 5000 + i, bottom: 5100 + i }) as DOMRect;
      root.append(block);
      return block;
    });
    queue.renderPreview("Mermaid", "p", () => {});
    queue.renderPreview("mermaid", "q", () => {});
    queue.renderPreview("mermaid", "  ", () => {});
    await settle();
    expect(rendered).toEqual([]);
    blocks[1].querySelector("code")!.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    await settle();
    expect(rendered).toEqual(["q"]);
    await queue.materializeAll();
    expect(rendered).toEqual(["q", "p"]);
    queue.dispose();
  });

  it("materializeDeferredContent renders every queued preview", async () => {
    setHydrationForTests({ renderCodePreview: async (_k, source, put) => put(`<u>${source}</u>`) });
    const { root, adapter } = await make("```math\nx\n```\n");
    await adapter.materializeDeferredContent();
    expect(root.querySelector(".preview")!.innerHTML).toBe("<u>x</u>");
  });
});

describe("colours across edits", () => {
  type View = ReturnType<typeof editorViewOf> & object;
  it.each([
    ["typing in a paragraph moves them", (v: View) => v.dispatch(v.state.tr.insertText("more words ", 1))],
    ["deleting the paragraph before moves them", (v: View) => v.dispatch(v.state.tr.delete(0, v.state.doc.child(0).nodeSize))],
    ["typing in the code recolours it", (v: View) => v.dispatch(v.state.tr.insertText("const ", v.state.doc.child(0).nodeSize + 1))],
    ["a paragraph turned into code is coloured", (v: View) =>
      v.dispatch(v.state.tr.setBlockType(1, 2, v.state.schema.nodes.code_block, { language: "js" }))],
    ["the whole document replaced keeps them", (v: View) =>
      v.dispatch(v.state.tr.replaceWith(0, v.state.doc.content.size, v.state.doc.content))],
  ])("%s", async (_name, edit) => {
    const { root, view, adapter } = await make("let x\n\n```js\nreturn 1\n```\n");
    edit(view);
    // Whatever path the plug-in took, the colours are those of a fresh editor on the same document.
    const fresh = await make(adapter.getMarkdown());
    expect(colours(root)).toEqual(colours(fresh.root));
    expect(colours(root).flat().length).toBeGreaterThan(0);
  });

  it("deleting a code block matches the host's entries again", async () => {
    const html = host('<span class="first">x</span>') + host('<span class="second">x</span>');
    const { root, view } = await make("```\nx\n```\n\n```\nx\n```\n", html);
    view.dispatch(view.state.tr.delete(0, view.state.doc.child(0).nodeSize));
    expect(colours(root)).toEqual([[["first", "x"]]]);
  });
});
