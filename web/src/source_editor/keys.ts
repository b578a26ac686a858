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
