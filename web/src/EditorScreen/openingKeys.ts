// Keys typed into a document while its editor is still being built behind the rendered view: each shows at once
// where the user clicked, and all of them are typed into the editor, in order and at that place, once it takes
// over. A key typed before any click has no place and is left to the page (the surface refuses it in sight).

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

const SHOWN_CLASS = "opening-typed";

// One character: "a", "é", "€", an emoji; not "Shift", "ArrowLeft" or "Dead".
const isText = (key: string) => [...key].length === 1;

export class OpeningKeys {
  private runs: OpeningRun[] = [];
  private shown: HTMLElement | null = null;
  private closed = false;

  constructor(
    private readonly view: () => HTMLElement | null,
    private readonly scroller: () => HTMLElement | null,
  ) {}

  // A primary click in the rendered view starts a new run there (keys already typed keep their place).
  pointerDown(event: MouseEvent): void {
    if (this.closed || event.button !== 0) return;
    const view = this.view();
    if (!view || !(event.target instanceof Node) || !view.contains(event.target)) return;
    this.runs.push({ anchor: { x: event.clientX, y: event.clientY, scrollTop: this.scroller()?.scrollTop ?? 0 }, keys: [] });
    this.shown = null;
  }

  // Answers whether the key was taken (its default is then prevented).
  keyDown(event: KeyboardEvent): boolean {
    const run = this.runs[this.runs.length - 1];
    if (this.closed || !run || event.defaultPrevented || event.isComposing) return false;
    // AltGr gives its characters without Alt here.
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    const target = event.target;
    const view = this.view();
    const doc = view?.ownerDocument;
    if (!view || !doc || (target !== doc.body && !(target instanceof Node && view.contains(target)))) return false;
    if (event.key === "Backspace") {
      // Taking back a key typed here; a Backspace past them deletes in the editor.
      const last = run.keys[run.keys.length - 1];
      if (last && (last.kind === "text" || last.key === "Enter")) {
        run.keys.pop();
        this.unshowLast();
      } else run.keys.push({ kind: "key", key: "Backspace" });
    } else if (event.key === "Enter") {
      run.keys.push({ kind: "key", key: "Enter" });
      this.show(null);
    } else if (isText(event.key)) {
      run.keys.push({ kind: "text", text: event.key });
      this.show(event.key);
    } else return false;
    event.preventDefault();
    return true;
  }

  // The runs to type into the editor; the view stops taking keys from here on.
  take(): OpeningRun[] {
    this.closed = true;
    this.shown = null;
    return this.runs;
  }

  // The typed text drawn into the rendered view at the click, followed by a caret.
  private show(text: string | null): void {
    const view = this.view();
    const run = this.runs[this.runs.length - 1];
    if (!view || !run) return;
    if (!this.shown || !this.shown.isConnected) {
      const doc = view.ownerDocument;
      const span = doc.createElement("span");
      span.className = SHOWN_CLASS;
      const { x, y, scrollTop } = run.anchor;
      const top = y + scrollTop - (this.scroller()?.scrollTop ?? scrollTop);
      const at = (doc as Document & { caretRangeFromPoint?(x: number, y: number): Range | null }).caretRangeFromPoint?.(x, top);
      if (at && view.contains(at.startContainer)) at.insertNode(span);
      else view.appendChild(span);
      this.shown = span;
    }
    this.shown.appendChild(text === null ? view.ownerDocument.createElement("br") : view.ownerDocument.createTextNode(text));
  }

  private unshowLast(): void {
    this.shown?.lastChild?.remove();
  }
}
