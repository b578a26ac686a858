// Keys that were typed before the editor could take them (it did not exist yet, or the page was busy and they came
// out of order with the clicks), typed into it now as the keyboard would have, at the caret or at a place kept
// from earlier.
import { Plugin, PluginKey, Selection, TextSelection, type EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";

export type TypedKey = { kind: "text"; text: string } | { kind: "key"; key: "Enter" | "Backspace" };

// A place in the document kept through later edits: where the caret was when a click moved it away. Text typed
// later at the very place (at the caret) stays after it; text typed at a place kept earlier, before it: places are
// kept in the order of the clicks, and what is typed at one of them came before every later one.
export interface CaretMark {
  readonly id: number;
}

interface Marks {
  at: ReadonlyMap<number, number>;
  // While keys are typed at a kept place: the places kept after it (higher ids) move on past them.
  typingAt: number | null;
}
interface MarksChange {
  set?: [number, number][];
  drop?: number[];
  typingAt?: number | null;
}

const marksKey = new PluginKey<Marks>("tolv-caret-marks");
let nextMark = 0;

export function caretMarksPlugin(): Plugin<Marks> {
  return new Plugin<Marks>({
    key: marksKey,
    state: {
      init: () => ({ at: new Map(), typingAt: null }),
      apply: (tr, marks) => {
        const change = tr.getMeta(marksKey) as MarksChange | undefined;
        if (!tr.docChanged && !change) return marks;
        const at = new Map<number, number>();
        const { typingAt } = marks;
        for (const [id, pos] of marks.at) {
          at.set(id, tr.docChanged ? tr.mapping.map(pos, typingAt !== null && id > typingAt ? 1 : -1) : pos);
        }
        for (const [id, pos] of change?.set ?? []) at.set(id, pos);
        for (const id of change?.drop ?? []) at.delete(id);
        return { at, typingAt: change && "typingAt" in change ? (change.typingAt ?? null) : typingAt };
      },
    },
  });
}

const keptAt = (state: EditorState, mark: CaretMark): number | null => marksKey.getState(state)?.at.get(mark.id) ?? null;

// The caret as it is now (its head).
export function markCaret(view: EditorView): CaretMark {
  const mark = { id: ++nextMark };
  view.dispatch(view.state.tr.setMeta(marksKey, { set: [[mark.id, view.state.selection.head]] } satisfies MarksChange));
  return mark;
}

export function forgetCaretMarks(view: EditorView, marks: CaretMark[]): void {
  if (marks.length === 0) return;
  view.dispatch(view.state.tr.setMeta(marksKey, { drop: marks.map((m) => m.id) } satisfies MarksChange));
}

// The caret where a click at the point would put it; false when the point is outside the document.
export function placeCaretAt(view: EditorView, x: number, y: number): boolean {
  const found = view.posAtCoords({ left: x, top: y });
  if (!found) return false;
  view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(found.pos))));
  return true;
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

// Keys typed where the caret is, as the keyboard would have; the editor takes the focus.
export function typeKeys(view: EditorView, keys: TypedKey[]): boolean {
  for (const key of keys) pressKey(view, key);
  view.focus();
  return true;
}

// Keys typed at a kept place, which moves on past them; the caret and the focus stay where they are (the caret
// moved by what was typed before it, as later places are). False when the place is no longer kept.
export function typeKeysAt(view: EditorView, mark: CaretMark, keys: TypedKey[]): boolean {
  const pos = keptAt(view.state, mark);
  if (pos === null) return false;
  const live = view.state.selection;
  // The caret's ends, kept as the newest places.
  const anchor = ++nextMark;
  const head = ++nextMark;
  const start: MarksChange = { set: [[anchor, live.anchor], [head, live.head]], typingAt: mark.id };
  const tr = view.state.tr.setMeta(marksKey, start);
  view.dispatch(tr.setSelection(Selection.near(tr.doc.resolve(pos))));
  for (const key of keys) pressKey(view, key);
  const state = view.state;
  const kept = marksKey.getState(state)!.at;
  const a = kept.get(anchor) ?? live.anchor;
  const h = kept.get(head) ?? live.head;
  const back =
    a === h ? Selection.near(state.doc.resolve(h)) : TextSelection.between(state.doc.resolve(a), state.doc.resolve(h));
  const end: MarksChange = { set: [[mark.id, state.selection.head]], drop: [anchor, head], typingAt: null };
  view.dispatch(state.tr.setMeta(marksKey, end).setSelection(back));
  return true;
}
