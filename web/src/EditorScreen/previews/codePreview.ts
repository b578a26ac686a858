// Previews of fenced blocks: diagrams for mermaid, typeset display math for math.
import { message } from "../../index/messages/catalogue";
import { applyRenderedMath, renderMathToString } from "../../index/math";
import { renderMermaidHtml } from "./mermaidRenderer";

export type CodePreviewKind = "mermaid" | "math";
export type PreviewResult = string | Element | null;

export function codePreviewKind(language: string | null | undefined): CodePreviewKind | null {
  const lang = (language ?? "").trim().toLowerCase();
  return lang === "math" || lang === "mermaid" ? lang : null;
}

export function codePreviewKey(kind: CodePreviewKind, source: string): string {
  return `${kind}\u0000${source}`;
}

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export async function renderCodePreview(kind: CodePreviewKind, source: string, put: (result: PreviewResult) => void): Promise<void> {
  try {
    if (kind === "mermaid") {
      put(`<div class="mermaid-rendered mermaid-loading">${escapeHtml(message("mermaidLoading"))}</div>`);
      try {
        const svg = await renderMermaidHtml(source);
        put(`<div class="mermaid-rendered">${svg}</div>`);
      } catch {
        put(
          `<div class="mermaid-error"><strong>${escapeHtml(message("mermaidError"))}</strong>` +
            `<details><summary>${escapeHtml(message("sourceView"))}</summary><pre>${escapeHtml(source)}</pre></details></div>`,
        );
      }
      return;
    }
    try {
      const html = await renderMathToString(source, true);
      const span = document.createElement("span");
      applyRenderedMath(span, html, true);
      put(span);
    } catch {
      put(`<div class="tolv-math-error"><strong>${escapeHtml(source)}</strong></div>`);
    }
  } catch {
    // A failing `put` must not turn into a rejected rendering.
  }
}
