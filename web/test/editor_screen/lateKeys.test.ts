import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOLD_MS, LATE_MS, LateKeys, POINTER_RECENT_MS } from "../../src/EditorScreen/lateKeys";
import type { TypedKey } from "../../src/rich_editor/typedKeys";

// The page's clock and what the editor was asked to type, in order, with what happened between.
let now = 0;
let log: string[] = [];

function setUp() {
  document.body.innerHTML = '<div class="ProseMirror" contenteditable="true"><p>Text</p></div><input id="field">';
  const editor = document.querySelector<HTMLElement>(".ProseMirror")!;
  const late = new LateKeys(
    { element: () => editor, type: (keys: TypedKey[]) => log.push("typed " + keys.map((k) => (k.kind === "text" ? k.text : k.key)).join("")) },
    () => now,
  );
  // The pointer moved just now: a click may be on its way behind a late key.
  late.pointerMove(stamped(new MouseEvent("mousemove"), editor, now - 300));
  return { editor, late, field: document.getElementById("field")! };
}

function stamped<E extends Event>(e: E, target: Element, at: number): E {
  Object.defineProperty(e, "timeStamp", { value: at });
  Object.defineProperty(e, "target", { value: target });
  return e;
}

// A key the page gets now, pressed at `at`; answers whether the page's own handling was kept from it.
function key(late: LateKeys, target: Element, k: string, at: number, init: KeyboardEventInit = {}): boolean {
  const e = stamped(new KeyboardEvent("keydown", { key: k, cancelable: true, bubbles: true, ...init }), target, at);
  late.keyDown(e);
  return e.defaultPrevented;
}

function click(late: LateKeys, target: Element, at: number) {
  late.pointerDown(stamped(new MouseEvent("mousedown", { button: 0, bubbles: true }), target, at));
  log.push("click");
}

describe("keys that reach the editor late", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    now = 1000;
    log = [];
  });
  afterEach(() => vi.useRealTimers());

  it("leaves a key that comes in time to the editor", () => {
    const { late, editor } = setUp();
    expect(key(late, editor, "a", now - LATE_MS + 1)).toBe(false);
    vi.advanceTimersByTime(HOLD_MS);
    expect(log).toEqual([]);
  });

  it("leaves a late key to the editor when the pointer has not moved for a while", () => {
    const { late, editor } = setUp(); // the pointer moved at 700
    now = 700 + POINTER_RECENT_MS + 300;
    expect(key(late, editor, "a", 700 + POINTER_RECENT_MS + 1)).toBe(false);
    vi.advanceTimersByTime(HOLD_MS);
    expect(log).toEqual([]);
    expect(key(late, editor, "b", 700 + POINTER_RECENT_MS - 1)).toBe(true);
  });

  it("types a late key where the caret is when no click comes", () => {
    const { late, editor } = setUp();
    expect(key(late, editor, "a", now - 200)).toBe(true);
    expect(key(late, editor, "b", now - 1)).toBe(true); // behind a held one, however fresh
    vi.advanceTimersByTime(HOLD_MS - 1);
    expect(log).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(log).toEqual(["typed ab"]);
  });

  it("types the keys pressed after a click that came after them where the click puts the caret", () => {
    const { late, editor } = setUp();
    const p = editor.querySelector("p")!;
    key(late, editor, "x", 700); // pressed before the click: where the caret was
    key(late, editor, "a", 810);
    key(late, editor, "Enter", 820);
    click(late, p, 800);
    key(late, editor, "b", 830); // arrived after the click, still behind the held ones
    expect(log).toEqual(["typed x", "click"]);
    vi.advanceTimersByTime(0);
    expect(log).toEqual(["typed x", "click", "typed aEnterb"]);
  });

  it("drops a key pressed with nothing focused unless a click pressed before it gives it the editor", () => {
    const { late, editor } = setUp();
    key(late, document.body, "q", 700);
    vi.advanceTimersByTime(HOLD_MS);
    expect(log).toEqual([]);
    key(late, document.body, "r", 900);
    click(late, editor.querySelector("p")!, 850);
    vi.advanceTimersByTime(0);
    expect(log).toEqual(["click", "typed r"]);
  });

  it.each([
    ["another field's key", "field", "z", {}],
    ["a shortcut", "editor", "s", { ctrlKey: true }],
  ])("lets %s pass, after the held keys", (_name, where, k, init) => {
    const { late, editor, field } = setUp();
    key(late, editor, "a", now - 200);
    expect(key(late, where === "field" ? field : editor, k, now - 200, init)).toBe(false);
    expect(log).toEqual(["typed a"]);
  });

  it("a click outside the editor lets the held keys go first", () => {
    const { late, editor, field } = setUp();
    key(late, editor, "a", 900);
    click(late, field, 850);
    expect(log).toEqual(["typed a", "click"]);
  });
});
