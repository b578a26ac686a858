import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { OpeningKeys } from "../../src/EditorScreen/openingKeys";
import { recordEarlyInput, takeEarlyInput, type EarlyKey } from "../../src/index/document/earlyInput";

function setUp() {
  document.body.innerHTML = '<section id="s"><div id="v"><p>Some text</p></div></section><input id="i">';
  const view = document.getElementById("v")!;
  const scroller = document.getElementById("s")!;
  return { view, scroller, keys: new OpeningKeys(() => view, () => scroller) };
}

// When each was pressed: one after another, unless a test says otherwise.
let clock = 0;
const stamped = <E extends Event>(e: E, at = ++clock): E => Object.defineProperty(e, "timeStamp", { value: at });
const click = (keys: OpeningKeys, target: Element, x = 5, y = 7, button = 0, at?: number) => {
  const e = stamped(new MouseEvent("mousedown", { clientX: x, clientY: y, button, bubbles: true }), at);
  Object.defineProperty(e, "target", { value: target });
  keys.pointerDown(e);
};
const press = (keys: OpeningKeys, key: string, init: KeyboardEventInit = {}, target: Element = document.body, at?: number) => {
  const e = stamped(new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true, ...init }), at);
  Object.defineProperty(e, "target", { value: target });
  const taken = keys.keyDown(e);
  expect(e.defaultPrevented).toBe(taken);
  return taken;
};

afterEach(() => {
  document.body.innerHTML = "";
});

describe("keys typed while the editor builds", () => {
  it("takes text, Enter and Backspace after a click in the view, shows them there and hands them over in order", () => {
    const { view, scroller, keys } = setUp();
    expect(press(keys, "x")).toBe(false); // before any click: no place for it
    scroller.scrollTop = 0;
    click(keys, view.querySelector("p")!, 11, 13);
    for (const k of ["a", "b", "Backspace", "é", "😀", "Enter", "c", " "]) expect(press(keys, k)).toBe(true);
    expect(view.querySelector(".opening-typed")!.innerHTML).toBe("aé😀<br>c ");
    const runs = keys.take();
    expect(runs).toEqual([
      {
        anchor: { x: 11, y: 13, scrollTop: 0 },
        keys: [
          { kind: "text", text: "a" },
          { kind: "text", text: "é" },
          { kind: "text", text: "😀" },
          { kind: "key", key: "Enter" },
          { kind: "text", text: "c" },
          { kind: "text", text: " " },
        ],
      },
    ]);
    // Handed over: the next keys are the editor's.
    expect(press(keys, "d")).toBe(false);
  });

  it("leaves shortcuts, other keys, form fields and clicks elsewhere to the page; keeps a Backspace past its own keys", () => {
    const { view, keys } = setUp();
    click(keys, document.getElementById("i")!);
    expect(press(keys, "a")).toBe(false); // the click was not in the view
    click(keys, view, 1, 1, 2);
    expect(press(keys, "a")).toBe(false); // nor a primary click
    click(keys, view);
    const cases: [string, KeyboardEventInit, Element?][] = [
      ["s", { ctrlKey: true }],
      ["s", { metaKey: true }],
      ["s", { altKey: true }],
      ["ArrowLeft", {}],
      ["Shift", {}],
      ["Dead", {}],
      ["Tab", {}],
      ["a", { isComposing: true }],
      ["a", {}, document.getElementById("i")!],
    ];
    for (const [key, init, target] of cases) expect(press(keys, key, init, target), key).toBe(false);
    expect(press(keys, "Backspace")).toBe(true);
    press(keys, "z");
    click(keys, view, 30, 40);
    press(keys, "y");
    expect(keys.take().map((r) => r.keys)).toEqual([
      [{ kind: "key", key: "Backspace" }, { kind: "text", text: "z" }],
      [{ kind: "text", text: "y" }],
    ]);
  });
});

describe("keys that arrive before the click pressed ahead of them (a busy page queues mouse and keys apart)", () => {
  it("go to that click, shown there, and leave the run they arrived in", () => {
    document.body.innerHTML = '<section id="s"><div id="v"><p>Some text</p></div></section>';
    const view = document.getElementById("v")!;
    let unplaced = 0;
    const keys = new OpeningKeys(() => view, () => document.getElementById("s"), () => unplaced++);
    // Before any click: left to the page (and told), until the click comes.
    expect(press(keys, "a", {}, document.body, 20)).toBe(false);
    expect(unplaced).toBe(1);
    click(keys, view, 5, 7, 0, 10);
    expect(view.querySelector(".opening-typed")!.innerHTML).toBe("a");
    expect(press(keys, "b", {}, document.body, 30)).toBe(true);
    // A second click at 40 arrives after the keys pressed at 50 and 60.
    expect(press(keys, "c", {}, document.body, 50)).toBe(true);
    expect(press(keys, "Enter", {}, document.body, 60)).toBe(true);
    click(keys, view, 30, 40, 0, 40);
    expect(Array.from(view.querySelectorAll(".opening-typed")).map((e) => e.innerHTML)).toEqual(["ab", "c<br>"]);
    expect(keys.take()).toEqual([
      { anchor: { x: 5, y: 7, scrollTop: 0 }, keys: [{ kind: "text", text: "a" }, { kind: "text", text: "b" }] },
      { anchor: { x: 30, y: 40, scrollTop: 0 }, keys: [{ kind: "text", text: "c" }, { kind: "key", key: "Enter" }] },
    ]);
  });
});

describe("input that came while the window was blank", () => {
  const early = (init: KeyboardEventInit & { key: string }, at?: number) =>
    window.dispatchEvent(stamped(new KeyboardEvent("keydown", { bubbles: true, ...init }), at));
  const earlyClick = (x: number, y: number, button = 0, at?: number) =>
    window.dispatchEvent(stamped(new MouseEvent("mousedown", { clientX: x, clientY: y, button, bubbles: true }), at));

  it("keeps the primary click pressed last and every key with when it was pressed, once", () => {
    recordEarlyInput();
    early({ key: "x" }, 1);
    earlyClick(5, 6, 0, 2);
    earlyClick(20, 30, 0, 4);
    earlyClick(1, 1, 2, 5);
    earlyClick(7, 7, 0, 3); // arrived last, pressed before the click at 4
    early({ key: "s", ctrlKey: true }, 6);
    const taken = takeEarlyInput();
    expect(taken.pointer).toEqual({ x: 20, y: 30, at: 4 });
    expect(taken.keys.map((k) => [k.key, k.ctrlKey, k.at])).toEqual([["x", false, 1], ["s", true, 6]]);
    early({ key: "c" });
    expect(takeEarlyInput()).toEqual({ pointer: null, keys: [] });
  });

  // The page's first script (index.html) records from the start; the module takes its record over, then goes on.
  it("takes over what the page's first script recorded before the modules ran", () => {
    const html = readFileSync(join(__dirname, "..", "..", "index.html"), "utf8");
    const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
    new Function(script)();
    early({ key: "p" }, 1);
    earlyClick(8, 9, 0, 2);
    early({ key: "q" }, 3);
    recordEarlyInput();
    expect((window as { __tolvEarlyInput?: unknown }).__tolvEarlyInput).toBeUndefined();
    early({ key: "r" }, 4);
    const taken = takeEarlyInput();
    expect(taken.pointer).toEqual({ x: 8, y: 9, at: 2 });
    // Each key once: the first script's listeners are gone.
    expect(taken.keys.map((k) => k.key)).toEqual(["p", "q", "r"]);
  });

  it("a click where the view now is starts a run with the keys pressed after it, shown there; one elsewhere is dropped", () => {
    const { view, keys } = setUp();
    const p = view.querySelector("p")!;
    const key = (k: string, at: number, more: Partial<EarlyKey> = {}): EarlyKey =>
      ({ key: k, ctrlKey: false, metaKey: false, altKey: false, isComposing: false, at, ...more });
    document.elementFromPoint = (x: number) => (x < 100 ? p : document.getElementById("i"));
    keys.adopt({ pointer: { x: 500, y: 9, at: 1 }, keys: [key("z", 2)] });
    keys.adopt({
      pointer: { x: 11, y: 13, at: 10 },
      keys: [key("y", 9), key("a", 11), key("Enter", 12), key("s", 13, { ctrlKey: true }), key("b", 14)],
    });
    expect(view.querySelector(".opening-typed")!.innerHTML).toBe("a<br>b");
    expect(press(keys, "c")).toBe(true);
    expect(keys.take()).toEqual([
      {
        anchor: { x: 11, y: 13, scrollTop: 0 },
        keys: [{ kind: "text", text: "a" }, { kind: "key", key: "Enter" }, { kind: "text", text: "b" }, { kind: "text", text: "c" }],
      },
    ]);
  });
});
