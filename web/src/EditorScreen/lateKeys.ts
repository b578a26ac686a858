// Keys that reach the editor late, after a long task held the page (the editor's own build, for one). The engine
// hands mouse events to the page one at a time, each once the page took the one before it; keys go their own way.
// A click pressed before a key can then come after it, and the key would go where the caret was, or nowhere when
// nothing had the focus yet. A late key waits a moment for such a click, and is then typed where it belongs.
import type { TypedKey } from "../rich_editor/typedKeys";
import { typedKeys, wanted } from "./openingKeys";

// Late: pressed this long before the page got it.
export const LATE_MS = 50;
// How long a late key waits for a click pressed before it.
export const HOLD_MS = 50;
// A click can be on its way only when the pointer moved this shortly before the key: keys typed with the hand on
// the keyboard are never held.
export const POINTER_RECENT_MS = 1000;

export interface LateKeyEditor {
  // The editor's editable element: its own keys are held; keys of other fields (and of fields inside it) pass.
  element(): HTMLElement | null;
  // Typed where the caret is.
  type(keys: TypedKey[]): void;
}

interface Held {
  key: string;
  at: number;
  // Pressed with nothing focused: it went nowhere, unless a click pressed before it gives it the editor.
  nowhere: boolean;
}

export class LateKeys {
  private held: Held[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private pointerAt = -Infinity;

  constructor(
    private readonly editor: LateKeyEditor,
    private readonly now: () => number = () => performance.now(),
  ) {}

  keyDown(event: KeyboardEvent): void {
    if (event.defaultPrevented) return;
    const element = this.editor.element();
    const doc = element?.ownerDocument;
    const target = event.target;
    const nowhere = target === doc?.body;
    const inEditor = element !== null && target === element;
    if (!element || (!nowhere && !inEditor) || !wanted(event)) {
      // Another field's key, or one the editor's own handling takes (a shortcut): the held keys go first.
      this.release();
      return;
    }
    const late = this.now() - event.timeStamp >= LATE_MS;
    if (this.held.length === 0 && (!late || event.timeStamp - this.pointerAt > POINTER_RECENT_MS)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    this.held.push({ key: event.key, at: event.timeStamp, nowhere });
    // The wait runs from the first held key (or the click): more keys do not draw it out.
    if (this.timer === undefined) this.wait(HOLD_MS);
  }

  pointerMove(event: MouseEvent): void {
    this.pointerAt = Math.max(this.pointerAt, event.timeStamp);
  }

  // A click pressed after some of the held keys: those are typed where they were going first; the ones pressed
  // after it go where the click puts the caret, once the editor has taken the click.
  pointerDown(event: MouseEvent): void {
    this.pointerMove(event);
    if (this.held.length === 0) return;
    const element = this.editor.element();
    const inEditor = event.target instanceof Node && element !== null && element.contains(event.target);
    if (event.button !== 0 || !inEditor) {
      this.release();
      return;
    }
    const before = this.held.filter((k) => k.at < event.timeStamp);
    this.held = this.held.filter((k) => k.at >= event.timeStamp).map((k) => ({ ...k, nowhere: false }));
    this.type(before);
    this.wait(0);
  }

  // Everything held, typed now.
  release(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const held = this.held;
    this.held = [];
    this.type(held);
  }

  dispose(): void {
    this.release();
  }

  private type(keys: Held[]): void {
    const typed = typedKeys(keys.filter((k) => !k.nowhere));
    if (typed.length > 0) this.editor.type(typed);
  }

  private wait(ms: number): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.release(), ms);
  }
}
