// The plain Markdown editor shown when rich editing is refused: the source textarea, with the same handle as the
// rich surface so menus and AI features can drive either.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef } from "react";
import { MarkdownSourceTextarea, type SourceEditorHandle } from "../source_editor";
import type { EditorHandle, SelectionContext } from "./editorHandle";
import { formatSnippet, isSnippetKind, type Snippet } from "./menus/formatSnippet";

export interface SourceFallbackEditorProps {
  value: string;
  readOnly?: boolean;
  autoFocus?: boolean;
  issueLine?: number | null;
  searchQuery?: string;
  onChange: (text: string) => void;
  onSelectionChange?: (context: SelectionContext) => void;
  onContextMenu?: (event: React.MouseEvent) => void;
}

// The menus' command names onto the formatting snippets (the rich editor parses the same ones); a link given an
// address takes it in place of the placeholder, selected.
export function fallbackSnippet(kind: string, selected: string, payload?: unknown): Snippet | null {
  const snippetKind = kind === "bulletList" ? "bulletedList" : kind;
  if (!isSnippetKind(snippetKind)) return null;
  const snippet = formatSnippet(snippetKind, selected);
  const href = (payload as { href?: unknown } | undefined)?.href;
  if (snippetKind !== "link" || typeof href !== "string" || href === "") return snippet;
  const head = snippet.text.slice(0, snippet.selectionStart);
  return { text: head + href + ")", selectionStart: head.length, selectionEnd: head.length + href.length };
}

const rawFrame = (fn: () => void) =>
  typeof requestAnimationFrame === "function" ? requestAnimationFrame(fn) : setTimeout(fn, 0);
const SNIPPET_COMMANDS = ["bold", "italic", "link", "bulletList", "numberedList", "taskList", "quote", "codeBlock"];

export const SourceFallbackEditor = forwardRef<EditorHandle, SourceFallbackEditorProps>(function SourceFallbackEditor(
  props,
  ref,
) {
  const { value, readOnly = false, autoFocus = false, issueLine = null, searchQuery = "" } = props;
  const { onChange, onSelectionChange, onContextMenu } = props;
  const editorRef = useRef<SourceEditorHandle>(null);
  const valueRef = useRef(value);
  valueRef.current = value;
  const readOnlyRef = useRef(readOnly);
  readOnlyRef.current = readOnly;

  const context = useCallback((): SelectionContext | null => {
    const editor = editorRef.current;
    if (!editor) return null;
    const text = editor.value();
    const sel = editor.selection();
    const from = Math.min(sel.start, sel.end);
    const to = Math.max(sel.start, sel.end);
    return {
      from,
      to,
      empty: from === to,
      selectedMarkdown: text.slice(from, to),
      beforeMarkdown: text.slice(0, from),
      afterMarkdown: text.slice(to),
      blockType: null,
      selectedNodeType: null,
      headingPath: [],
      table: null,
    };
  }, []);

  const report = useCallback(() => {
    const c = context();
    if (c && onSelectionChange) onSelectionChange(c);
  }, [context, onSelectionChange]);

  // Replaces [from, to) and then selects [selFrom, selTo) inside the inserted text (the caret after it by default).
  const splice = useCallback(
    (text: string, from: number, to: number, selFrom = text.length, selTo = text.length) => {
      if (readOnlyRef.current) return;
      const current = editorRef.current?.value() ?? valueRef.current;
      const next = current.slice(0, from) + text + current.slice(to);
      onChange(next);
      rawFrame(() => {
        const editor = editorRef.current;
        if (!editor) return;
        editor.focus();
        editor.setSelection(from + selFrom, from + selTo);
        report();
      });
    },
    [onChange, report],
  );

  const replaceSelection = useCallback(
    (text: string, selFrom?: number, selTo?: number) => {
      const c = context();
      const from = c?.from ?? valueRef.current.length;
      splice(text, from, c?.to ?? from, selFrom, selTo);
    },
    [context, splice],
  );

  const historyKey = (redo: boolean) => {
    const t = editorRef.current?.textarea;
    if (!t) return false;
    const key = redo ? "y" : "z";
    t.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true }));
    return true;
  };

  useImperativeHandle(
    ref,
    (): EditorHandle => ({
      insertMarkdown: (text) => replaceSelection(text),
      replaceSelection: (text) => replaceSelection(text),
      replaceRange: (text, range) => {
        const length = (editorRef.current?.value() ?? valueRef.current).length;
        const from = Math.min(Math.max(0, range.from), length);
        const to = Math.min(Math.max(from, range.to), length);
        splice(text, from, to);
      },
      getMarkdown: () => editorRef.current?.value() ?? valueRef.current,
      getMarkdownRange: (range) => {
        const text = editorRef.current?.value() ?? valueRef.current;
        const from = Math.min(Math.max(0, range.from), text.length);
        return text.slice(from, Math.min(Math.max(from, range.to), text.length));
      },
      getSelectedMarkdown: () => context()?.selectedMarkdown ?? "",
      getSelectionContext: context,
      runCommand: (command, payload) => {
        if (readOnlyRef.current) return false;
        if (command === "undo" || command === "redo") return historyKey(command === "redo");
        if (command === "table") {
          replaceSelection("| A | B |\n| - | - |\n|  |  |");
          return true;
        }
        if (command === "heading") {
          const level = Number((payload as { level?: unknown } | undefined)?.level ?? 2);
          const n = Math.min(6, Math.max(1, Number.isFinite(level) ? Math.round(level) : 2));
          replaceSelection("#".repeat(n) + " Heading");
          return true;
        }
        if (!SNIPPET_COMMANDS.includes(command)) return false;
        const snippet = fallbackSnippet(command, context()?.selectedMarkdown ?? "", payload);
        if (!snippet) return false;
        replaceSelection(snippet.text, snippet.selectionStart, snippet.selectionEnd);
        return true;
      },
      applyFormat: (kind) => {
        const snippet = fallbackSnippet(kind, context()?.selectedMarkdown ?? "");
        if (snippet) replaceSelection(snippet.text, snippet.selectionStart, snippet.selectionEnd);
      },
      setCursorFromPoint: () => null,
      focus: () => editorRef.current?.focus(),
    }),
    [context, replaceSelection, splice],
  );

  useEffect(() => {
    if (autoFocus && !readOnly) editorRef.current?.focus();
    // Only when first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <MarkdownSourceTextarea
      ref={editorRef}
      className="source-fallback-editor"
      value={value}
      readOnly={readOnly}
      spellCheck={false}
      issueLine={issueLine}
      searchQuery={searchQuery}
      onValueChange={(text) => {
        if (!readOnlyRef.current) onChange(text);
      }}
      onSelect={report}
      onKeyUp={report}
      onMouseUp={report}
      onFocus={report}
      onContextMenu={onContextMenu}
    />
  );
});
