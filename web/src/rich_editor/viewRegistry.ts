// The editor view drawn in a host element, for tests and the test build's page hook; the surface never needs it.
import type { EditorView } from "@milkdown/kit/prose/view";

const views = new WeakMap<Element, EditorView>();

export function registerEditorView(root: Element, view: EditorView | null): void {
  if (view) views.set(root, view);
  else views.delete(root);
}

export function editorViewOf(root: Element): EditorView | undefined {
  return views.get(root);
}
