// What the editor does with a key press itself; null hands it on.
export type EditorKeyAction = "select-all" | "undo" | "redo" | "clipboard" | null;

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function editorKeyAction(e: KeyLike): EditorKeyAction {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === "a") return "select-all";
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (key === "y") return "redo";
  if (key === "c" || key === "x" || key === "v") return "clipboard";
  return null;
}

// The keys that move the caret a row, a page or a paragraph up or down (with Shift: the selection's moving end),
// as the engine binds them in a text area; Ctrl+Up and Ctrl+Down without Shift only scroll, and stay the engine's.
export interface VerticalKey {
  unit: "line" | "page" | "paragraph";
  down: boolean;
  extend: boolean;
}

export function verticalKey(e: KeyLike): VerticalKey | null {
  if (e.altKey || e.metaKey) return null;
  const down = e.key === "ArrowDown" || e.key === "PageDown";
  if (!down && e.key !== "ArrowUp" && e.key !== "PageUp") return null;
  const page = e.key === "PageUp" || e.key === "PageDown";
  if (e.ctrlKey) return !page && e.shiftKey ? { unit: "paragraph", down, extend: true } : null;
  return { unit: page ? "page" : "line", down, extend: e.shiftKey };
}
