// The editor view drawn in a host element, and the Markdown it would write, for tests and the test build's page
// hook; the surface never needs them.
import type { EditorView } from "@milkdown/kit/prose/view";

const views = new WeakMap<Element, { view: EditorView; markdown?: () => string }>();

export function registerEditorView(root: Element, view: EditorView | null, markdown?: () => string): void {
  if (view) views.set(root, { view, markdown });
  else views.delete(root);
}

export function editorViewOf(root: Element): EditorView | undefined {
  return views.get(root)?.view;
}

export function editorMarkdownOf(root: Element): string | undefined {
  return views.get(root)?.markdown?.();
}
