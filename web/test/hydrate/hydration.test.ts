import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const katex = vi.hoisted(() => ({
  calls: [] as string[],
  renderToString: vi.fn(),
}));
vi.mock("katex", () => ({ default: { renderToString: katex.renderToString } }));

const mermaid = vi.hoisted(() => ({ initialize: vi.fn(), render: vi.fn() }));
vi.mock("mermaid", () => ({ default: mermaid }));

import { hydrateMath, preloadMathTypesetter } from "../../src/index/math";
import { hydrateCodePreviews, preparePreviewArticle } from "../../src/EditorScreen/previews";
import { MATERIALIZE_HOOK } from "../../src/tableFrames";

// A viewport observer the test drives by hand; element positions come from `data-y`.
class FakeObserver {
  static last: FakeObserver | null = null;
  observed = new Set<Element>();
  constructor(private callback: IntersectionObserverCallback, public options: IntersectionObserverInit) {
    FakeObserver.last = this;
  }
  observe(el: Element) { this.observed.add(el); }
  unobserve(el: Element) { this.observed.delete(el); }
  disconnect() { this.observed.clear(); }
  enter(el: Element) {
    this.callback([{ target: el, isIntersecting: true } as unknown as IntersectionObserverEntry], this as unknown as IntersectionObserver);
  }
}

function page(markup: string): HTMLElement {
  const el = document.createElement("article");
  el.innerHTML = markup;
  document.body.appendChild(el);
  return el;
}

const math = (tex: string, y: number, display = false) =>
  `<span class="tolv-math-source" data-math-display="${display}" data-y="${y}">${tex}</span>`;

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  katex.renderToString.mockReset();
  katex.renderToString.mockImplementation((tex: string, opts: { displayMode: boolean }) => {
    katex.calls.push(tex);
    if (tex === "\\boom") throw new Error("bad");
    return `<span class="katex">${opts.displayMode ? "D" : "I"}:${tex}</span>`;
  });
  katex.calls = [];
  mermaid.initialize.mockReset();
  mermaid.render.mockReset();
  vi.stubGlobal("IntersectionObserver", FakeObserver);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    // Not shown (no box at all).
    if (this.closest("[data-no-box]")) return { top: 0, bottom: 0, left: 0, right: 0, width: 0, height: 0, x: 0, y: 0 } as DOMRect;
    const y = Number(this.getAttribute("data-y") ?? this.closest("[data-y]")?.getAttribute("data-y") ?? 0);
    return { top: y, bottom: y + 20, left: 0, right: 100, width: 100, height: 20, x: 0, y } as DOMRect;
  });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 1000 });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("math hydration", () => {
  it("typesets formulas near the viewport first and the rest when they come near", async () => {
    // "e" is not shown yet (a long preview's later part): it waits for the observer as a far one does.
    const root = page(math("a", 10) + math("b", 1790, true) + math("c", 4000) + math("d", -900) + math("", 0) +
      `<div data-no-box>${math("e", 0)}</div>`);
    const hydration = hydrateMath(root);
    await flush();
    expect(katex.calls).toEqual(["a", "b"]);
    expect(FakeObserver.last?.options.rootMargin).toBe("800px");
    const rendered = root.querySelectorAll(".tolv-math-rendered");
    expect(rendered[0].outerHTML).toBe('<span class="tolv-math-rendered" data-math-display="false"><span class="katex">I:a</span></span>');
    expect(rendered[1].className).toBe("tolv-math-rendered tolv-math-display");
    expect(katex.renderToString.mock.calls[1][1]).toEqual({ displayMode: true, throwOnError: false, trust: false, strict: "ignore" });

    const c = root.querySelector('[data-y="4000"]')!;
    FakeObserver.last!.enter(c);
    await flush();
    expect(katex.calls).toEqual(["a", "b", "c"]);
    expect(FakeObserver.last!.observed.has(c)).toBe(false);

    await hydration.materializeAll();
    expect(katex.calls).toEqual(["a", "b", "c", "d", "e"]);
    expect(root.querySelectorAll(".tolv-math-source")).toHaveLength(1);
    await hydration.materializeAll();
    expect(katex.calls).toHaveLength(5);
  });

  it("marks a failed formula and drops results for changed, removed or disposed elements", async () => {
    const root = page(math("\\boom", 0) + math("x", 5000) + math("y", 5000) + math("z", 5000));
    const hydration = hydrateMath(root);
    await flush();
    expect(root.querySelector(".tolv-math-source.tolv-math-error")?.textContent).toBe("\\boom");
    const [, x, y] = Array.from(root.querySelectorAll<HTMLElement>(".tolv-math-source"));
    x.textContent = "changed";
    y.remove();
    const all = hydration.materializeAll();
    hydration.dispose();
    await all;
    expect(root.querySelectorAll(".tolv-math-rendered")).toHaveLength(0);
    expect(Array.from(root.querySelectorAll(".tolv-math-source")).map((e) => e.textContent)).toEqual(["\\boom", "changed", "z"]);
  });

  it("renders everything at once where there is no viewport observer", async () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    const root = page(math("p", 9000) + math("q", 9000));
    hydrateMath(root);
    await flush();
    expect(katex.calls).toEqual(["p", "q"]);
  });

  it("loads the typesetter before a commit only when the HTML holds math", async () => {
    await preloadMathTypesetter("<p>none</p>");
    await preloadMathTypesetter('<span class="tolv-math-source">x</span>');
    expect(document.querySelector("link[data-tolv-math-style]")).not.toBeNull();
  });
});

describe("code previews", () => {
  const block = (lang: string, code: string, y = 0) => `<pre data-y="${y}"><code class="${lang}">${code}</code></pre>`;

  it("wraps mermaid and math blocks of any case, skipping empty and other blocks", async () => {
    mermaid.render.mockResolvedValue({ svg: '<svg xmlns="http://www.w3.org/2000/svg" onload="1"><g id="d"/></svg>' });
    const root = page(
      block("language-Mermaid ", "graph TD; A--&gt;B") + block("language-math", "  x^2  ") + block("language-mermaid", "  ") +
        block("language-js", "let a") + block("hljs language-MATH", "\\boom"),
    );
    hydrateCodePreviews(root);
    await vi.waitFor(() => expect(root.querySelector(".mermaid-rendered:not(.mermaid-loading)")).not.toBeNull(), {
      timeout: 60_000, // only a hung run; a busy machine needs more than the default second
    });
    const wrappers = root.querySelectorAll(".document-code-preview-block");
    expect(Array.from(wrappers).map((w) => w.getAttribute("data-preview-kind"))).toEqual(["mermaid", "math", "math"]);
    expect(wrappers[0].className).toBe("document-code-preview-block tolv-lightweight-code-block");
    expect(Array.from(wrappers[0].children).map((c) => c.tagName + "." + c.className)).toEqual(["PRE.", "DIV.preview-panel"]);
    expect(mermaid.render.mock.calls[0][1]).toBe("graph TD; A-->B");
    expect(mermaid.initialize.mock.calls[0][0]).toMatchObject({ startOnLoad: false, securityLevel: "strict", theme: "base", htmlLabels: false });
    expect(wrappers[0].querySelector(".preview svg")?.hasAttribute("onload")).toBe(false);
    expect(wrappers[1].querySelector(".preview > .tolv-math-rendered.tolv-math-display")?.textContent).toBe("D:x^2");
    expect(wrappers[2].querySelector(".preview")?.innerHTML).toBe("<div class=\"tolv-math-error\"><strong>\\boom</strong></div>");
    // Running it again wraps nothing twice.
    hydrateCodePreviews(root);
    expect(root.querySelectorAll(".document-code-preview-block")).toHaveLength(3);
    expect(document.body.querySelectorAll(":scope > div[aria-hidden]")).toHaveLength(0);
  });

  it("shows the error block with the escaped source when the diagram fails", async () => {
    mermaid.render.mockRejectedValue(new Error("parse"));
    const root = page(block("language-mermaid", "graph &lt;img src=x onerror=1&gt;"));
    hydrateCodePreviews(root);
    await vi.waitFor(() => expect(root.querySelector(".mermaid-error")).not.toBeNull(), {
      timeout: 60_000, // only a hung run; a busy machine needs more than the default second
    });
    const preview = root.querySelector(".preview")!;
    expect(preview.querySelector(".mermaid-loading")).toBeNull();
    expect(preview.querySelector("strong")?.textContent).toBe("Unable to display this diagram.");
    expect(preview.querySelector("summary")?.textContent).toBe("Source");
    expect(preview.querySelector("pre")?.textContent).toBe("graph <img src=x onerror=1>");
    expect(preview.querySelector("img")).toBeNull();
  });

  it("a stepped first showing hides the rest of a long article, and the hook shows it before it finishes", async () => {
    // Every block reaches far down: the first part covers the window.
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({ top: 0, bottom: 1e6 } as DOMRect);
    const root = page(`<p>${"x".repeat(7000)}</p><p>y</p><table><tr><td>t</td></tr></table><p>z</p>`);
    const dispose = preparePreviewArticle(root, { stepped: true });
    // The marker sits on a block of the article itself.
    expect(root.querySelector(":scope > .preview-rest")?.textContent).toBe("y");
    await (root as unknown as Record<string, () => Promise<void>>)[MATERIALIZE_HOOK]();
    expect(root.querySelector(".preview-rest")).toBeNull();
    dispose();
  });

  it("prepares the article and finishes everything through the hook", async () => {
    const root = page(math("far", 6000) + `<div data-y="6000">${block("language-math", "y")}</div>` + "<table><tr><td>t</td></tr></table>");
    const dispose = preparePreviewArticle(root);
    await flush();
    expect(katex.calls).toEqual([]);
    expect(root.querySelector(".markdown-table-frame > table")).not.toBeNull();
    const hook = (root as unknown as Record<string, () => Promise<void>>)[MATERIALIZE_HOOK];
    await hook();
    expect(katex.calls.sort()).toEqual(["far", "y"]);
    dispose();
    expect(MATERIALIZE_HOOK in root).toBe(false);
    expect(root.querySelectorAll(".markdown-table-scroll-shadow")).toHaveLength(0);
  });
});
