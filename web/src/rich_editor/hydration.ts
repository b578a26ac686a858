// The typesetting and preview calls the editor's math and code-block views use, in one place so that tests can
// stand in for them (a typesetter that fails to load, a preview that takes its time).
export interface Hydration {
  renderMathToString(source: string, display: boolean): Promise<string> | string;
  applyRenderedMath(element: HTMLElement, html: string, display: boolean): void;
  codePreviewKind(language: string): "math" | "mermaid" | null;
  codePreviewKey(kind: string, source: string): string;
  renderCodePreview(kind: "math" | "mermaid", source: string, put: (result: string | Element | null) => void): Promise<void>;
}

const mathModule = () => import("../index/math");
const previewModule = () => import("../EditorScreen/previews");

const defaults: Hydration = {
  renderMathToString: async (source, display) => (await mathModule()).renderMathToString(source, display),
  applyRenderedMath: (element, html, display) => {
    element.classList.add("tolv-math-rendered");
    element.classList.toggle("tolv-math-display", display);
    element.setAttribute("data-math-display", display ? "true" : "false");
    element.innerHTML = html;
  },
  codePreviewKind: (language) => {
    const l = language.trim().toLowerCase();
    return l === "math" ? "math" : l === "mermaid" ? "mermaid" : null;
  },
  codePreviewKey: (kind, source) => kind + "\u0000" + source,
  renderCodePreview: async (kind, source, put) => (await previewModule()).renderCodePreview(kind, source, put),
};

export const hydration: Hydration = { ...defaults };

export function setHydrationForTests(overrides: Partial<Hydration> | null): void {
  Object.assign(hydration, defaults, overrides ?? {});
}
