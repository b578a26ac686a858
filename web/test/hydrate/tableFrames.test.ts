import { afterEach, describe, expect, it, vi } from "vitest";
import {
  attachTableFrames,
  convertPageBreakComments,
  decorateCallouts,
  frameTablesForPrint,
  isAnchorLink,
  isMarkdownPath,
  isRemoteImageSource,
  isWebOrMailUrl,
  labelPageBreaks,
  clearPageBreakLabels,
  needsNoLocalResolution,
} from "../../src/tableFrames";
import { attachRichTableShadows, flagImageBlocks } from "../../src/EditorScreen/previews";

function html(markup: string): HTMLElement {
  const el = document.createElement("article");
  el.innerHTML = markup;
  document.body.appendChild(el);
  return el;
}

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("address tests", () => {
  it.each([
    ["https://a.example/x.png", true, true],
    ["  //cdn.example/x.png", true, true],
    ["HTTP://a.example/", true, true],
    ["ftp://a.example/x.png", false, false],
    ["images/x.png", false, false],
    [" DATA:image/png;base64,AA", false, true],
    ["asset:x", false, true],
    ["blob:tolv://app/1", false, true],
  ])("%s: remote %s, needs no local resolution %s", (src, remote, none) => {
    expect(isRemoteImageSource(src)).toBe(remote);
    expect(needsNoLocalResolution(src)).toBe(none);
  });

  it.each([
    ["", true, false, false],
    [" #intro", true, false, false],
    ["https://a.example/notes.md", false, true, true],
    ["mailto:someone@example.com", false, true, false],
    ["javascript:alert(1)", false, false, false],
    ["docs/Guide.MD#part?x", false, false, true],
    ["docs/guide.md?v=1", false, false, true],
    ["docs/guide.txt", false, false, false],
  ])("%j: anchor %s, web or mail %s, markdown path %s", (target, anchor, web, md) => {
    expect(isAnchorLink(target)).toBe(anchor);
    expect(isWebOrMailUrl(target)).toBe(web);
    expect(isMarkdownPath(target)).toBe(md);
  });
});

describe("page breaks", () => {
  const BREAK = '<div class="tolv-page-break" data-tolv-page-break="true"></div>';
  const labels = (root: Element) => Array.from(root.querySelectorAll(".rich-page-break-marker")).map((e) => e.getAttribute("data-page-break-label"));

  it("labels each break with its place and the total, and relabels after a removal", () => {
    const root = html(`<p>a</p>${BREAK}<p>b</p>${BREAK}<div>${BREAK}</div><div class="rich-page-break-marker" data-page-break-label="9/9"></div>`);
    labelPageBreaks(root);
    expect(labels(root)).toEqual(["1/3", "2/3", "3/3"]);
    root.querySelector(".tolv-page-break")!.remove();
    labelPageBreaks(root);
    expect(labels(root)).toEqual(["1/2", "2/2"]);
    clearPageBreakLabels(root);
    expect(root.querySelectorAll("[data-page-break-label], .rich-page-break-marker")).toHaveLength(0);
  });

  it("turns page-break comments and their literal text into markers, outside code only", () => {
    const root = html(
      "<p>a</p><!-- PageBreak --><p>&lt;!-- pagebreak --&gt;</p><div><p><span><!-- pagebreak --></span></p></div>" +
        "<p>text <!-- pagebreak --></p><pre><code>&lt;!-- pagebreak --&gt;</code></pre><div class=\"rich-code-block\"><!-- pagebreak --></div>",
    );
    convertPageBreakComments(root);
    const kids = Array.from(root.children).map((c) => c.className || c.tagName.toLowerCase());
    expect(kids).toEqual(["p", "tolv-page-break", "tolv-page-break", "tolv-page-break", "p", "pre", "rich-code-block"]);
    // A comment beside text replaces only itself.
    expect(root.children[4].querySelector(".tolv-page-break")).not.toBeNull();
    expect(root.querySelector("pre .tolv-page-break, .rich-code-block .tolv-page-break")).toBeNull();
  });
});

describe("callouts", () => {
  const title = (q: Element) => q.querySelector(":scope > .markdown-callout-title")!;

  it("takes text after a marker on the same line as the start of the body", () => {
    const root = html("<blockquote><p>[!WARNING] Mind the <em>gap</em>.</p><p>More.</p></blockquote>");
    decorateCallouts(root);
    const q = root.querySelector("blockquote")!;
    expect(q.className).toBe("markdown-callout markdown-callout-warning");
    expect(q.getAttribute("data-callout-enhanced")).toBe("true");
    expect(q.getAttribute("data-callout-type")).toBe("warning");
    expect(q.getAttribute("data-callout-raw-type")).toBe("WARNING");
    expect(q.getAttribute("data-callout-inline-body")).toBe("true");
    expect(q.hasAttribute("data-callout-title")).toBe(false);
    expect(title(q).textContent).toBe("Warning");
    expect(title(q).firstElementChild?.getAttribute("class")).toBe("markdown-callout-icon");
    const content = q.querySelector(":scope > .markdown-callout-content")!;
    expect(content.innerHTML).toBe("<p>Mind the <em>gap</em>.</p><p>More.</p>");
    expect(q.children).toHaveLength(2);
  });

  it("takes text on a marker line followed by a break as the explicit title", () => {
    const root = html("<blockquote><p>[!tip] Faster builds<br>\nUse the cache.</p></blockquote>");
    decorateCallouts(root);
    const q = root.querySelector("blockquote")!;
    expect(q.getAttribute("data-callout-type")).toBe("tip");
    expect(q.getAttribute("data-callout-title")).toBe("Faster builds");
    expect(q.getAttribute("data-callout-inline-body")).toBe("false");
    expect(title(q).textContent).toBe("Faster builds");
    expect(q.querySelector(".markdown-callout-content")!.innerHTML).toBe("<p>Use the cache.</p>");
  });

  it("drops a marker paragraph left empty, and keeps one title and icon when run twice", () => {
    const root = html("<blockquote><p>[!Custom-Type]</p><p>Body</p></blockquote><blockquote><p>Plain quote</p></blockquote>");
    decorateCallouts(root);
    const before = root.innerHTML;
    decorateCallouts(root);
    expect(root.innerHTML).toBe(before);
    const [q, plain] = Array.from(root.querySelectorAll("blockquote"));
    expect(q.getAttribute("data-callout-type")).toBe("generic");
    expect(title(q).textContent).toBe("Custom-type");
    expect(q.querySelectorAll(".markdown-callout-title, .markdown-callout-icon")).toHaveLength(2);
    expect(q.querySelector(".markdown-callout-content")!.innerHTML).toBe("<p>Body</p>");
    expect(plain.outerHTML).toBe("<blockquote><p>Plain quote</p></blockquote>");
  });

  it("adds the missing icon to a callout the host already built", () => {
    const root = html('<blockquote class="markdown-callout markdown-callout-danger"><div class="markdown-callout-title"><span>Danger</span></div><div class="markdown-callout-content"><p>x</p></div></blockquote>');
    decorateCallouts(root);
    decorateCallouts(root);
    const icons = root.querySelectorAll(".markdown-callout-title > .markdown-callout-icon");
    expect(icons).toHaveLength(1);
    expect(icons[0].namespaceURI).toBe("http://www.w3.org/2000/svg");
    expect(root.querySelector(".markdown-callout-title")!.firstElementChild).toBe(icons[0]);
  });
});

describe("image blocks", () => {
  it("flags paragraphs holding only an image and the editor's filler", () => {
    const root = html(
      '<p><img src="a.png"></p><p> <img src="b.png"><br class="ProseMirror-trailingBreak"><img class="ProseMirror-separator"></p>' +
        '<p><img src="c.png"> A caption</p><p><img src="d.png"><img src="e.png"></p><p class="markdown-image-block">text</p>',
    );
    flagImageBlocks(root);
    expect(Array.from(root.querySelectorAll("p")).map((p) => p.classList.contains("markdown-image-block"))).toEqual([true, true, false, false, false]);
  });
});

describe("table frames", () => {
  function sized(el: HTMLElement, scrollWidth: number, clientWidth: number, scrollLeft = 0) {
    Object.defineProperty(el, "scrollWidth", { configurable: true, get: () => scrollWidth });
    Object.defineProperty(el, "clientWidth", { configurable: true, get: () => clientWidth });
    Object.defineProperty(el, "clientHeight", { configurable: true, get: () => 80 });
    Object.defineProperty(el, "scrollLeft", { configurable: true, get: () => scrollLeft, set: (v: number) => (scrollLeft = v) });
  }
  const state = (frame: Element) => ["has-horizontal-overflow", "can-scroll-left", "can-scroll-right"].filter((c) => frame.classList.contains(c));
  const opacity = (root: Element) =>
    Array.from(root.querySelectorAll<HTMLElement>(".markdown-table-scroll-shadow")).map((s) => `${s.classList.contains("is-left") ? "L" : "R"}${s.style.opacity}`);

  it("wraps tables, shows the side that can still scroll and fades at the ends", async () => {
    const root = html("<table><tr><td>a</td></tr></table><div class=\"tableWrapper\"><table><tr><td>b</td></tr></table></div>");
    // Wrap first so the frame can be given a size before the first measurement.
    frameTablesForPrint(root);
    const [frame, wrapper] = Array.from(root.querySelectorAll<HTMLElement>(".markdown-table-frame, .tableWrapper"));
    expect(frame.firstElementChild?.tagName).toBe("TABLE");
    expect(root.querySelectorAll(".markdown-table-frame")).toHaveLength(1);
    sized(frame, 900, 400);
    sized(wrapper, 300, 300);
    const dispose = attachTableFrames(root);
    expect(state(frame)).toEqual(["has-horizontal-overflow", "can-scroll-right"]);
    expect(state(wrapper)).toEqual([]);
    expect(opacity(root)).toEqual(["L0", "R1", "L0", "R0"]);

    frame.scrollLeft = 250;
    frame.dispatchEvent(new Event("scroll"));
    expect(state(frame)).toEqual(["has-horizontal-overflow", "can-scroll-left", "can-scroll-right"]);
    frame.scrollLeft = 499.5;
    frame.dispatchEvent(new Event("scroll"));
    expect(state(frame)).toEqual(["has-horizontal-overflow", "can-scroll-left"]);
    expect(opacity(root).slice(0, 2)).toEqual(["L1", "R0"]);

    dispose();
    expect(root.querySelectorAll(".markdown-table-scroll-shadow")).toHaveLength(0);
  });

  it("measures every frame before it writes to any (a write between two reads lays the page out again)", () => {
    const root = html("<table></table><table></table><table></table>");
    frameTablesForPrint(root);
    const log: string[] = [];
    for (const frame of Array.from(root.querySelectorAll<HTMLElement>(".markdown-table-frame"))) {
      Object.defineProperty(frame, "scrollWidth", { configurable: true, get: () => (log.push("read"), 900) });
      Object.defineProperty(frame, "clientWidth", { configurable: true, get: () => 400 });
      const toggle = frame.classList.toggle.bind(frame.classList);
      frame.classList.toggle = (name: string, on?: boolean) => (log.push("write"), toggle(name, on));
    }
    attachTableFrames(root)();
    expect(log.indexOf("write")).toBe(3);
    expect(log.lastIndexOf("read")).toBe(2);
  });

  it("frames a table added later and drops the shadows of a removed one", async () => {
    const root = html("<p>x</p>");
    const dispose = attachTableFrames(root);
    expect(root.querySelectorAll(".markdown-table-scroll-shadow")).toHaveLength(0);
    root.insertAdjacentHTML("beforeend", "<table><tr><td>a</td></tr></table>");
    await vi.waitFor(() => expect(root.querySelectorAll(".markdown-table-scroll-shadow")).toHaveLength(2), {
      timeout: 60_000, // only a hung run; a busy machine needs more than the default second
    });
    expect(root.querySelector(".markdown-table-frame > table")).not.toBeNull();
    root.querySelector(".markdown-table-frame")!.remove();
    await vi.waitFor(() => expect(root.querySelectorAll(".markdown-table-scroll-shadow")).toHaveLength(0), {
      timeout: 60_000, // only a hung run; a busy machine needs more than the default second
    });
    dispose();
  });
});

describe("rich editor table shadows", () => {
  it("follows the editor's own wrappers and tables in lists and quotes, wrapping nothing", () => {
    const root = html(
      '<div class="ProseMirror"><div class="tableWrapper"><table></table></div><ul><li><table></table></li></ul>' +
        "<blockquote><table></table></blockquote><div><table></table></div></div>",
    );
    const before = root.querySelector(".ProseMirror")!.innerHTML;
    const dispose = attachRichTableShadows(root);
    expect(root.querySelectorAll(":scope > .rich-table-scroll-shadow.is-left")).toHaveLength(3);
    expect(root.querySelector(".ProseMirror")!.innerHTML).toBe(before);
    expect(root.querySelector(".has-horizontal-overflow, .markdown-table-frame")).toBeNull();
    dispose();
    expect(root.querySelectorAll(".rich-table-scroll-shadow")).toHaveLength(0);
  });
});
