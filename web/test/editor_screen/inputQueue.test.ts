import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { InputQueue, LATE_MS, typedKeys, wanted, type QueueEditor } from "../../src/EditorScreen/inputQueue";
import { recordEarlyInput, takeEarlyInput, type EarlyInput } from "../../src/index/document/earlyInput";
import type { CaretMark, TypedKey } from "../../src/rich_editor/typedKeys";

// An editor over a plain text whose places are found by marker digits: a click on "slot" n puts the caret at the
// end of what follows the digit n (before the next digit), wherever typing has moved it; a click at the place
// where keys pressed before it are still to be typed lands after them. Kept places move with what is typed before
// them, not with what is typed at them; what is typed at a kept place goes before the places kept after it and the
// caret (as the editor's do).
class TextEditor implements QueueEditor {
  text = "0123456789";
  caret: number | null = null;
  focused = false;
  private marks = new Map<number, number>();
  private next = 0;
  constructor(readonly root: HTMLElement) {}
  element = () => this.root;
  hasFocus = () => this.focused;
  focus = () => {
    this.focused = true;
    this.caret ??= 0;
  };
  placeAt = (x: number) => {
    if (x < 0 || x > 9 || !this.text.includes(String(x))) return false;
    const next = x < 9 ? this.text.indexOf(String(x + 1)) : -1;
    this.caret = next < 0 ? this.text.length : next;
    return true;
  };
  mark = (): CaretMark => {
    const mark = { id: ++this.next };
    this.marks.set(mark.id, this.caret ?? 0);
    return mark;
  };
  forget = (marks: CaretMark[]) => marks.forEach((m) => this.marks.delete(m.id));
  type = (keys: TypedKey[], at?: CaretMark) => {
    if (at) {
      const pos = this.marks.get(at.id);
      if (pos === undefined) return;
      this.marks.set(at.id, this.typeAt(pos, keys, at.id));
      return;
    }
    this.focused = true;
    this.caret = this.typeAt(this.caret ?? 0, keys, null);
  };
  // Native typing of one key at the caret.
  press(key: string) {
    if (this.focused && this.caret !== null) this.caret = this.typeAt(this.caret, typedKeys([{ key }]), null);
  }
  private typeAt(pos: number, keys: TypedKey[], mark: number | null): number {
    for (const k of keys) {
      const [from, insert] = k.kind === "text" ? [pos, k.text] : k.key === "Backspace" ? [pos - 1, ""] : [pos, "\n"];
      if (from < 0) continue;
      const removed = pos - from;
      this.text = this.text.slice(0, from) + insert + this.text.slice(pos);
      const shift = (p: number, after: boolean) => (p > pos || (after && p === pos) ? p - removed + insert.length : p > from ? from : p);
      for (const [id, p] of this.marks) if (id !== mark) this.marks.set(id, shift(p, mark !== null && id > mark));
      if (mark !== null && this.caret !== null) this.caret = shift(this.caret, true);
      pos = from + insert.length;
    }
    return pos;
  }
}

const trusted = <E extends Event>(e: E, at: number, target: EventTarget): E => {
  Object.defineProperty(e, "isTrusted", { value: true });
  Object.defineProperty(e, "timeStamp", { value: at });
  Object.defineProperty(e, "target", { value: target });
  return e;
};
const keyEvent = (key: string, at: number, target: EventTarget, init: KeyboardEventInit = {}) =>
  trusted(new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true, ...init }), at, target);
const mouseEvent = (type: string, at: number, target: EventTarget, x = 0, button = 0) =>
  trusted(new MouseEvent(type, { clientX: x, clientY: 0, button, cancelable: true, bubbles: true }), at, target);

function page() {
  document.body.innerHTML =
    '<section id="s"><div id="v"><article><p>Some text</p></article></div></section><div id="e" class="ProseMirror"></div><input id="i">';
  return {
    view: document.getElementById("v")!,
    scroller: document.getElementById("s")!,
    editorRoot: document.getElementById("e")!,
    field: document.getElementById("i")!,
  };
}

// A host whose answers the test lets through.
function host() {
  const waiting: (() => void)[] = [];
  return {
    roundTrip: () => new Promise<void>((done) => waiting.push(done)),
    answer: () => waiting.splice(0).forEach((done) => done()),
    asked: () => waiting.length,
  };
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("what a run of keys types", () => {
  it.each([
    [["a", "b", "Backspace", "c"], "ac"],
    [["Backspace", "a"], "⌫a"],
    [["a", "Enter", "Backspace", "Backspace", "b"], "b"],
    [["é", "😀", " ", "Enter"], "é😀 ↵"],
  ])("%j types %s", (pressed, shown) => {
    const text = typedKeys(pressed.map((key) => ({ key })))
      .map((k) => (k.kind === "text" ? k.text : k.key === "Enter" ? "↵" : "⌫"))
      .join("");
    expect(text).toBe(shown);
  });
});

describe("keys while the editor builds", () => {
  beforeEach(() => vi.useFakeTimers());

  it("shows the keys after a click in the view there and types them at the click when the editor takes over", async () => {
    const { view, scroller, editorRoot } = page();
    const editor = new TextEditor(editorRoot);
    const h = host();
    const q = new InputQueue({ view: { element: () => view, scroller: () => scroller }, editor, roundTrip: h.roundTrip, startFocused: false });
    q.viewing();
    const p = view.querySelector("p")!;
    const before = keyEvent("x", 1, document.body);
    q.keyDown(before);
    expect(before.defaultPrevented).toBe(false); // no place yet
    q.pointerDown(mouseEvent("mousedown", 2, p, 3));
    const taken = ["a", "b", "Backspace", "Enter", "c"].map((k, i) => keyEvent(k, 3 + i, document.body));
    for (const e of taken) q.keyDown(e);
    expect(taken.every((e) => e.defaultPrevented)).toBe(true);
    expect(view.querySelector(".opening-typed")!.innerHTML).toBe("a<br>c");
    q.pointerSeen(mouseEvent("mousemove", 20, p)); // the mouse queue is past every key
    q.live();
    expect(editor.text).toBe("0123a\nc456789");
    expect(editor.focused).toBe(true);
    expect(h.asked()).toBe(0);
  });

  it("leaves shortcuts, other keys, form fields and clicks elsewhere to the page", () => {
    const { view, scroller, editorRoot, field } = page();
    let unplaced = 0;
    const q = new InputQueue({
      view: { element: () => view, scroller: () => scroller }, editor: new TextEditor(editorRoot),
      roundTrip: host().roundTrip, startFocused: false, onUnplaced: () => unplaced++,
    });
    q.viewing();
    q.pointerDown(mouseEvent("mousedown", 1, view.querySelector("p")!));
    const cases: [string, KeyboardEventInit, EventTarget][] = [
      ["s", { ctrlKey: true }, document.body],
      ["s", { metaKey: true }, document.body],
      ["s", { altKey: true }, document.body],
      ["ArrowLeft", {}, document.body],
      ["Shift", {}, document.body],
      ["Dead", {}, document.body],
      ["Tab", {}, document.body],
      ["a", { isComposing: true }, document.body],
      ["a", {}, field],
    ];
    for (const [key, init, target] of cases) {
      const e = keyEvent(key, 2, target, init);
      q.keyDown(e);
      expect(e.defaultPrevented, key).toBe(false);
    }
    q.pointerDown(mouseEvent("mousedown", 3, field));
    q.pointerDown(mouseEvent("mousedown", 4, view, 0, 2)); // not the primary button
    const after = keyEvent("a", 5, document.body);
    q.keyDown(after);
    expect(after.defaultPrevented).toBe(false);
    expect(unplaced).toBe(1);
    // An event of the page's own (the editor typing a kept key) is not a key the user pressed.
    const own = new KeyboardEvent("keydown", { key: "b", cancelable: true });
    q.keyDown(own);
    expect(own.defaultPrevented).toBe(false);
  });

  it("puts a key that comes before the click pressed ahead of it at that click", () => {
    const { view, scroller, editorRoot } = page();
    const editor = new TextEditor(editorRoot);
    const q = new InputQueue({ view: { element: () => view, scroller: () => scroller }, editor, roundTrip: host().roundTrip, startFocused: false });
    q.viewing();
    const p = view.querySelector("p")!;
    q.keyDown(keyEvent("a", 20, document.body));
    q.pointerDown(mouseEvent("mousedown", 10, p, 2));
    q.keyDown(keyEvent("b", 30, document.body));
    // A second click, pressed at 40, comes after the keys pressed at 50 and 60.
    q.keyDown(keyEvent("c", 50, document.body));
    q.keyDown(keyEvent("Backspace", 60, document.body));
    q.keyDown(keyEvent("d", 65, document.body));
    q.pointerDown(mouseEvent("mousedown", 40, p, 7));
    expect(Array.from(view.querySelectorAll(".opening-typed")).map((e) => e.innerHTML)).toEqual(["ab", "d"]);
    q.pointerSeen(mouseEvent("mouseup", 70, p));
    q.live();
    expect(editor.text).toBe("012ab34567d89");
    expect(editor.caret).toBe(editor.text.indexOf("d") + 1);
  });

  it("gives the keys before any click to the editor's start when the window focuses it", () => {
    const { view, scroller, editorRoot } = page();
    view.querySelector("article")!.replaceChildren();
    const editor = new TextEditor(editorRoot);
    editor.text = "";
    const q = new InputQueue({ view: { element: () => view, scroller: () => scroller }, editor, roundTrip: host().roundTrip, startFocused: true });
    q.viewing();
    for (const [i, k] of [..."Hello"].entries()) {
      const e = keyEvent(k, 1 + i, document.body);
      q.keyDown(e);
      expect(e.defaultPrevented).toBe(true);
    }
    expect(view.querySelector("article .opening-typed")!.textContent).toBe("Hello");
    q.pointerSeen(mouseEvent("mousemove", 10, document.body));
    q.live();
    expect([editor.text, editor.focused]).toEqual(["Hello", true]);
  });

  it("focuses the editor of a window that gives it the focus, with no key typed", () => {
    const { view, scroller, editorRoot } = page();
    const editor = new TextEditor(editorRoot);
    const q = new InputQueue({ view: { element: () => view, scroller: () => scroller }, editor, roundTrip: host().roundTrip, startFocused: true });
    q.viewing();
    q.live();
    expect(editor.focused).toBe(true);
  });

  it("a click from the blank window counts where the view now is; keys after it follow it", () => {
    const { view, scroller, editorRoot, field } = page();
    const p = view.querySelector("p")!;
    document.elementFromPoint = (x: number) => (x < 100 ? p : field);
    const editor = new TextEditor(editorRoot);
    const q = new InputQueue({ view: { element: () => view, scroller: () => scroller }, editor, roundTrip: host().roundTrip, startFocused: false });
    const key = (k: string, at: number, ctrlKey = false) => ({ key: k, ctrlKey, metaKey: false, altKey: false, isComposing: false, at });
    const early: EarlyInput = {
      clicks: [{ x: 5, y: 1, button: 0, at: 1 }, { x: 500, y: 1, button: 0, at: 4 }, { x: 2, y: 1, button: 0, at: 6 }],
      keys: [key("y", 2), key("z", 5), key("a", 7), key("s", 8, true), key("b", 9)],
      mouseAt: 6,
    };
    q.viewing(early);
    expect(Array.from(view.querySelectorAll(".opening-typed")).map((e) => e.innerHTML)).toEqual(["y", "ab"]);
    q.pointerSeen(mouseEvent("mousemove", 20, p));
    q.live();
    // "z" came after a click outside the view: it has no place.
    expect(editor.text).toBe("012ab345y6789");
  });
});

describe("keys that come out of order with the clicks once the editor is live", () => {
  let now = 0;
  let h: ReturnType<typeof host>;
  let editor: TextEditor;
  let q: InputQueue;
  let root: HTMLElement;
  let field: HTMLElement;

  beforeEach(async () => {
    vi.useFakeTimers();
    now = 1000;
    const p = page();
    root = p.editorRoot;
    field = p.field;
    editor = new TextEditor(root);
    h = host();
    q = new InputQueue({
      view: { element: () => null, scroller: () => null },
      editor, roundTrip: h.roundTrip, afterFrame: async () => undefined, startFocused: false, now: () => now,
    });
    q.live();
    click(5, 900);
    // The mouse queue empty: the host answered with no mouse event on its way.
    await answerAll();
  });

  // A click the editor takes natively once the queue has seen it.
  function click(slot: number, at: number, target: EventTarget = root) {
    q.pointerDown(mouseEvent("mousedown", at, target, slot));
    if (target === root) {
      editor.placeAt(slot);
      editor.focused = true;
    } else editor.focused = false;
  }
  // A key; typed natively unless the queue took it.
  function key(k: string, at: number, init: KeyboardEventInit = {}, target: EventTarget = root): boolean {
    const e = keyEvent(k, at, target, init);
    q.keyDown(e);
    if (!e.defaultPrevented && target === root && wanted(e)) editor.press(k);
    return e.defaultPrevented;
  }
  async function settle() {
    vi.advanceTimersByTime(0);
    await flush();
  }
  // The host answers every round trip asked for, until none is.
  async function answerAll() {
    for (let i = 0; i < 10; i++) {
      await settle();
      h.answer();
      await flush();
    }
  }

  it("leaves a key that comes in time, once the mouse queue is empty, to the editor", () => {
    now = 3000;
    expect(key("a", now - LATE_MS + 1)).toBe(false);
    expect(editor.text).toBe("012345a6789");
  });

  it("holds a late key until the host answers with no mouse event on its way, then types it at the caret", async () => {
    now = 3000;
    expect(key("a", 2500)).toBe(true);
    expect(key("b", 2990)).toBe(true); // behind a held one, however fresh
    await settle();
    expect(editor.text).toBe("0123456789");
    h.answer();
    await flush();
    expect(editor.text).toBe("012345a6789"); // "b" came after the question: it waits for the next answer
    await answerAll();
    expect(editor.text).toBe("012345ab6789");
  });

  it("holds a key that comes after a mouse event before the host answered, asking again while mouse events come", async () => {
    q.pointerSeen(mouseEvent("mousemove", 1500, root));
    await flush();
    expect(h.asked()).toBe(1); // asked after the mouse event, before any key
    now = 1700;
    expect(key("a", 1700 - 1)).toBe(true);
    h.answer(); // asked before the key came: it is asked again for the key
    await settle();
    expect(editor.text).toBe("0123456789");
    expect(h.asked()).toBe(1);
    q.pointerSeen(mouseEvent("mousemove", 1600, root)); // on its way while the host answered
    h.answer();
    await settle();
    expect(editor.text).toBe("0123456789");
    expect(h.asked()).toBe(1);
    h.answer();
    await settle();
    expect(editor.text).toBe("012345a6789");
    expect(h.asked()).toBe(0); // nothing asked while the mouse is still
    // The answer came: a key in time goes to the editor, however shortly after the pointer moved.
    now = 1702;
    expect(key("b", 1701)).toBe(false);
    expect(editor.text).toBe("012345ab6789");
  });

  it("types a key pressed after a click that came later where that click put the caret", async () => {
    now = 3000;
    key("x", 2400); // before the click: where the caret was
    key("a", 2600);
    key("Enter", 2610);
    click(2, 2500);
    key("b", 2620);
    expect(editor.text).toBe("012345x6789");
    await answerAll();
    expect(editor.text).toBe("012a\nb345x6789");
  });

  it("types a key pressed before a click that came first where the caret was then, and its Backspace takes it back", async () => {
    now = 3000;
    click(2, 2500);
    click(7, 2600);
    expect(key("a", 2450)).toBe(true); // pressed before both clicks
    expect(key("b", 2550)).toBe(true);
    expect(key("Backspace", 2560)).toBe(true);
    expect(key("c", 2610)).toBe(true); // after the newest click: it waits for the host
    await answerAll();
    expect(editor.text).toBe("012345a67c89");
    expect(editor.caret).toBe(editor.text.indexOf("c") + 1);
  });

  it("drops a key pressed after a click that took the focus away from the editor", async () => {
    now = 3000;
    key("a", 2600);
    click(0, 2500, field);
    await answerAll();
    expect(editor.text).toBe("0123456789");
  });

  it("types a held key with no click before it at the caret of the editor that has the focus", async () => {
    const other = new TextEditor(root);
    const q2 = new InputQueue({
      view: { element: () => null, scroller: () => null },
      editor: other, roundTrip: h.roundTrip, afterFrame: async () => undefined, startFocused: false, now: () => now,
    });
    q2.live();
    other.placeAt(3); // put there by the program, not by a click
    other.focused = true;
    q2.pointerSeen(mouseEvent("mousemove", 1500, document.body));
    now = 1700;
    const e = keyEvent("a", 1699, root);
    q2.keyDown(e);
    expect(e.defaultPrevented).toBe(true);
    await answerAll();
    expect(other.text).toBe("0123a456789");
    q2.dispose();
  });

  it.each([
    ["another field's key", "z", {}, "field"],
    ["a shortcut", "s", { ctrlKey: true }, "editor"],
  ])("lets %s pass, after the held keys", (_name, k, init, where) => {
    now = 3000;
    key("a", 2500);
    expect(key(k, 2600, init, where === "field" ? field : root)).toBe(false);
    expect(editor.text).toBe("012345a6789");
  });
});

// Seeded runs: clicks at random places, each followed by keys (Backspace only over keys typed since the click),
// pressed at random times; the page takes mouse events and keys as two queues, each in order, interleaved at
// random, with the editor taking over at a random moment. The text must be what the keys typed in the order
// they were pressed. As in the engine, the host answers a round trip only once every mouse event pressed before
// it has come, and a key comes before a mouse event pressed ahead of it only when it comes late, or when no
// answer asked after the newest mouse event the page took has come (the engine had one on its way, or the page
// was busy).
describe("keys and clicks in any order the page takes them", () => {
  function random(seed: number) {
    return () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
  }
  type Pressed = { kind: "key"; key: string; at: number } | { kind: "mouse"; type: string; at: number; slot: number };

  async function run(seed: number) {
    const rnd = random(seed);
    const pick = (n: number) => Math.floor(rnd() * n);
    const focused = rnd() < 0.2;
    const mouse: Pressed[] = [];
    const keys: Pressed[] = [];
    let t = 10;
    if (focused || rnd() < 0.3) for (let i = pick(3); i > 0; i--) keys.push({ kind: "key", key: "q", at: (t += 3 + pick(20)) });
    for (let c = 2 + pick(6); c > 0; c--) {
      const slot = pick(10);
      mouse.push({ kind: "mouse", type: "mousemove", at: (t += 1 + pick(10)), slot });
      mouse.push({ kind: "mouse", type: "mousedown", at: (t += 1 + pick(5)), slot });
      mouse.push({ kind: "mouse", type: "mouseup", at: (t += pick(3)), slot });
      let typed = 0;
      for (let k = pick(5); k > 0; k--) {
        const key = typed > 0 && rnd() < 0.35 ? "Backspace" : "abcdefgh"[pick(8)];
        typed += key === "Backspace" ? -1 : 1;
        keys.push({ kind: "key", key, at: (t += 2 + pick(30)) });
      }
    }
    // What the keys typed, in the order pressed.
    const want = new TextEditor(document.createElement("div"));
    if (focused) want.focus();
    for (const e of [...mouse, ...keys].sort((a, b) => a.at - b.at)) {
      if (e.kind === "mouse" && e.type === "mousedown") {
        want.placeAt(e.slot);
        want.focused = true;
      } else if (e.kind === "key") want.press(e.key);
    }

    const { view, scroller, editorRoot } = page();
    const p = view.querySelector("p")!;
    const editor = new TextEditor(editorRoot);
    let now = 0;
    let delivered = -Infinity; // every mouse event pressed up to here has come
    let taken = 0; // mouse events the page took
    let emptied = false; // an answer asked after the newest of them came
    const trips: { at: number; taken: number; done: () => void }[] = [];
    const q = new InputQueue({
      view: { element: () => view, scroller: () => scroller }, editor, startFocused: focused, now: () => now,
      afterFrame: async () => undefined,
      roundTrip: () => new Promise<void>((done) => trips.push({ at: now, taken, done })),
    });
    q.viewing();
    let live = false;
    const total = mouse.length + keys.length;
    const takeOverAfter = pick(total + 2);
    const answer = async () => {
      for (const trip of trips.splice(0)) {
        if (trip.at <= delivered) {
          if (trip.taken === taken) emptied = true;
          trip.done();
        } else trips.push(trip);
      }
      vi.advanceTimersByTime(0);
      await flush();
    };
    for (let n = 0; mouse.length + keys.length > 0; n++) {
      if (n === takeOverAfter) {
        q.live();
        live = true;
      }
      const fromMouse = keys.length === 0 || (mouse.length > 0 && rnd() < 0.5);
      const e = (fromMouse ? mouse : keys).shift()!;
      now = Math.max(now, e.at) + pick(2) * (1 + pick(120));
      const overtakes = e.kind === "key" && mouse.length > 0 && mouse[0].at < e.at;
      if (overtakes && emptied) now = Math.max(now, e.at + LATE_MS + pick(100));
      if (e.kind === "mouse") {
        taken++;
        emptied = false;
        const target = live ? editorRoot : p;
        const event = mouseEvent(e.type, e.at, target, e.slot);
        if (e.type === "mousedown") {
          q.pointerDown(event);
          if (live) {
            editor.placeAt(e.slot);
            editor.focused = true;
          }
        } else q.pointerSeen(event);
        delivered = mouse.length > 0 ? mouse[0].at - 1 : Infinity;
      } else {
        const event = keyEvent(e.key, e.at, live && editor.focused ? editorRoot : document.body);
        q.keyDown(event);
        if (live && !event.defaultPrevented && editor.focused) editor.press(e.key);
      }
      if (rnd() < 0.5) await answer();
    }
    delivered = Infinity;
    if (!live) q.live();
    for (let i = 0; i < 10; i++) await answer();
    return { got: editor.text, want: want.text };
  }

  beforeEach(() => vi.useFakeTimers());

  // TOLV_QUEUE_SEEDS="first-last" runs other seeds (a failure names its seed).
  const [first, last] = (process.env.TOLV_QUEUE_SEEDS ?? "1-400").split("-").map(Number);
  it(`types every key where the click before it put the caret (seeds ${first} to ${last})`, async () => {
    for (let seed = first; seed <= last; seed++) {
      const { got, want } = await run(seed);
      expect(got, "seed " + seed).toBe(want);
    }
  });
});

describe("input that came while the window was blank", () => {
  const early = (key: string, at: number, init: KeyboardEventInit = {}) =>
    window.dispatchEvent(trusted(new KeyboardEvent("keydown", { key, bubbles: true, ...init }), at, window));
  const earlyMouse = (type: string, x: number, at: number, button = 0) =>
    window.dispatchEvent(trusted(new MouseEvent(type, { clientX: x, clientY: 1, button, bubbles: true }), at, window));

  it("keeps every click and key with when it was pressed, and how far the mouse queue came, once", () => {
    recordEarlyInput();
    early("x", 1);
    earlyMouse("mousedown", 5, 2);
    earlyMouse("mousedown", 1, 5, 2);
    early("s", 6, { ctrlKey: true });
    earlyMouse("mousemove", 9, 8);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "u" })); // not the user's
    const taken = takeEarlyInput();
    expect(taken.clicks).toEqual([{ x: 5, y: 1, button: 0, at: 2 }, { x: 1, y: 1, button: 2, at: 5 }]);
    expect(taken.keys.map((k) => [k.key, k.ctrlKey, k.at])).toEqual([["x", false, 1], ["s", true, 6]]);
    expect(taken.mouseAt).toBe(8);
    early("c", 9);
    expect(takeEarlyInput()).toEqual({ clicks: [], keys: [], mouseAt: -Infinity });
  });

  // The page's first script (index.html) records from the start; the module takes its record over, then goes on.
  it("takes over what the page's first script recorded before the modules ran", () => {
    const html = readFileSync(join(__dirname, "..", "..", "index.html"), "utf8");
    const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
    new Function(script)();
    early("p", 1);
    earlyMouse("mousedown", 8, 2);
    early("q", 3);
    recordEarlyInput();
    expect((window as { __tolvEarlyInput?: unknown }).__tolvEarlyInput).toBeUndefined();
    early("r", 4);
    earlyMouse("mouseup", 8, 5);
    const taken = takeEarlyInput();
    expect(taken.clicks).toEqual([{ x: 8, y: 1, button: 0, at: 2 }]);
    expect(taken.mouseAt).toBe(5);
    // Each key once: the first script's listeners are gone.
    expect(taken.keys.map((k) => k.key)).toEqual(["p", "q", "r"]);
  });
});
