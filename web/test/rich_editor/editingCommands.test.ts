import { describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { prefixTarget, checkboxBox, hitsBox, offsetInRootEms } from "../../src/rich_editor/editingKeys";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

// "|" marks the cursor, "[" and "]" a selection, in the text of the document (not the Markdown).
async function make(markdown: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value: markdown, onChange: () => {} });
  const view = editorViewOf(root)!;
  const find = (text: string): number => {
    let found = -1;
    view.state.doc.descendants((n, p) => {
      if (found < 0 && n.isText && n.text!.includes(text)) found = p + n.text!.indexOf(text);
      return found < 0;
    });
    if (found < 0) throw new Error("no text " + text);
    return found;
  };
  const select = (from: number, to = from) => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
  const selectText = (text: string) => select(find(text), find(text) + text.length);
  // A capture listener added after the editor's own: it misses exactly the keys the editing layer took.
  let seen = false;
  document.addEventListener("keydown", () => (seen = true), true);
  const press = (key: string, init: KeyboardEventInit = {}) => {
    seen = false;
    view.dom.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
    return !seen;
  };
  // Types text as the editor would receive it from the keyboard: each character a keydown, then the text input.
  const type = (text: string) => {
    for (const ch of text) {
      if (press(ch === " " ? " " : ch)) continue;
      const { from, to } = view.state.selection;
      const handled = view.someProp("handleTextInput", (f) => f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)));
      if (!handled) view.dispatch(view.state.tr.insertText(ch, from, to));
    }
  };
  const md = () => adapter.getMarkdown();
  return { adapter, view, root, find, select, selectText, press, type, md };
}

describe("runCommand", () => {
  const cases: [string, string, (e: Awaited<ReturnType<typeof make>>) => void, string, unknown?][] = [
    ["heading on the second line of two", "one\ntwo\n", (e) => e.select(e.find("two")), "one\n\n## two\n", { level: 2 }],
    ["bulletList on task items drops the boxes", "* [ ] a\n* [x] b\n", (e) => e.select(e.find("a"), e.find("b") + 1), "* a\n* b\n"],
    ["codeBlock on two words in a line makes inline code", "say two words here\n", (e) => e.selectText("two words"), "say `two words` here\n"],
    ["codeBlock on a cursor converts the line", "a\nb\n", (e) => e.select(e.find("b")), "a\n\n```\nb\n```\n"],
    ["quote on both lines gives one quote", "a\nb\n", (e) => e.select(e.find("a"), e.find("b") + 1), "> a\n>\n> b\n"],
    ["numberedList on a middle line keeps the others", "a\nb\nc\n", (e) => e.select(e.find("b")), "a\n\n1. b\n\nc\n"],
    ["numberedList inside a bullet list splits it", "* a\n* b\n* c\n", (e) => e.select(e.find("b")), "* a\n\n1. b\n* c\n"],
    ["numberedList in an ordered list keeps its numbering", "3. a\n4. b\n", (e) => e.select(e.find("b")), "3. a\n4. b\n"],
    ["taskList in a bullet list makes the item a task", "* a\n* b\n", (e) => e.select(e.find("b")), "* a\n* [ ] b\n"],
    ["pageBreak puts the comment on its own", "a\n", (e) => e.select(e.find("a") + 1), "a\n\n<!-- pagebreak -->\n"],
    ["bold toggles strong", "x word y\n", (e) => e.selectText("word"), "x **word** y\n"],
    ["link writes the address", "x word y\n", (e) => e.selectText("word"), "x [word](./a.md) y\n", { href: "./a.md" }],
    ["quote in a quote wraps it once more", "> a\n", (e) => e.select(e.find("a") + 1), "> > a\n"],
  ];
  it.each(cases)("%s", async (name, markdown, place, want, args) => {
    const e = await make(markdown);
    place(e);
    const command = /^(\w+)/.exec(name)![1];
    expect(e.adapter.runCommand(command, args)).toBe(true);
    expect(e.md()).toBe(want);
  });

  it("taskList on task items changes nothing and answers true", async () => {
    const e = await make("* [x] a\n* [ ] b\n");
    e.select(e.find("a"), e.find("b") + 1);
    const doc = e.view.state.doc;
    expect(e.adapter.runCommand("taskList")).toBe(true);
    expect(e.view.state.doc).toBe(doc);
  });

  it("an unknown name does nothing", async () => {
    const e = await make("a\n");
    const doc = e.view.state.doc;
    expect(e.adapter.runCommand("noSuchCommand")).toBe(false);
    expect(e.adapter.runCommand("constructor")).toBe(false);
    expect(e.view.state.doc).toBe(doc);
  });

  it("converted lines are selected and carry the list attributes", async () => {
    const e = await make("a\nb\nc\n");
    e.select(e.find("b"), e.find("c") + 1);
    expect(e.adapter.runCommand("numberedList")).toBe(true);
    const items: Record<string, unknown>[] = [];
    e.view.state.doc.descendants((n: ProseNode) => {
      if (n.type.name === "list_item") items.push({ label: n.attrs.label, listType: n.attrs.listType, checked: n.attrs.checked });
    });
    expect(items).toEqual([
      { label: "1.", listType: "ordered", checked: null },
      { label: "2.", listType: "ordered", checked: null },
    ]);
    const sel = e.view.state.selection;
    expect(e.view.state.doc.textBetween(sel.from, sel.to, "\n")).toBe("b\nc");
  });

  it("table commands add rows and columns and refuse to delete all of them", async () => {
    const e = await make("| A | B |\n| - | - |\n| 1 | 2 |\n");
    e.select(e.find("1"));
    expect(e.adapter.runCommand("tableAddRowAfter")).toBe(true);
    expect(e.adapter.runCommand("tableAddColumnBefore")).toBe(true);
    expect(e.md().split("\n").filter(Boolean).length).toBe(4);
    expect(e.md().split("\n")[0].split("|").length - 2).toBe(3);
    // Every column selected: deleting the column is refused, deleting the table is not.
    const doc = e.view.state.doc;
    const cells: number[] = [];
    doc.descendants((n, p) => {
      if (n.type.name === "table_cell" || n.type.name === "table_header") cells.push(p);
    });
    e.view.dispatch(e.view.state.tr.setSelection(CellSelection.create(doc, cells[0], cells[2])));
    expect(e.adapter.runCommand("tableDeleteColumn")).toBe(false);
    expect(e.adapter.runCommand("tableDeleteTable")).toBe(true);
    expect(e.md()).not.toContain("|");
  });

  it("table inserts three rows of three columns", async () => {
    const e = await make("a\n");
    e.select(e.find("a") + 1);
    expect(e.adapter.runCommand("table")).toBe(true);
    const rows = e.md().split("\n").filter((l) => l.startsWith("|"));
    expect(rows.length).toBe(4);
    expect(rows[0].split("|").length - 2).toBe(3);
  });
});

describe("typed prefixes", () => {
  it.each([
    ["# ", "# x\n"],
    ["### ", "### x\n"],
    ["1) ", "1. x\n"],
    ["7. ", "7. x\n"],
    ["- ", "* x\n"],
    ["* [x] ", "* [x] x\n"],
    ["> ", "> x\n"],
    ["``" + "`", "```\nx\n```\n"],
  ])("%j at the start of a line", async (prefix, want) => {
    const e = await make("x\n");
    e.select(e.find("x"));
    e.type(prefix);
    expect(e.md()).toBe(want);
  });

  it("converts only the line of the cursor, the line before stays a paragraph", async () => {
    const e = await make("one\ntwo\n");
    e.select(e.find("two"));
    e.type("# ");
    expect(e.md()).toBe("one\n\n# two\n");
    // The cursor stays at the start of the converted text, so typing goes on there.
    e.type("A ");
    expect(e.md()).toBe("one\n\n# A two\n");
  });

  it("[ ] at the start of a list item makes it a task item", async () => {
    const e = await make("* a\n");
    e.select(e.find("a"));
    e.type("[x] ");
    expect(e.md()).toBe("* [x] a\n");
  });

  it("is left alone while composing, with a modifier, or inside a list", async () => {
    const e = await make("x\n\n* y\n");
    e.view.dispatch(e.view.state.tr.insertText("#", e.find("x")));
    expect(e.press(" ", { isComposing: true })).toBe(false);
    expect(e.press(" ", { ctrlKey: true })).toBe(false);
    expect(e.press(" ")).toBe(true);
    e.view.dispatch(e.view.state.tr.insertText("#", e.find("y")));
    expect(e.press(" ")).toBe(false);
    // Only the typed sign is written: `#y` is no heading.
    expect(e.md()).toBe("# x\n\n* #y\n");
  });

  it("Backspace in an empty code block removes it", async () => {
    const e = await make("a\n\n```\n```\n");
    let code = -1;
    e.view.state.doc.descendants((n, p) => {
      if (n.type.name === "code_block") code = p;
    });
    e.select(code + 1);
    expect(e.press("Backspace")).toBe(true);
    expect(e.md()).toBe("a\n");
    expect(e.view.state.selection.$from.parent.textContent).toBe("a");
  });

  it.each([
    ["space", "#", { kind: "heading", level: 1 }],
    ["space", "   ######", { kind: "heading", level: 6 }],
    ["space", "    #", null],
    ["space", "#######", null],
    ["space", "+ [ ]", { kind: "task", checked: false }],
    ["space", "- [X]", { kind: "task", checked: true }],
    ["space", "12)", { kind: "ordered", start: 12 }],
    ["space", "1234567890.", null],
    ["space", ">", { kind: "blockquote" }],
    ["backtick", "``", { kind: "code" }],
    ["backtick", "`", null],
  ] as const)("prefix %s after %j", (key, before, want) => {
    expect(prefixTarget(key, before)).toEqual(want);
  });
});

describe("Enter", () => {
  it("makes a line break first, then a new paragraph", async () => {
    const e = await make("abc\n");
    e.select(e.find("abc") + 3);
    expect(e.press("Enter")).toBe(true);
    e.type("d");
    expect(e.md()).toBe("abc\nd\n");
    expect(e.press("Enter")).toBe(true);
    expect(e.press("Enter")).toBe(true);
    e.type("e");
    expect(e.md()).toBe("abc\nd\n\ne\n");
    expect(e.view.state.doc.childCount).toBe(2);
  });

  it("in a table cell adds a line break saved as <br>", async () => {
    const e = await make("| A |\n| - |\n| x |\n");
    e.select(e.find("x") + 1);
    expect(e.press("Enter")).toBe(true);
    expect(e.md()).toMatch(/\n\| x<br> +\|\n$/);
    expect(e.md().split("\n").length).toBe(4);
  });

  it("goes to the editor in a list, in a heading, with Shift, and while composing", async () => {
    const e = await make("* a\n\n# h\n\nb\n");
    for (const at of ["a", "h"]) {
      e.select(e.find(at) + 1);
      expect(e.press("Enter")).toBe(false);
    }
    e.select(e.find("b") + 1);
    expect(e.press("Enter", { shiftKey: true })).toBe(false);
    expect(e.press("Enter", { isComposing: true })).toBe(false);
    expect(e.press("Enter", { ctrlKey: true })).toBe(false);
  });

  it("is taken before the editor's own keymaps see it", async () => {
    const e = await make("abc\n");
    e.select(e.find("abc") + 1);
    const seen: string[] = [];
    e.view.dom.addEventListener("keydown", (ev) => seen.push(ev.key));
    expect(e.press("Enter")).toBe(true);
    expect(e.press(" ")).toBe(false);
    // The editor's keymap would have split the paragraph; the line break shows it never ran.
    expect(seen).toEqual([" "]);
    expect(e.view.state.doc.childCount).toBe(1);
  });
});

describe("task checkboxes", () => {
  // The box is 16 px, 1.72 root ems left of the item and 0.34 item ems below its top; 6 px of slop around it.
  const item = { left: 100, top: 50 } as DOMRect;
  const box = checkboxBox(item, 16, 16, 1.72);
  it.each([
    ["inside the box", box.left + 8, box.top + 8, true],
    ["5 px left of it", box.left - 5, box.top + 8, true],
    ["7 px left of it", box.left - 7, box.top + 8, false],
    ["6 px below it", box.left + 8, box.bottom + 6, true],
    ["on the item's text", item.left + 30, box.top + 8, false],
  ])("a click %s", (_n, x, y, hit) => {
    expect(hitsBox(box, x, y)).toBe(hit);
  });

  it.each([
    ["1.8rem", 1.8],
    ["28.8px", 1.8],
    ["2em", 2.5],
    ["1.5", 1.5],
    ["", 1.72],
  ])("the offset %j is %s root ems", (value, ems) => {
    expect(offsetInRootEms(value, 16, 20)).toBeCloseTo(ems);
  });

  it("a click on the box toggles the item and reports at once; Shift does not", async () => {
    const root = document.createElement("div");
    document.body.append(root);
    const changes: string[] = [];
    await createRichEditorAdapter({ root, value: "* [ ] a\n* [ ] b\n", onChange: (m) => changes.push(m) });
    const items = root.querySelectorAll<HTMLElement>('li[data-item-type="task"]');
    expect(items.length).toBe(2);
    const li = items[1];
    li.getBoundingClientRect = () => ({ left: 100, top: 50, right: 300, bottom: 70, width: 200, height: 20, x: 100, y: 50, toJSON() {} });
    // 5 px left of the box is the list's padding: the list is the target there.
    const click = (x: number, init: MouseEventInit = {}) =>
      li.parentElement!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX: x, clientY: 60, button: 0, ...init }));
    click(box.left - 5, { shiftKey: true });
    expect(changes).toEqual([]);
    click(box.left - 5);
    expect(changes).toEqual(["* [ ] a\n* [x] b\n"]);
    // The item is drawn anew after the change.
    const drawn = root.querySelectorAll<HTMLElement>('li[data-item-type="task"]')[1];
    drawn.getBoundingClientRect = li.getBoundingClientRect;
    drawn.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: box.left + 2, clientY: 60 }));
    expect(root.getAttribute("data-task-checkbox-cursor")).toBe("true");
    drawn.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: 200, clientY: 60 }));
    expect(root.hasAttribute("data-task-checkbox-cursor")).toBe(false);
  });

  it("a read-only surface never toggles a box, by the box or by its input", async () => {
    const root = document.createElement("div");
    document.body.append(root);
    const changes: string[] = [];
    const adapter = await createRichEditorAdapter({ root, value: "* [ ] a\n* [x] b\n", onChange: (m) => changes.push(m) });
    editorViewOf(root)!.setProps({ editable: () => false });
    const li = root.querySelectorAll<HTMLElement>('li[data-item-type="task"]')[1];
    li.getBoundingClientRect = () => ({ left: 100, top: 50, right: 300, bottom: 70, width: 200, height: 20, x: 100, y: 50, toJSON() {} });
    const click = new MouseEvent("click", { bubbles: true, cancelable: true, clientX: box.left + 8, clientY: 60, button: 0 });
    li.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);  // nor does the browser tick a native box
    expect(changes).toEqual([]);
    expect(adapter.getMarkdown()).toBe("* [ ] a\n* [x] b\n");
    li.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: box.left + 2, clientY: 60 }));
    expect(root.hasAttribute("data-task-checkbox-cursor")).toBe(false);
  });
});

describe("applyFormat", () => {
  it("uses the snippet, with its default text for a cursor", async () => {
    const e = await make("a b\n");
    e.select(e.find("a b") + 1);
    e.adapter.applyFormat("bold");
    expect(e.md()).toBe("a**text** b\n");
  });
});
