// Keys typed into a document while its editor is still being built behind the rendered view: each shows at once
// where the user clicked, and all of them are typed into the editor, in order and at that place, once it takes
// over. A key typed before any click has no place and is left to the page (the surface refuses it in sight).
//
// A busy page gets mouse and key events through separate queues, so a key may arrive before the click that came
// first: keys and clicks are placed by when they were pressed (their time stamps), not by when they arrived.

import type { EarlyInput } from "../index/document/earlyInput";
import type { TypedKey } from "../rich_editor/richEditorAdapter";

// A click in the view: where it was on screen and how far the document was scrolled then.
export interface OpeningAnchor {
  x: number;
  y: number;
  scrollTop: number;
}

export interface OpeningRun {
  anchor: OpeningAnchor;
  keys: TypedKey[];
}

// A key as pressed: its value ("a", "Enter", "Backspace") and when.
interface Pressed {
  key: string;
  at: number;
}

interface Run {
  anchor: OpeningAnchor;
  pressed: Pressed[];
  shown: HTMLElement | null;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  isComposing: boolean;
}

const SHOWN_CLASS = "opening-typed";

// One character: "a", "é", "€", an emoji; not "Shift", "ArrowLeft" or "Dead".
const isText = (key: string) => [...key].length === 1;

// AltGr gives its characters without Alt here.
export const wanted = (e: KeyLike) =>
  !e.isComposing && !e.ctrlKey && !e.metaKey && !e.altKey && (e.key === "Backspace" || e.key === "Enter" || isText(e.key));

// What the keys of a run type: a Backspace takes back the key before it, one past them deletes in the editor.
export function typedKeys(pressed: { key: string }[]): TypedKey[] {
  const keys: TypedKey[] = [];
  for (const { key } of pressed) {
    const last = keys[keys.length - 1];
    if (key === "Backspace" && last && (last.kind === "text" || last.key === "Enter")) keys.pop();
    else if (key === "Backspace" || key === "Enter") keys.push({ kind: "key", key });
    else keys.push({ kind: "text", text: key });
  }
  return keys;
}

export class OpeningKeys {
  private runs: Run[] = [];
  // Keys that came before any click; a click pressed before them, arriving later, takes them.
  private unplaced: Pressed[] = [];
  private closed = false;

  // `unplaced`: told of a key that came before any click (the page refuses it in sight, unless a click pressed
  // before it arrives later).
  constructor(
    private readonly view: () => HTMLElement | null,
    private readonly scroller: () => HTMLElement | null,
    private readonly onUnplaced: () => void = () => undefined,
  ) {}

  // A primary click in the rendered view starts a new run there (keys already typed keep their place).
  pointerDown(event: MouseEvent): void {
    if (this.closed || event.button !== 0) return;
    const view = this.view();
    if (!view || !(event.target instanceof Node) || !view.contains(event.target)) return;
    this.startRun({ x: event.clientX, y: event.clientY }, event.timeStamp);
  }

  // Answers whether the key was taken (its default is then prevented).
  keyDown(event: KeyboardEvent): boolean {
    if (this.closed || event.defaultPrevented || !wanted(event)) return false;
    const target = event.target;
    const view = this.view();
    const doc = view?.ownerDocument;
    if (!view || !doc || (target !== doc.body && !(target instanceof Node && view.contains(target)))) return false;
    const run = this.runs[this.runs.length - 1];
    if (!run) {
      this.unplaced.push({ key: event.key, at: event.timeStamp });
      this.onUnplaced();
      return false;
    }
    run.pressed.push({ key: event.key, at: event.timeStamp });
    this.draw(run);
    event.preventDefault();
    return true;
  }

  // A click that came while the window was still blank, if the view is now where it was, and the keys after it.
  adopt(early: EarlyInput): void {
    const view = this.view();
    if (this.closed || !view || !early.pointer) return;
    const { x, y, at } = early.pointer;
    const hit = view.ownerDocument.elementFromPoint(x, y);
    if (!hit || !view.contains(hit)) return;
    this.unplaced.push(...early.keys.filter(wanted).map((k) => ({ key: k.key, at: k.at })));
    this.startRun({ x, y }, at);
  }

  // The runs to type into the editor; the view stops taking keys from here on.
  take(): OpeningRun[] {
    this.closed = true;
    this.unplaced = [];
    return this.runs.map((run) => ({ anchor: run.anchor, keys: typedKeys(run.pressed) }));
  }

  private startRun(point: { x: number; y: number }, at: number): void {
    // Keys pressed after the click that arrived before it move to it.
    const previous = this.runs[this.runs.length - 1];
    const from = previous ? previous.pressed : this.unplaced;
    const later = from.filter((p) => p.at > at);
    if (previous && later.length > 0) {
      previous.pressed = previous.pressed.filter((p) => p.at <= at);
      this.draw(previous);
    }
    this.unplaced = [];
    const run: Run = { anchor: { ...point, scrollTop: this.scroller()?.scrollTop ?? 0 }, pressed: later, shown: null };
    this.runs.push(run);
    if (later.length > 0) this.draw(run);
  }

  // The typed text drawn into the rendered view at the click, followed by a caret.
  private draw(run: Run): void {
    const view = this.view();
    if (!view) return;
    const doc = view.ownerDocument;
    if (!run.shown || !run.shown.isConnected) {
      const span = doc.createElement("span");
      span.className = SHOWN_CLASS;
      const { x, y, scrollTop } = run.anchor;
      const top = y + scrollTop - (this.scroller()?.scrollTop ?? scrollTop);
      const at = (doc as Document & { caretRangeFromPoint?(x: number, y: number): Range | null }).caretRangeFromPoint?.(x, top);
      if (at && view.contains(at.startContainer)) at.insertNode(span);
      else view.appendChild(span);
      run.shown = span;
    }
    const nodes = typedKeys(run.pressed).flatMap((k): Node[] =>
      k.kind === "text" ? [doc.createTextNode(k.text)] : k.key === "Enter" ? [doc.createElement("br")] : [],
    );
    run.shown.replaceChildren(...nodes);
  }
}
