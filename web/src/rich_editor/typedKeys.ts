// Keys that were typed before the editor existed, typed into it now as the keyboard would have.
import { Selection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";

export type TypedKey = { kind: "text"; text: string } | { kind: "key"; key: "Enter" | "Backspace" };

// A run of keys typed at a point of the screen, in the editor's current coordinates.
export interface TypedRun {
  x: number;
  y: number;
  keys: TypedKey[];
}

// The key goes to the editor's key handling first, as a pressed key would; what that leaves is the browser's own
// part: the character typed (through the text-input handlers, so input rules apply) or the one before deleted.
function pressKey(view: EditorView, key: TypedKey): void {
  const name = key.kind === "text" ? key.text : key.key;
  const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
  view.dom.dispatchEvent(event);
  if (event.defaultPrevented) return;
  const sel = view.state.selection;
  if (key.kind === "text") {
    const { from, to } = sel;
    const deflt = () => view.state.tr.insertText(key.text, from, to);
    if (!view.someProp("handleTextInput", (f) => f(view, from, to, key.text, deflt))) view.dispatch(deflt().scrollIntoView());
    return;
  }
  if (key.key !== "Backspace") return;
  if (!sel.empty) {
    view.dispatch(view.state.tr.deleteSelection().scrollIntoView());
    return;
  }
  const $at = sel.$from;
  if ($at.parentOffset === 0) return;
  const before = $at.parent.textBetween(0, $at.parentOffset, undefined, "\ufffc");
  const last = [...before].pop() ?? "";
  view.dispatch(view.state.tr.delete(sel.from - last.length, sel.from).scrollIntoView());
}

// Keys typed where the caret is, as the keyboard would have.
export function typeKeys(view: EditorView, keys: TypedKey[]): boolean {
  for (const key of keys) pressKey(view, key);
  view.focus();
  return true;
}

// Each run at the place its point lands on, all places found before any is typed; typed from the last place in
// the document to the first, so that typing at one place moves none of the places still to come. Runs at one
// place are typed in the order they were typed. The caret ends after the run typed last.
export function typeRunsAt(view: EditorView, runs: TypedRun[]): boolean {
  const placed = runs
    .map((run, order) => ({ run, order, pos: view.posAtCoords({ left: run.x, top: run.y })?.pos ?? null }))
    .filter((p): p is { run: TypedRun; order: number; pos: number } => p.pos !== null);
  if (placed.length === 0) return false;
  const newest = Math.max(...placed.map((p) => p.order));
  placed.sort((a, b) => b.pos - a.pos || a.order - b.order);
  // Counted from the document's end: what is typed before it, at places earlier in the document, leaves that be.
  let caretFromEnd = 0;
  for (let i = 0; i < placed.length; ) {
    const pos = placed[i].pos;
    view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(pos))));
    let holdsNewest = false;
    for (; i < placed.length && placed[i].pos === pos; i++) {
      holdsNewest ||= placed[i].order === newest;
      for (const key of placed[i].run.keys) pressKey(view, key);
    }
    if (holdsNewest) caretFromEnd = view.state.doc.content.size - view.state.selection.head;
  }
  const doc = view.state.doc;
  view.dispatch(view.state.tr.setSelection(Selection.near(doc.resolve(Math.max(0, doc.content.size - caretFromEnd)))).scrollIntoView());
  view.focus();
  return true;
}
