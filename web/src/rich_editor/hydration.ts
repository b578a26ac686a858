// The typesetting and preview calls the editor's math and code-block views use, in one place so that tests can
// stand in for them (a typesetter that fails to load, a preview that takes its time).
import { applyRenderedMath, renderMathToString } from "../index/math/typesetter";
import { codePreviewKey, codePreviewKind, renderCodePreview, type CodePreviewKind, type PreviewResult } from "../EditorScreen/previews/codePreview";

export interface Hydration {
  renderMathToString(source: string, display: boolean): Promise<string>;
  applyRenderedMath(element: Element, html: string, display: boolean): void;
  codePreviewKind(language: string): CodePreviewKind | null;
  codePreviewKey(kind: CodePreviewKind, source: string): string;
  renderCodePreview(kind: CodePreviewKind, source: string, put: (result: PreviewResult) => void): Promise<void>;
}

const defaults: Hydration = { renderMathToString, applyRenderedMath, codePreviewKind, codePreviewKey, renderCodePreview };

export const hydration: Hydration = { ...defaults };

export function setHydrationForTests(overrides: Partial<Hydration> | null): void {
  Object.assign(hydration, defaults, overrides ?? {});
}
