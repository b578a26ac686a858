import { afterEach, describe, expect, it } from "vitest";
import { setHydrationForTests } from "../../src/rich_editor/hydration";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import {
  BLANK_IMAGE,
  BLOCKED_REMOTE_CLASS,
  ORIGINAL_SRC,
  imageSourceAttributes,
  setRemoteImagesAllowed,
  showRefusedImagesBlocked,
  withOriginalImageSources,
} from "../../src/EditorScreen/images/remoteImageGate";
import { diagramOptions } from "../../src/EditorScreen/previews/mermaidRenderer";
import { withoutRemoteImageShapes } from "../../src/EditorScreen/previews/diagramRemoteImages";
import { waitOutMilkdownTimers } from "../rich_editor/milkdownTimers";

waitOutMilkdownTimers();

// Every remote address an image element of the live page is given, the moment it is given (attached or not:
// setting it is what starts the load; elements of inert documents, such as a template's content, load nothing).
const remote = (value: string) => /^\s*(https?:)?\/\//i.test(value);

function watchImageSources() {
  const seen: string[] = [];
  const setAttribute = Element.prototype.setAttribute;
  const srcProperty = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src");
  Element.prototype.setAttribute = function (this: Element, name: string, value: string) {
    if (this.ownerDocument === document && this.localName === "img" && name.toLowerCase() === "src" && remote(value))
      seen.push(value);
    return setAttribute.call(this, name, value);
  };
  if (srcProperty?.set) {
    Object.defineProperty(HTMLImageElement.prototype, "src", {
      ...srcProperty,
      set(value: string) {
        if ((this as HTMLImageElement).ownerDocument === document && remote(value)) seen.push(value);
        srcProperty.set!.call(this, value);
      },
    });
  }
  return {
    seen,
    restore() {
      Element.prototype.setAttribute = setAttribute;
      if (srcProperty) Object.defineProperty(HTMLImageElement.prototype, "src", srcProperty);
    },
  };
}

const REMOTE = "https://127.0.0.1:8443";
const DOCUMENT = [
  `# Title ![h](${REMOTE}/heading.png)`,
  "",
  `Plain ![p](${REMOTE}/plain.png) and ![r][ref] and a note[^n].`,
  "",
  "> [!NOTE]",
  `> ![c](${REMOTE}/callout.png)`,
  "",
  "| a | b |",
  "| - | - |",
  `| ![t](${REMOTE}/table.png) | ![s](//127.0.0.1:8443/slashes.png) |`,
  "",
  `[^n]: ![f](${REMOTE}/footnote.png)`,
  "",
  `[ref]: ${REMOTE}/reference.png`,
  "",
].join("\n");

async function richEditor(value: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value, onChange: () => undefined });
  return { root, adapter, view: editorViewOf(root)! };
}

let watch: ReturnType<typeof watchImageSources> | null = null;
afterEach(() => {
  watch?.restore();
  watch = null;
  setRemoteImagesAllowed(false);
  setHydrationForTests(null);
  document.body.innerHTML = "";
});

const settle = () => new Promise((r) => setTimeout(r, 20));

describe("an image element never gets a blocked remote address", () => {
  it.each([
    ["https", `${REMOTE}/a.png`, true],
    ["protocol-relative", "//127.0.0.1/a.png", true],
    ["http", "http://x.test/a.png", true],
    ["relative", "pics/a.png", false],
    ["data", "data:image/png;base64,AA", false],
  ])("%s address", (_name, src, remote) => {
    expect(imageSourceAttributes(src, true)).toEqual({ src });
    expect(imageSourceAttributes(src, false)).toEqual(
      remote ? { src: BLANK_IMAGE, [ORIGINAL_SRC]: src, class: BLOCKED_REMOTE_CLASS } : { src },
    );
  });

  it("in the rich editor, in every block that can hold an image, while blocked", async () => {
    watch = watchImageSources();
    const { root } = await richEditor(DOCUMENT);
    const images = Array.from(root.querySelectorAll("img")).filter((i) => !i.classList.contains("ProseMirror-separator"));
    expect(watch.seen).toEqual([]);
    const originals = images.map((i) => i.getAttribute(ORIGINAL_SRC));
    for (const where of ["heading", "plain", "reference", "callout", "table", "slashes", "footnote"]) {
      expect(originals.some((o) => o?.endsWith(`/${where}.png`))).toBe(true);
    }
    for (const img of images) {
      expect(img.getAttribute("src")).toBe(BLANK_IMAGE);
      expect(img.classList.contains(BLOCKED_REMOTE_CLASS)).toBe(true);
    }
  });

  it("and the Markdown keeps every address", async () => {
    const { adapter } = await richEditor(`![p](${REMOTE}/plain.png)\n`);
    expect(adapter.getMarkdown()).toContain(`(${REMOTE}/plain.png)`);
  });

  it("pasted HTML is parsed away from the page and drawn blocked", async () => {
    const { root, view } = await richEditor("start\n");
    watch = watchImageSources();
    view.pasteHTML(`<p>x <img src="${REMOTE}/pasted.png" alt="p"></p>`);
    expect(watch.seen).toEqual([]);
    expect(root.querySelector(`img[${ORIGINAL_SRC}="${REMOTE}/pasted.png"]`)?.getAttribute("src")).toBe(BLANK_IMAGE);
  });

  it("allowed, the address is used as it is (the watch sees it)", async () => {
    setRemoteImagesAllowed(true);
    watch = watchImageSources();
    await richEditor(`![p](${REMOTE}/plain.png)\n`);
    expect(watch.seen).toContain(`${REMOTE}/plain.png`);
  });
});

describe("diagrams while remote images are blocked", () => {
  it.each([
    ["flow form", `A@{ img: "${REMOTE}/a.png", label: "A", pos: "t" }`, `A@{ label: "A", pos: "t" }`],
    ["plain value", `A@{ img: ${REMOTE}/a.png, w: 60 }`, `A@{ w: 60 }`],
    ["quoted key", `A@{ "img": '${REMOTE}/a.png' }`, `A@{ }`],
    ["block form", `A@{\n  label: "x"\n  img: ${REMOTE}/a.png\n}`, `A@{\nlabel: "x"\n}`],
    ["escaped key", `A@{ "\\x69mg": "${REMOTE}/a.png" }`, `A@{ }`],
    ["anchor and alias", `A@{ label: &u "${REMOTE}/a.png", img: *u }`, `A@{ }`],
    ["brace inside a string", `A@{ label: "}", img: "${REMOTE}/a.png" }`, `A@{ label: "}" }`],
  ])("an image shape loses its remote picture: %s", (_name, source, expected) => {
    expect(withoutRemoteImageShapes("flowchart TD\n" + source + "\nA --> B")).toBe("flowchart TD\n" + expected + "\nA --> B");
  });

  it.each([
    ["a shape without an image", `A@{ shape: rect, label: "A" }`],
    ["an inline picture", `A@{ img: "data:image/png;base64,AA" }`],
    ["no shape data", `A[Label] --> B`],
    ["shape data without an image in another form", `A@{ label: a & b }`],
  ])("%s is left alone", (_name, source) => {
    expect(withoutRemoteImageShapes(source)).toBe(source);
  });

  it("a diagram's own style sheet and font settings are refused", () => {
    const root = document.documentElement;
    const blocked = diagramOptions(root, false).secure ?? [];
    for (const key of ["themeCSS", "fontFamily", "altFontFamily", "securityLevel"]) expect(blocked).toContain(key);
    const allowed = diagramOptions(root, true).secure ?? [];
    expect(allowed).not.toContain("themeCSS");
    expect(allowed).toContain("securityLevel");
  });
});

describe("a diagram drawn under the other setting", () => {
  it("is drawn again when the setting changes; other code blocks are not", async () => {
    const drawn: string[] = [];
    setHydrationForTests({
      renderCodePreview: async (kind, source, put) => {
        drawn.push(`${kind}:${source}`);
        put(`<i>${source}</i>`);
      },
    });
    setRemoteImagesAllowed(true);
    const { root } = await richEditor("```mermaid\ngraph A\n```\n\n```math\nx\n```\n");
    await settle();
    expect(drawn.sort()).toEqual(["math:x", "mermaid:graph A"]);
    setRemoteImagesAllowed(false);
    await settle();
    expect(drawn.filter((d) => d.startsWith("mermaid"))).toHaveLength(2);
    expect(drawn.filter((d) => d.startsWith("math"))).toHaveLength(1);
    expect(root.querySelector(".preview")?.innerHTML).toBe("<i>graph A</i>");
  });
});

describe("an image the page's policy refuses", () => {
  it.each([
    ["a remote image refused as an image", "img-src", `${REMOTE}/a.png`, true],
    ["another directive", "style-src", `${REMOTE}/a.png`, false],
    ["a local image", "img-src", "pics/a.png", false],
  ])("%s", (_name, directive, src, blocked) => {
    const stop = showRefusedImagesBlocked(document);
    const img = document.createElement("img");
    img.setAttribute("src", src);
    document.body.append(img);
    const other = document.createElement("img");
    other.setAttribute("src", `${REMOTE}/other.png`);
    document.body.append(other);
    // As the engine sends it: at the document, naming the address.
    document.dispatchEvent(Object.assign(new Event("securitypolicyviolation"), { effectiveDirective: directive, blockedURI: img.src }));
    stop();
    expect(other.getAttribute("src")).toBe(`${REMOTE}/other.png`);
    expect(img.getAttribute("src")).toBe(blocked ? BLANK_IMAGE : src);
    expect(img.classList.contains(BLOCKED_REMOTE_CLASS)).toBe(blocked);
    expect(img.getAttribute(ORIGINAL_SRC)).toBe(blocked ? src : null);
  });
});

describe("HTML the editor gives other programs", () => {
  it("carries each blocked image's own address, and serialising it fetches nothing", async () => {
    const { view } = await richEditor(`a ![p](${REMOTE}/plain.png) b ![l](pics/local.png)\n`);
    watch = watchImageSources();
    const { dom } = view.serializeForClipboard(view.state.doc.slice(0, view.state.doc.content.size));
    expect(watch.seen).toEqual([]);
    // (Its rewrite parses into a template, inert in a browser; this test DOM does not tell such documents apart.)
    const html = withOriginalImageSources(dom.innerHTML);
    expect(html).toContain(`src="${REMOTE}/plain.png"`);
    expect(html).toContain('src="pics/local.png"');
    expect(html).not.toContain(BLANK_IMAGE);
    expect(html).not.toContain(ORIGINAL_SRC);
    expect(html).not.toContain(BLOCKED_REMOTE_CLASS);
  });

  it.each([
    ["no image", "<p>x</p>"],
    ["a blank image that is not a blocked one", `<img src="${BLANK_IMAGE}">`],
  ])("%s stays as it is", (_name, html) => {
    expect(withOriginalImageSources(html)).toBe(html);
  });
});
