import { afterEach, describe, expect, it } from "vitest";
import { OpeningKeys } from "../../src/EditorScreen/openingKeys";

function setUp() {
  document.body.innerHTML = '<section id="s"><div id="v"><p>Some text</p></div></section><input id="i">';
  const view = document.getElementById("v")!;
  const scroller = document.getElementById("s")!;
  return { view, scroller, keys: new OpeningKeys(() => view, () => scroller) };
}

const click = (keys: OpeningKeys, target: Element, x = 5, y = 7, button = 0) => {
  const e = new MouseEvent("mousedown", { clientX: x, clientY: y, button, bubbles: true });
  Object.defineProperty(e, "target", { value: target });
  keys.pointerDown(e);
};
const press = (keys: OpeningKeys, key: string, init: KeyboardEventInit = {}, target: Element = document.body) => {
  const e = new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true, ...init });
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
