// Wraps mermaid and math code blocks with a preview panel and renders them near the viewport.
import { hydrateLazily, type Hydration, type LazyItem } from "../../index/math";
import { codePreviewKey, codePreviewKind, renderCodePreview, type CodePreviewKind, type PreviewResult } from "./codePreview";

const WRAPPER = "document-code-preview-block";

interface PreviewItem extends LazyItem {
  kind: CodePreviewKind;
  source: string;
  preview: HTMLElement;
  pre: Element;
}

function languageOf(code: Element): string | null {
  const cls = Array.from(code.classList).find((c) => c.startsWith("language-"));
  return cls ? cls.slice("language-".length) : null;
}

function wrap(pre: Element, kind: CodePreviewKind): { wrapper: HTMLElement; preview: HTMLElement } {
  const doc = pre.ownerDocument;
  const wrapper = doc.createElement("div");
  wrapper.className = `${WRAPPER} tolv-lightweight-code-block`;
  wrapper.setAttribute("data-preview-kind", kind);
  const panel = doc.createElement("div");
  panel.className = "preview-panel";
  const preview = doc.createElement("div");
  preview.className = "preview";
  panel.appendChild(preview);
  pre.parentNode?.insertBefore(wrapper, pre);
  wrapper.appendChild(pre);
  wrapper.appendChild(panel);
  return { wrapper, preview };
}

function currentKey(item: PreviewItem): string | null {
  const code = item.pre.querySelector(":scope > code");
  if (!code || item.pre.parentElement !== item.element) return null;
  const kind = codePreviewKind(languageOf(code));
  return kind ? codePreviewKey(kind, (code.textContent ?? "").trim()) : null;
}

function putInto(preview: HTMLElement, result: PreviewResult) {
  preview.replaceChildren();
  if (typeof result === "string") preview.innerHTML = result;
  else if (result) preview.appendChild(result);
}

export function hydrateCodePreviews(root: Element): Hydration {
  const items: PreviewItem[] = [];
  for (const code of Array.from(root.querySelectorAll("pre > code"))) {
    const pre = code.parentElement!;
    if (pre.closest(`.${WRAPPER}`)) continue;
    const kind = codePreviewKind(languageOf(code));
    const source = (code.textContent ?? "").trim();
    if (!kind || source === "") continue;
    const { wrapper, preview } = wrap(pre, kind);
    items.push({ element: wrapper, pre, preview, kind, source, key: codePreviewKey(kind, source), rendered: false, rendering: null });
  }
  return hydrateLazily({
    root,
    items,
    currentKey,
    render: async (item, live) => {
      await renderCodePreview(item.kind, item.source, (result) => {
        if (live()) putInto(item.preview, result);
      });
      if (live()) item.rendered = true;
    },
  });
}
