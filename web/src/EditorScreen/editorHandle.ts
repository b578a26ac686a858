// What both editors offer the root (and through it the menus and the AI features).
import type { EditorRange, SelectionContext as RichSelectionContext } from "../rich_editor/richEditorAdapter";

export type SelectionContext = Omit<RichSelectionContext, "blockType" | "table"> & {
  blockType: string | null;
  table: RichSelectionContext["table"];
};

export interface EditorHandle {
  insertMarkdown(text: string): void;
  replaceSelection(text: string): void;
  replaceRange(text: string, range: EditorRange): void;
  getMarkdown(): string;
  getMarkdownRange(range: EditorRange): string;
  getSelectedMarkdown(): string;
  getSelectionContext(): SelectionContext | null;
  runCommand(command: string, payload?: unknown): boolean;
  applyFormat(kind: string): void;
  setCursorFromPoint(x: number, y: number): SelectionContext | null;
  focus(): void;
  materializeDeferredContent?(): Promise<void>;
}
