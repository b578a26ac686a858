// The window's keyboard shortcuts: one table, read in order, the first row that fits wins.
export type ShortcutAction =
  | "hiddenPreview"
  | "toc"
  | "recentDocuments"
  | "fileBrowser"
  | "saveAs"
  | "newWindow"
  | "closeWindow"
  | "quit"
  | "open"
  | "save"
  | "codeView"
  | "search"
  | "print"
  | "settings";

interface ShortcutRow {
  key: string;
  shift: boolean;
  action: ShortcutAction;
}

// Shift is asked for only in the first five rows, so Ctrl+Shift+N still opens a new window.
export const SHORTCUT_TABLE: readonly ShortcutRow[] = [
  { key: "e", shift: true, action: "hiddenPreview" },
  { key: "o", shift: true, action: "toc" },
  { key: "r", shift: true, action: "recentDocuments" },
  { key: "f", shift: true, action: "fileBrowser" },
  { key: "s", shift: true, action: "saveAs" },
  { key: "n", shift: false, action: "newWindow" },
  { key: "w", shift: false, action: "closeWindow" },
  { key: "q", shift: false, action: "quit" },
  { key: "o", shift: false, action: "open" },
  { key: "s", shift: false, action: "save" },
  { key: "e", shift: false, action: "codeView" },
  { key: "f", shift: false, action: "search" },
  { key: "p", shift: false, action: "print" },
  { key: ",", shift: false, action: "settings" },
];

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export function matchShortcut(event: ShortcutKey): ShortcutAction | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  const key = event.key.toLowerCase();
  const row = SHORTCUT_TABLE.find((r) => r.key === key && (!r.shift || event.shiftKey));
  return row ? row.action : null;
}

export type ShortcutLabelKey =
  | "newWindow"
  | "open"
  | "save"
  | "toc"
  | "recentDocuments"
  | "fileBrowser"
  | "codeView"
  | "search"
  | "print"
  | "saveAs"
  | "settings";

export function buildShortcutLabels(mac: boolean): Record<ShortcutLabelKey, string> {
  const label = (key: string, shift = false) =>
    mac ? "⌘" + (shift ? "⇧" : "") + key : ["Ctrl", ...(shift ? ["Shift"] : []), key].join("+");
  return {
    newWindow: label("N"),
    open: label("O"),
    save: label("S"),
    toc: label("O", true),
    recentDocuments: label("R", true),
    fileBrowser: label("F", true),
    codeView: label("E"),
    search: label("F"),
    print: label("P"),
    saveAs: label("S", true),
    settings: label(","),
  };
}

export const HIDDEN_PREVIEW_TOGGLE_WINDOW_MS = 1000;

// Two presses within the window ask for the hidden preview; one press only arms it. The window is measured
// between the times the keys were pressed (the events' time stamps), not when a busy page got to them.
export function createHiddenPreviewShortcut(onToggle: () => void, windowMs = HIDDEN_PREVIEW_TOGGLE_WINDOW_MS) {
  let armedAt: number | null = null;
  return {
    press(at: number) {
      if (armedAt !== null && at >= armedAt && at - armedAt <= windowMs) {
        armedAt = null;
        onToggle();
        return;
      }
      armedAt = at;
    },
    dispose() {
      armedAt = null;
    },
  };
}
