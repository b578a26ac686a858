// Test-only: what the real-engine flows compare after each step, the window's record and the texts its editors
// hold. Loaded only when the test build's start-up script asked for it (see DocumentWindow); never part of a
// window's use.
import { TextSelection } from "@milkdown/kit/prose/state";
import { editorMarkdownOf, editorViewOf } from "../rich_editor/viewRegistry";
import { sourceEditorOf } from "../source_editor/scrollToLine";
import type { WindowCore } from "../index/document/windowCore";

const RICH_ROOT = ".rich-editor-live-surface.is-ready .rich-editor-root";
const PANEL = "aside.source-panel textarea";

// Selects `text` in the live rich editor (the whole of it, or the caret just after it) and gives it the focus.
function selectRich(text: string, caretAfter: boolean): boolean {
  const root = document.querySelector(RICH_ROOT);
  const view = root ? editorViewOf(root) : undefined;
  if (!view) return false;
  let found = -1;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    const at = node.text!.indexOf(text);
    if (at >= 0) found = pos + at;
    return false;
  });
  if (found < 0) return false;
  const end = found + text.length;
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, caretAfter ? end : found, end)));
  return true;
}

// The same in the source panel, on its whole text.
function selectPanel(text: string, caretAfter: boolean): boolean {
  const editor = sourceEditorOf(document.querySelector(PANEL));
  const at = editor ? editor.text.indexOf(text) : -1;
  if (!editor || at < 0) return false;
  editor.textarea.focus();
  editor.select(caretAfter ? at + text.length : at, at + text.length);
  return true;
}

export function install(core: WindowCore): void {
  const h = core.holders;
  Object.defineProperty(window, "__tolvWindowE2e", {
    value: Object.freeze({
      record: () => {
        const doc = h.currentDocument;
        return doc && {
          id: doc.id, path: doc.path, source: doc.source, dirty: doc.dirty, revision: doc.revision ?? 0,
          saved_revision: doc.saved_revision ?? 0, line_ending: doc.line_ending,
          editor_validation_error: doc.editor_validation_error ?? null, draft: h.sourcePanelDraft?.source ?? null,
        };
      },
      // The Markdown the live rich editor would write now (its front matter is the record's).
      // Null while the live editor is not yet the one built for the record's document (after a Save As it is
      // built again).
      rich: () => {
        const doc = h.currentDocument;
        const surface = document.querySelector(".rich-editor-live-surface.is-ready");
        const root = surface?.querySelector(".rich-editor-root");
        if (!doc || !root || (surface as HTMLElement).dataset.readyFor !== doc.id + "\u0000" + (doc.path ?? "")) return null;
        return editorMarkdownOf(root) ?? null;
      },
      // The whole text of the source panel's editor (its text area may hold only the lines around the caret).
      panel: () => sourceEditorOf(document.querySelector(PANEL))?.text ?? null,
      select: (where: "rich" | "panel", text: string) => (where === "rich" ? selectRich : selectPanel)(text, false),
      caretAfter: (where: "rich" | "panel", text: string) => (where === "rich" ? selectRich : selectPanel)(text, true),
    }),
    configurable: true,
  });
}
