import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { EditorHandle } from "../../src/EditorScreen/editorHandle";
import { fallbackSnippet, SourceFallbackEditor } from "../../src/EditorScreen/SourceFallbackEditor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
});

function mount(value: string, selection: [number, number], readOnly = false) {
  const ref = createRef<EditorHandle>();
  const changes: string[] = [];
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  act(() => root!.render(<SourceFallbackEditor ref={ref} value={value} readOnly={readOnly} onChange={(t) => changes.push(t)} />));
  const area = document.querySelector("textarea.source-fallback-editor") as HTMLTextAreaElement;
  area.setSelectionRange(...selection);
  return { handle: ref.current!, changes, area };
}

describe("source fallback editor snippets", () => {
  // The formatting snippets under the menus' command names, with what each selects afterwards.
  it.each([
    ["bold", "", undefined, { text: "**text**", selectionStart: 2, selectionEnd: 6 }],
    ["link", "it", { href: "other.md" }, { text: "[it](other.md)", selectionStart: 5, selectionEnd: 13 }],
    ["link", "", { href: "" }, { text: "[link text](url)", selectionStart: 12, selectionEnd: 15 }],
    ["bulletList", "a\nb", undefined, { text: "- a\n- b", selectionStart: 0, selectionEnd: 7 }],
    ["bulletedList", "", undefined, { text: "- List item", selectionStart: 0, selectionEnd: 11 }],
    ["numberedList", "a\nb", undefined, { text: "1. a\n2. b", selectionStart: 0, selectionEnd: 9 }],
    ["codeBlock", "", undefined, { text: "```\ncode\n```", selectionStart: 4, selectionEnd: 8 }],
    ["image", "x", undefined, null],
    ["toString", "x", undefined, null],
  ])("%s %j %o", (kind, selected, payload, want) => {
    expect(fallbackSnippet(kind, selected, payload)).toEqual(want);
  });
});

describe("source fallback editor commands", () => {
  it.each([
    ["bold", undefined, "say hi", [4, 6], "say **hi**"],
    ["bold", undefined, "", [0, 0], "**text**"],
    ["link", { href: "other.md" }, "see it", [4, 6], "see [it](other.md)"],
    ["link", undefined, "", [0, 0], "[link text](url)"],
    ["bulletList", undefined, "a\nb", [0, 3], "- a\n- b"],
    ["numberedList", undefined, "a\nb", [0, 3], "1. a\n2. b"],
    ["taskList", undefined, "", [0, 0], "- [ ] Task item"],
    ["quote", undefined, "q", [0, 1], "> q"],
    ["codeBlock", undefined, "x", [0, 1], "```\nx\n```"],
    ["table", undefined, "", [0, 0], "| A | B |\n| - | - |\n|  |  |"],
    ["heading", { level: 9 }, "", [0, 0], "###### Heading"],
    ["heading", undefined, "", [0, 0], "## Heading"],
  ])("%s %o", (command, payload, text, selection, want) => {
    const { handle, changes } = mount(text, selection as [number, number]);
    expect(handle.runCommand(command, payload)).toBe(true);
    expect(changes.at(-1)).toBe(want);
  });

  it("refuses unknown commands and everything while read-only", () => {
    expect(mount("x", [0, 1]).handle.runCommand("image")).toBe(false);
    const locked = mount("x", [0, 1], true);
    expect(locked.handle.runCommand("bold")).toBe(false);
    locked.handle.replaceSelection("y");
    expect(locked.changes).toEqual([]);
  });

  it("clamps ranges to the text", () => {
    const { handle, changes } = mount("abcdef", [0, 0]);
    expect(handle.getMarkdownRange({ from: 4, to: 99 })).toBe("ef");
    expect(handle.getMarkdownRange({ from: 5, to: 2 })).toBe("");
    handle.replaceRange("X", { from: -3, to: 2 });
    expect(changes.at(-1)).toBe("Xcdef");
    handle.replaceRange("Y", { from: 99, to: 0 });
    expect(changes.at(-1)).toBe("abcdefY");
  });

  it("reports the selection as offsets into its text", () => {
    const { handle } = mount("one two", [4, 7]);
    expect(handle.getSelectionContext()).toMatchObject({ from: 4, to: 7, empty: false, selectedMarkdown: "two", beforeMarkdown: "one ", afterMarkdown: "", blockType: null, table: null });
    expect(handle.setCursorFromPoint(1, 1)).toBeNull();
  });
});
