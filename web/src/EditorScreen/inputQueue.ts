// Clicks and keys in the order they were pressed, from the page's start until the editor has taken every one of
// them. While the document shows as rendered HTML (its editor still building), the keys typed after a click in it
// show there; when the editor takes over they are typed into it at their clicks, one click after another.
//
// A busy page (the editor's own build, a long task) gets mouse events and keys through separate queues of the
// engine, each in order but not in order with the other: a key can come before the click pressed ahead of it, or
// after the next click. So each key goes to the click pressed last before it, by the events' time stamps:
// - a key that came after a later click is typed where the caret was when that click came (a kept place);
// - a key that may still have a click ahead of it on its way waits until the mouse queue has caught up: a mouse
//   event pressed after it has come, or a frame went by and then an answer from the host, with no mouse event
//   meanwhile. (The engine hands the page the next mouse event once the page has taken the one before, which for a
//   move of the pointer counts as taken at the end of the next frame; the host's answer travels the same way
//   behind it: when none comes, none pressed before the key is left.)
// The same question is asked after every mouse event: a key that comes in time once it has been answered, with no
// mouse event since (the mouse queue empty, nothing of it on its way), goes to the editor at once, since a click
// pressed before it is sent ahead of it, or behind a mouse event that comes first and makes the key wait.
// A Backspace thus takes back the key before it at the same place, however late the page takes either.
import type { EarlyInput } from "../index/document/earlyInput";
import type { CaretMark, TypedKey } from "../rich_editor/typedKeys";
import { showKeys, type ViewPoint } from "./shownKeys";

// A key that reached the page this long after it was pressed came while the page or the machine was busy: it waits
// for the mouse queue, answered or not.
export const LATE_MS = 50;
// An answer from the host that does not come within this (the host hangs) is not waited for any longer.
export const ROUND_TRIP_GIVE_UP_MS = 2000;
// Clicks remembered for keys that may still come for them.
const MOST_CLICKS = 64;

// The rendered view that shows the document while its editor builds.
export interface QueueView {
  element(): HTMLElement | null;
  scroller(): HTMLElement | null;
}

// The live editor.
export interface QueueEditor {
  // Its editable element: its own keys are taken; keys of other fields (and of fields inside it) are not.
  element(): HTMLElement | null;
  hasFocus(): boolean;
  // The caret where a click at the point (window coordinates, now) puts it; false outside the document.
  placeAt(x: number, y: number): boolean;
  // At the caret (the editor takes the focus), or at a kept place (the caret stays where it is).
  type(keys: TypedKey[], at?: CaretMark): void;
  mark(): CaretMark | null;
  forget(marks: CaretMark[]): void;
  focus(): void;
}

export interface QueueDeps {
  view: QueueView;
  editor: QueueEditor;
  // A call the host answers at once.
  roundTrip: () => Promise<unknown>;
  // Once the next frame has been drawn (by default an animation frame, then a task after it).
  afterFrame?: () => Promise<void>;
  // The editor takes the focus when it is there (keys before any click are its).
  startFocused: boolean;
  // A key in the rendered view that has no place there (no click before it in the document).
  onUnplaced?: () => void;
  now?: () => number;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  isComposing: boolean;
}

// One character: "a", "é", "€", an emoji; not "Shift", "ArrowLeft" or "Dead".
const isText = (key: string) => [...key].length === 1;

// The keys that type: AltGr gives its characters without Alt here.
export const wanted = (e: KeyLike) =>
  !e.isComposing && !e.ctrlKey && !e.metaKey && !e.altKey && (e.key === "Backspace" || e.key === "Enter" || isText(e.key));

// What a run of keys types: a Backspace takes back the key before it, one past them deletes in the editor.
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

// Where the keys after a click go.
type Place =
  | { kind: "point"; point: ViewPoint } // a click in the rendered view, found in the editor when it takes over
  | { kind: "start" } // the editor's start, which the window focuses
  | { kind: "caret" } // the live editor's caret (the newest click)
  | { kind: "mark"; mark: CaretMark } // where the caret was when the next click came
  | { kind: "none" }; // no click yet, or one outside the document

interface Click {
  at: number;
  place: Place;
  // A live click outside the editor (or none, or one the view had no place for): its keys go to the editor only
  // if it has the focus.
  outside: boolean;
  shown: HTMLElement | null;
}

interface Key {
  key: string;
  at: number;
  // No click pressed before it can still come.
  clear: boolean;
}

type Mode = "off" | "view" | "live";

// The time before any click: keys go nowhere, or to the editor's start (which the window focuses), or, once an
// editor has been live, to its caret when it has the focus.
const startClick = (place: "none" | "start" | "caret"): Click => ({
  at: -Infinity,
  place: { kind: place },
  outside: place === "caret",
  shown: null,
});

export class InputQueue {
  // The first stands for the time before any click.
  private clicks: Click[];
  // Taken, not yet typed, in the order they were pressed (the order they came in).
  private keys: Key[] = [];
  private mode: Mode = "off";
  private mouseAt = -Infinity;
  private mouseCount = 0;
  // The mouse events counted when the host last answered with none on the way: the mouse queue is empty while
  // no other has come.
  private emptyAt = -1;
  private asking = false;
  private soon: ReturnType<typeof setTimeout> | undefined;
  private unlisten: (() => void) | null = null;
  private adopted = false;
  private readonly now: () => number;

  constructor(private readonly deps: QueueDeps) {
    this.clicks = [startClick(deps.startFocused ? "start" : "none")];
    this.now = deps.now ?? (() => performance.now());
  }

  // The rendered view takes the keys (the editor is building).
  viewing(early?: EarlyInput): void {
    if (this.mode === "live") this.reset();
    this.adopt(early);
    this.setMode("view");
    this.redraw();
  }

  // The editor is live: what was kept is typed into it, at its clicks; from here on it takes keys itself, unless
  // one may have come out of order.
  live(early?: EarlyInput): void {
    if (this.mode === "live") return;
    this.adopt(early);
    this.setMode("live");
    this.takeOver();
    void this.askHost();
  }

  // Neither takes keys (read-only, preview, gone): what is held goes to the editor now, places are forgotten.
  off(): void {
    if (this.mode === "live") this.reset();
    this.setMode("off");
  }

  dispose(): void {
    this.off();
  }

  // --- events --------------------------------------------------------------------------------------------------

  pointerDown(event: MouseEvent): void {
    if (!event.isTrusted) return;
    this.mouseSeen(event.timeStamp);
    if (this.mode === "view") {
      const view = this.deps.view.element();
      const inView = event.button === 0 && view !== null && event.target instanceof Node && view.contains(event.target);
      const point = { x: event.clientX, y: event.clientY, scrollTop: this.deps.view.scroller()?.scrollTop ?? 0 };
      this.addClick(event.timeStamp, inView ? { kind: "point", point } : { kind: "none" }, false);
      this.redraw();
      return;
    }
    if (this.mode !== "live") return;
    // Keys pressed before it go where the caret is, before the click moves it.
    this.typeHeld((k) => k.at < event.timeStamp);
    this.freeze(this.clicks[this.clicks.length - 1]);
    const element = this.deps.editor.element();
    const inEditor = element !== null && event.target instanceof Node && element.contains(event.target);
    this.addClick(event.timeStamp, { kind: "caret" }, !inEditor);
    // The keys after it once the click has put the caret (its default is done by then).
    this.settleSoon();
  }

  // Any other mouse event: the mouse queue has come this far.
  pointerSeen(event: MouseEvent): void {
    if (!event.isTrusted) return;
    this.mouseSeen(event.timeStamp);
    if (this.mode === "live" && this.keys.length > 0) this.settleSoon();
  }

  keyDown(event: KeyboardEvent): void {
    if (!event.isTrusted || event.defaultPrevented) return;
    if (this.mode === "view") this.viewKey(event);
    else if (this.mode === "live") this.liveKey(event);
  }

  // --- the rendered view ---------------------------------------------------------------------------------------

  private viewKey(event: KeyboardEvent): void {
    if (!wanted(event)) return;
    const view = this.deps.view.element();
    const target = event.target;
    if (!view || (target !== view.ownerDocument.body && !(target instanceof Node && view.contains(target)))) return;
    this.addKey(event.key, event.timeStamp);
    if (placed(this.clicks[this.clickAt(event.timeStamp)].place)) event.preventDefault();
    // A click pressed before it may still come and give it a place.
    else this.deps.onUnplaced?.();
    this.redraw();
  }

  private redraw(): void {
    const view = this.deps.view.element();
    if (this.mode !== "view" || !view) return;
    this.clicks.forEach((click, i) => {
      const { place } = click;
      if (place.kind !== "point" && place.kind !== "start") return;
      const keys = this.keysOf(i);
      if (keys.length === 0 && !click.shown) return;
      click.shown = showKeys(view, this.deps.view.scroller(), place.kind === "start" ? "start" : place.point, typedKeys(keys), click.shown);
    });
  }

  // A click and keys from before the view was there: a click in the window counts where the view now is.
  private adopt(early: EarlyInput | undefined): void {
    if (this.adopted || !early) return;
    this.adopted = true;
    const view = this.deps.view.element();
    for (const c of early.clicks) {
      const hit = c.button === 0 && view ? view.ownerDocument.elementFromPoint(c.x, c.y) : null;
      const inView = hit !== null && view !== null && view.contains(hit);
      this.addClick(c.at, inView ? { kind: "point", point: { x: c.x, y: c.y, scrollTop: 0 } } : { kind: "none" }, false);
    }
    for (const k of early.keys) if (wanted(k)) this.addKey(k.key, k.at);
    this.mouseAt = Math.max(this.mouseAt, early.mouseAt);
  }

  // --- the editor ----------------------------------------------------------------------------------------------

  private takeOver(): void {
    const { editor } = this.deps;
    const scroller = this.deps.view.scroller();
    const newest = this.clicks.length - 1;
    const kept: Key[] = [];
    this.clicks.forEach((click, i) => {
      const { place } = click;
      if (place.kind === "point") {
        const { x, y, scrollTop } = place.point;
        const found = editor.placeAt(x, y + scrollTop - (scroller?.scrollTop ?? scrollTop));
        click.place = found ? { kind: "caret" } : { kind: "none" };
      } else if (place.kind === "start") click.place = { kind: "caret" };
      click.shown = null;
      // Keys pressed after the newest mouse event may still have a click ahead of them.
      const keys = this.keysOf(i);
      const now = i === newest ? keys.filter((k) => k.at < this.mouseAt) : keys;
      kept.push(...keys.slice(now.length));
      this.typeAt(click, typedKeys(now));
      // No place in the view (its keys were refused there): from here on the editor's, when it has the focus.
      if (click.place.kind === "none") {
        click.place = { kind: "caret" };
        click.outside = true;
      }
      if (i < newest) this.freeze(click);
    });
    this.keys = kept;
    const last = this.clicks[newest];
    if (last.place.kind === "caret" && !last.outside) editor.focus();
    this.settle();
  }

  private liveKey(event: KeyboardEvent): void {
    const element = this.deps.editor.element();
    const target = event.target;
    const ours = wanted(event) && element !== null && (target === element || target === element.ownerDocument.body);
    if (!ours) {
      // Another field's key, or one the editor's own handling takes (a shortcut): the held keys go first.
      this.release();
      return;
    }
    const at = event.timeStamp;
    const i = this.clickAt(at);
    const newest = this.clicks.length - 1;
    if (i < newest) {
      // A click pressed after it came first: typed where the caret was then.
      this.release();
      take(event);
      this.typeAt(this.clicks[i], typedKeys([{ key: event.key }]));
      this.drop(i);
      return;
    }
    // Keys come in the order pressed: none to come belongs to an earlier click.
    this.drop(i);
    if (this.keys.length === 0 && !this.suspect(event)) return;
    take(event);
    this.addKey(event.key, at);
    this.settle();
  }

  // A click may be on its way behind the key.
  private suspect(event: KeyboardEvent): boolean {
    if (this.mouseAt > event.timeStamp) return false;
    return this.now() - event.timeStamp >= LATE_MS || this.emptyAt !== this.mouseCount;
  }

  // Types the held keys whose place is known, and asks the host for the rest.
  private settle(): void {
    if (this.mode !== "live") return;
    this.typeHeld((k) => k.clear || k.at < this.mouseAt);
    if (this.keys.length > 0) void this.askHost();
  }

  private settleSoon(): void {
    if (this.soon !== undefined || this.keys.length === 0) return;
    this.soon = setTimeout(() => {
      this.soon = undefined;
      this.settle();
    }, 0);
  }

  // A frame, then a round trip to the host: when no mouse event came meanwhile, the mouse queue is empty and the
  // keys held before them have no click left. Asked again while mouse events come or keys wait.
  private async askHost(): Promise<void> {
    if (this.asking || this.mode !== "live") return;
    this.asking = true;
    const count = this.mouseCount;
    const waiting = this.keys.slice();
    let giveUp: ReturnType<typeof setTimeout> | undefined;
    const trip = async () => {
      await (this.deps.afterFrame ?? afterFrame)();
      await this.deps.roundTrip().catch(() => undefined);
    };
    try {
      await Promise.race([trip(), new Promise((done) => (giveUp = setTimeout(done, ROUND_TRIP_GIVE_UP_MS)))]);
    } finally {
      clearTimeout(giveUp);
      this.asking = false;
    }
    if (this.mode !== "live") return;
    if (this.mouseCount === count) {
      this.emptyAt = count;
      for (const k of waiting) k.clear = true;
    }
    this.settle();
    if (this.emptyAt !== this.mouseCount) void this.askHost();
  }

  // The held keys from the first while `ready` holds, at the newest click (all held keys are after it).
  private typeHeld(ready: (k: Key) => boolean): void {
    let n = 0;
    while (n < this.keys.length && ready(this.keys[n])) n++;
    if (n === 0) return;
    const keys = this.keys.splice(0, n);
    this.typeAt(this.clicks[this.clicks.length - 1], typedKeys(keys));
  }

  // Everything held, typed now.
  private release(): void {
    clearTimeout(this.soon);
    this.soon = undefined;
    this.typeHeld(() => true);
  }

  private typeAt(click: Click, keys: TypedKey[]): void {
    if (keys.length === 0) return;
    const { editor } = this.deps;
    const { place } = click;
    if (place.kind === "mark") editor.type(keys, place.mark);
    else if (place.kind === "caret" && (!click.outside || editor.hasFocus())) editor.type(keys);
  }

  // A click before the next one moves the caret: its later keys go where the caret is now.
  private freeze(click: Click): void {
    if (click.place.kind !== "caret") return;
    const { editor } = this.deps;
    const mark = !click.outside || editor.hasFocus() ? editor.mark() : null;
    click.place = mark ? { kind: "mark", mark } : { kind: "none" };
  }

  // Clicks before the i-th: no key to come belongs to them.
  private drop(i: number): void {
    if (i <= 0) return;
    const marks = this.clicks.splice(0, i).flatMap((c) => (c.place.kind === "mark" ? [c.place.mark] : []));
    if (marks.length > 0) this.deps.editor.forget(marks);
  }

  // --- the record ----------------------------------------------------------------------------------------------

  private mouseSeen(at: number): void {
    this.mouseAt = Math.max(this.mouseAt, at);
    this.mouseCount++;
    void this.askHost();
  }

  private addClick(at: number, place: Place, outside: boolean): void {
    const click: Click = { at, place, outside, shown: null };
    let i = this.clicks.length;
    while (i > 1 && this.clicks[i - 1].at > at) i--;
    this.clicks.splice(i, 0, click);
    if (this.clicks.length > MOST_CLICKS) this.drop(this.clicks.length - MOST_CLICKS);
  }

  private addKey(key: string, at: number): void {
    let i = this.keys.length;
    while (i > 0 && this.keys[i - 1].at > at) i--;
    this.keys.splice(i, 0, { key, at, clear: false });
  }

  // The click pressed last before `at` (the first stands for the time before any).
  private clickAt(at: number): number {
    let i = this.clicks.length - 1;
    while (i > 0 && this.clicks[i].at > at) i--;
    return i;
  }

  private keysOf(i: number): Key[] {
    const from = this.clicks[i].at;
    const to = i + 1 < this.clicks.length ? this.clicks[i + 1].at : Infinity;
    return this.keys.filter((k) => k.at >= from && k.at < to);
  }

  private reset(): void {
    this.release();
    this.drop(this.clicks.length);
    this.clicks = [startClick("caret")];
    this.keys = [];
  }

  private setMode(mode: Mode): void {
    this.mode = mode;
    if (mode === "off") {
      this.unlisten?.();
      this.unlisten = null;
      return;
    }
    if (this.unlisten) return;
    const down = (e: MouseEvent) => this.pointerDown(e);
    const seen = (e: MouseEvent) => this.pointerSeen(e);
    const key = (e: KeyboardEvent) => this.keyDown(e);
    window.addEventListener("mousedown", down, true);
    window.addEventListener("mousemove", seen, { capture: true, passive: true });
    window.addEventListener("mouseup", seen, { capture: true, passive: true });
    window.addEventListener("keydown", key, true);
    this.unlisten = () => {
      window.removeEventListener("mousedown", down, true);
      window.removeEventListener("mousemove", seen, true);
      window.removeEventListener("mouseup", seen, true);
      window.removeEventListener("keydown", key, true);
    };
  }
}

function afterFrame(): Promise<void> {
  return new Promise((done) => {
    const task = () => setTimeout(done, 0);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(task);
    else task();
  });
}

const placed = (place: Place) => place.kind === "point" || place.kind === "start";

// A key the queue types itself: the page and the editor do not see it.
function take(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}
