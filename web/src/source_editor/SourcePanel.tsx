// The resizable panel beside the rich surface that edits the current document as Markdown text. Edits reach the
// document as a draft at once and as a commit after a short quiet time.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useMessages } from "../index/messages/catalogue";
import { SOURCE_PANEL_COMMIT_DELAY_MS, SOURCE_PANEL_MAX_WIDTH, SOURCE_PANEL_MIN_WIDTH } from "./constants";
import { MarkdownSourceTextarea } from "./MarkdownSourceTextarea";
import {
  committedDocument,
  documentHistoryKey,
  panelReaction,
  widthForHandleKey,
  type PanelDocument,
  type SourcePanelDraft,
} from "./panel";

export interface SourcePanelProps {
  document: PanelDocument;
  // The window's newest record, null once the document was replaced (by default the rendered one).
  latestDocument?: () => PanelDocument | null;
  width: number;
  minWidth?: number;
  maxWidth?: number;
  onWidthChange: (width: number, final: boolean) => void;
  onDocumentChange: (doc: PanelDocument) => void;
  onDraftChange: (draft: SourcePanelDraft | null) => void;
}

export function SourcePanel({
  document: doc,
  latestDocument,
  width,
  minWidth = SOURCE_PANEL_MIN_WIDTH,
  maxWidth = SOURCE_PANEL_MAX_WIDTH,
  onWidthChange,
  onDocumentChange,
  onDraftChange,
}: SourcePanelProps) {
  const { t } = useMessages();
  const [text, setText] = useState(doc.source);
  // The editor's history key changes in the same render as the text it starts from.
  const [historyKey, setHistoryKey] = useState(() => documentHistoryKey(doc));
  const state = useRef({ key: documentHistoryKey(doc), taken: doc.source, text: doc.source });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const docRef = useRef(doc);
  docRef.current = doc;
  const callbacks = useRef({ onWidthChange, onDocumentChange, onDraftChange, latestDocument });
  callbacks.current = { onWidthChange, onDocumentChange, onDraftChange, latestDocument };
  const [resizing, setResizing] = useState(false);
  const endResize = useRef<(() => void) | null>(null);
  const widthRef = useRef(width);
  widthRef.current = width;

  const cancelCommit = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useLayoutEffect(() => {
    const s = state.current;
    const reaction = panelReaction({ ...s, pending: timer.current !== null }, doc);
    if (reaction.kind === "reset") {
      cancelCommit();
      s.key = reaction.key;
      s.taken = s.text = reaction.text;
      setText(reaction.text);
      setHistoryKey(reaction.key);
      callbacks.current.onDraftChange(null);
    } else if (reaction.kind === "take") {
      s.taken = s.text = reaction.text;
      setText(reaction.text);
    } else if (reaction.kind === "settled") {
      cancelCommit();
      callbacks.current.onDraftChange(null);
    }
  }, [doc]);

  const edit = useCallback((next: string) => {
    state.current.text = next;
    setText(next);
    callbacks.current.onDraftChange({ documentId: docRef.current.id, source: next, editorValidationError: null });
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      // Carried onto the newest record: the rendered one may be older (a save, a rich edit) than the window's.
      const latest = callbacks.current.latestDocument;
      const base = latest ? latest() : docRef.current;
      if (base) callbacks.current.onDocumentChange(committedDocument(base, state.current.text));
    }, SOURCE_PANEL_COMMIT_DELAY_MS);
  }, []);

  useEffect(
    () => () => {
      cancelCommit();
      endResize.current?.();
    },
    [],
  );

  const pointerDown = (e: PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    endResize.current?.();
    const startX = e.clientX;
    const startWidth = widthRef.current;
    let lastX = startX;
    const root = window.document.documentElement;
    setResizing(true);
    root.setAttribute("data-resizing-source-panel", "true");
    const move = (ev: globalThis.PointerEvent) => {
      ev.preventDefault();
      lastX = ev.clientX;
      callbacks.current.onWidthChange(startWidth + (lastX - startX), false);
    };
    const finish = (ev: globalThis.PointerEvent) => {
      // A cancel may carry no position; the last move's one stands in.
      const x = ev.type === "pointercancel" ? lastX : ev.clientX;
      callbacks.current.onWidthChange(startWidth + (x - startX), true);
      stop();
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", finish);
      window.removeEventListener("pointercancel", finish);
      root.removeAttribute("data-resizing-source-panel");
      setResizing(false);
      endResize.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", finish);
    window.addEventListener("pointercancel", finish);
    endResize.current = stop;
  };

  const handleKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    const next = widthForHandleKey(e.key, widthRef.current);
    if (next === null) return;
    e.preventDefault();
    callbacks.current.onWidthChange(next, true);
  };

  return (
    <aside
      className="source-panel"
      aria-label={t("sourcePanelLabel")}
      data-resizing={resizing ? "true" : "false"}
      style={{ width, minWidth: width, flexBasis: width }}
    >
      <MarkdownSourceTextarea
        className="source-fallback-editor"
        spellCheck={false}
        value={text}
        highlightValue={text}
        historyKey={historyKey}
        onValueChange={edit}
        onContextMenu={(e) => e.stopPropagation()}
      />
      <button
        type="button"
        className="source-panel-resize-handle"
        aria-label={t("sourcePanelResizeHandle")}
        aria-valuemin={minWidth}
        aria-valuemax={maxWidth}
        aria-valuenow={width}
        onPointerDown={pointerDown}
        onKeyDown={handleKey}
      />
    </aside>
  );
}
