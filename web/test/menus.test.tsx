import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { chooseCommands, PLAIN_COMMANDS, SEVERAL_CELLS_COMMANDS, TABLE_COMMANDS, TEXT_IN_TABLE_COMMANDS } from "../src/EditorScreen/menus/commandTables";
import { CARET_TOOLBAR_ARM_MS, CARET_TOOLBAR_DELAY_MS, EditorBubbleMenu } from "../src/EditorScreen/menus/EditorBubbleMenu";
import { applyLink } from "../src/EditorScreen/menus/FormattingMenus";
import { formatSnippet } from "../src/EditorScreen/menus/formatSnippet";
import { LinkEditorPopover } from "../src/EditorScreen/menus/LinkEditorPopover";
import { aiAnchorPosition, clampPopupPosition, placeToolbar } from "../src/EditorScreen/menus/popupGeometry";
import type { SelectionContext, TableContext } from "../src/rich_editor/richEditorAdapter";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const viewport = { width: 1000, height: 800 };
const size = { width: 168, height: 40 };

describe("toolbar placement", () => {
  const word = (left: number, top: number) => ({ box: { left, top, right: left + 40, bottom: top + 18 } });
  it.each([
    ["centred 10 px above a word", word(400, 300), { left: 336, top: 250 }],
    ["10 px below a word near the top", word(400, 20), { left: 336, top: 48 }],
    ["8 px inside the right edge", word(960, 300), { left: 1000 - 168 - 8, top: 250 }],
    ["8 px inside the left edge", word(0, 300), { left: 8, top: 250 }],
    ["above a context anchor", { anchor: { left: 500, top: 400 } }, { left: 416, top: 350 }],
    ["below a context anchor near the top", { anchor: { left: 500, top: 30 } }, { left: 416, top: 40 }],
    ["nothing to show", null, null],
  ] as const)("%s", (_n, target, want) => {
    expect(placeToolbar(target, size, viewport)).toEqual(want);
  });

  // The window's own toolbar covers the page's top 46 px: a toolbar above a first line would sit beneath it.
  it.each([
    ["below a first line under the window's toolbar", word(400, 60), { left: 336, top: 88 }],
    ["above a line with room below the window's toolbar", word(400, 120), { left: 336, top: 70 }],
    ["below a context anchor under the window's toolbar", { anchor: { left: 500, top: 80 } }, { left: 416, top: 90 }],
  ] as const)("%s", (_n, target, want) => {
    expect(placeToolbar(target, size, viewport, 46)).toEqual(want);
  });

  it("keeps the lower bound when the popup is larger than the viewport", () => {
    expect(clampPopupPosition({ left: 50, top: 50 }, { width: 2000, height: 2000 }, 8, viewport)).toEqual({ left: 8, top: 8 });
  });

  it("opens the AI anchor as wide as allowed, ending on the toolbar's bottom", () => {
    expect(aiAnchorPosition({ left: 300, top: 200 }, { left: 300, top: 200, right: 468, bottom: 240 }, viewport)).toEqual({ left: 154, top: 192, width: 460 });
    expect(aiAnchorPosition({ left: 10, top: 200 }, null, { width: 300, height: 800 })).toEqual({ left: 8, top: 192, width: 284 });
    expect(aiAnchorPosition(null, null, viewport)).toBeNull();
  });
});

function context(over: Partial<SelectionContext> = {}, table: Partial<TableContext> | null = null): SelectionContext {
  return {
    from: 1, to: 1, empty: true, selectedMarkdown: "", beforeMarkdown: "", afterMarkdown: "", blockType: "paragraph",
    selectedNodeType: null, headingPath: [],
    table: table && { inTable: true, cellSelection: false, rowSelection: false, columnSelection: false, tableSelection: false, rows: 2, columns: 2, selectedRows: 1, selectedColumns: 1, ...table },
    ...over,
  };
}

describe("command table choice", () => {
  it.each([
    ["plain text", context({ empty: false }), false, PLAIN_COMMANDS, true],
    ["a caret in a cell", context({}, {}), false, TABLE_COMMANDS, false],
    ["text selected in a cell", context({ empty: false }, {}), false, TEXT_IN_TABLE_COMMANDS, true],
    ["page text across cells", context({}, {}), true, TEXT_IN_TABLE_COMMANDS, true],
    ["one selected cell", context({ empty: false }, { cellSelection: true }), false, TEXT_IN_TABLE_COMMANDS, true],
    ["several selected cells", context({ empty: false }, { cellSelection: true, selectedColumns: 2 }), false, SEVERAL_CELLS_COMMANDS, true],
  ] as const)("%s", (_n, ctx, inCells, groups, ai) => {
    const choice = chooseCommands(ctx, inCells);
    expect(choice.groups).toBe(groups);
    expect(choice.showAi).toBe(ai);
  });

  it.each([
    [{ selectedNodeType: "image" }, "image"],
    [{ blockType: "image" }, "image"],
    [{ blockType: "code_block" }, "code"],
  ] as const)("%o is %s selected", (over, kind) => {
    const choice = chooseCommands(context(over), false);
    expect(kind === "image" ? choice.imageSelected : choice.codeSelected).toBe(true);
  });

  it("offers the plain groups in their order", () => {
    expect(PLAIN_COMMANDS.map((g) => g.map((c) => c.id))).toEqual([
      ["heading", "bold", "italic", "link"],
      ["bulletList", "numberedList", "taskList", "quote", "codeBlock"],
      ["table", "image", "pageBreak"],
    ]);
    expect(SEVERAL_CELLS_COMMANDS[0].map((c) => c.id)).toEqual(["bold", "italic"]);
  });
});

describe("format snippets", () => {
  it.each([
    ["bold", "", "**text**", "text"],
    ["italic", "w", "*w*", "w"],
    ["link", "", "[link text](url)", "url"],
    ["heading", "a\nb", "# a\n# b", "# a\n# b"],
    ["quote", "", "> Quote", "> Quote"],
    ["bulletedList", "", "- List item", "- List item"],
    ["numberedList", "a\nb", "1. a\n2. b", "1. a\n2. b"],
    ["taskList", "", "- [ ] Task item", "- [ ] Task item"],
    ["codeBlock", "", "```\ncode\n```", "code"],
  ] as const)("%s of %j", (kind, sel, text, selected) => {
    const s = formatSnippet(kind, sel);
    expect(s.text).toBe(text);
    expect(s.text.slice(s.selectionStart, s.selectionEnd)).toBe(selected);
  });
});

describe("link rule", () => {
  it.each([
    ["javascript:alert(1)", false],
    ["data:text/html,x", false],
    ["file:///etc/passwd", false],
    ["../x.md", false],
    ["%2e%2e/x.md", false],
    ["./abc.md", true],
    ["https://example.com/a", true],
    ["mailto:a@example.com", true],
  ])("%s applies: %s", (text, applies) => {
    const editor = { runCommand: vi.fn(() => true) };
    expect(applyLink(editor, text)).toBe(applies);
    expect(editor.runCommand).toHaveBeenCalledTimes(applies ? 1 : 0);
    if (applies) expect(editor.runCommand).toHaveBeenCalledWith("link", { href: text });
  });
});

let root: Root | null = null;
async function render(node: React.ReactNode) {
  document.body.innerHTML = '<div id="app"></div><div class="ProseMirror"><p>some words</p></div>';
  root = createRoot(document.getElementById("app")!);
  await act(async () => root!.render(node));
}
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

describe("the toolbar", () => {
  it("sends heading level 2 from the submenu and opens the link editor at its place", async () => {
    const onCommand = vi.fn();
    const onLink = vi.fn();
    await render(<EditorBubbleMenu selection={context({ empty: false })} contextAnchor={{ left: 400, top: 300 }} readOnly={false} onCommand={onCommand} onLink={onLink} />);
    await act(async () => new Promise((r) => requestAnimationFrame(() => r())));
    const bar = document.querySelector<HTMLElement>(".editor-bubble-menu")!;
    expect(bar.getAttribute("aria-hidden")).toBeNull();
    await act(async () => document.querySelector<HTMLButtonElement>(".editor-bubble-heading-button")!.click());
    const items = Array.from(document.querySelectorAll<HTMLButtonElement>(".editor-heading-action-menu [role=menuitem]"));
    expect(items.map((b) => b.textContent)).toEqual(["H1", "H2", "H3", "Text"]);
    await act(async () => items[1].click());
    expect(onCommand).toHaveBeenCalledWith("heading", { level: 2 });
    expect(document.querySelector(".editor-heading-action-menu")).toBeNull();
    await act(async () => bar.querySelector<HTMLButtonElement>('button[aria-label="Link"]')!.click());
    expect(onLink).toHaveBeenCalledWith({ left: 316, top: 250 });
  });

  it("hides from a press outside until its release, and clears the context anchor", async () => {
    const clear = vi.fn();
    await render(<EditorBubbleMenu selection={context({ empty: false })} contextAnchor={{ left: 400, top: 300 }} readOnly={false}
      onCommand={() => {}} onLink={() => {}} onContextAnchorClear={clear} />);
    const frame = () => act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
    await frame();
    const bar = document.querySelector<HTMLElement>(".editor-bubble-menu")!;
    await act(async () => document.querySelector(".ProseMirror p")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(bar.getAttribute("aria-hidden")).toBe("true");
    expect(clear).toHaveBeenCalledTimes(1);
    await act(async () => document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true })));
    await frame();
    expect(bar.getAttribute("aria-hidden")).toBeNull();
    // A press inside the toolbar keeps the editor's selection and the toolbar.
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    await act(async () => bar.querySelector("button")!.dispatchEvent(down));
    expect(down.defaultPrevented).toBe(true);
    expect(bar.getAttribute("aria-hidden")).toBeNull();
  });

  it("shows at a bare caret once no second click of a double click can follow", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    try {
      const caret = { left: 400, top: 300, right: 400, bottom: 318, width: 0, height: 18, x: 400, y: 300 } as DOMRect;
      vi.spyOn(Range.prototype, "getBoundingClientRect").mockReturnValue(caret);
      await render(<EditorBubbleMenu selection={context()} readOnly={false} onCommand={() => {}} onLink={() => {}} />);
      const bar = document.querySelector<HTMLElement>(".editor-bubble-menu")!;
      const text = document.querySelector(".ProseMirror p")!.firstChild!;
      const click = async () => {
        await act(async () => text.parentElement!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
        await act(async () => {
          window.getSelection()!.collapse(text, 4);
          document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
        });
      };
      const advance = (ms: number) => act(async () => { vi.advanceTimersByTime(ms); });
      const hidden = () => bar.getAttribute("aria-hidden") === "true";

      // A caret that the keyboard moved shows the toolbar in the next frame.
      await act(async () => {
        window.getSelection()!.collapse(text, 2);
        document.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true }));
      });
      await advance(20);
      expect(hidden()).toBe(false);

      // After a click it waits: a second click within the interval finds no toolbar over the text.
      await click();
      await advance(CARET_TOOLBAR_DELAY_MS - 100);
      expect(hidden()).toBe(true);
      await click();
      await advance(CARET_TOOLBAR_DELAY_MS - 100);
      expect(hidden()).toBe(true);
      await advance(200);
      expect(hidden()).toBe(false);
      expect(bar.style.top).toBe("250px");

      // It sits over the line above: presses go through to the text until the pointer rests on it.
      const box = { left: 316, top: 250, right: 484, bottom: 290, width: 168, height: 40, x: 316, y: 250 } as DOMRect;
      vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(box);
      const move = (x: number, y: number) =>
        act(async () => { document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: y })); });
      expect(bar.style.pointerEvents).toBe("none");
      await move(400, 270);
      await advance(CARET_TOOLBAR_ARM_MS - 50);
      await move(400, 320);
      await advance(100);
      expect(bar.style.pointerEvents).toBe("none");
      await move(400, 270);
      await advance(CARET_TOOLBAR_ARM_MS + 10);
      expect(bar.style.pointerEvents).toBe("auto");
    } finally {
      vi.restoreAllMocks();
      vi.useRealTimers();
    }
  });

  it("stays hidden in code", async () => {
    document.body.innerHTML = "";
    await render(<EditorBubbleMenu selection={context({ empty: false, blockType: "code_block" })} contextAnchor={{ left: 400, top: 300 }} readOnly={false} onCommand={() => {}} onLink={() => {}} />);
    await act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
    expect(document.querySelector(".editor-bubble-menu")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("stays hidden while read only", async () => {
    await render(<EditorBubbleMenu selection={context({ empty: false })} contextAnchor={{ left: 400, top: 300 }} readOnly onCommand={() => {}} onLink={() => {}} />);
    await act(async () => new Promise((r) => requestAnimationFrame(() => r())));
    expect(document.querySelector(".editor-bubble-menu")!.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("the link editor", () => {
  it("starts empty, applies the trimmed text, keeps Ctrl+A in the field and closes on Escape", async () => {
    const onApply = vi.fn();
    const onClose = vi.fn();
    await render(<LinkEditorPopover open position={{ left: 10, top: 20 }} onApply={onApply} onClose={onClose} />);
    const input = document.querySelector<HTMLInputElement>(".link-editor-popover input")!;
    expect(input.value).toBe("");
    const outer = vi.fn();
    document.addEventListener("keydown", outer);
    const selectAll = new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true, cancelable: true });
    await act(async () => input.dispatchEvent(selectAll));
    expect(selectAll.defaultPrevented).toBe(true);
    expect(outer).not.toHaveBeenCalled();
    document.removeEventListener("keydown", outer);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(input, "  ./abc.md ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => document.querySelector<HTMLButtonElement>('.link-editor-actions button[type="submit"]')!.click());
    expect(onApply).toHaveBeenCalledWith("./abc.md");
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
