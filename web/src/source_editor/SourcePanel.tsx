// The resizable panel beside the rich surface that edits the current document as Markdown text. Edits reach the
// document as a draft at once and as a commit after a short quiet time; a text from elsewhere comes in when its
// revision is newer than the one the panel's text stands on and no edit of the panel's own is waiting.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useMessages } from "../index/messages/catalogue";
import { SOURCE_PANEL_COMMIT_DELAY_MS, SOURCE_PANEL_MAX_WIDTH, SOURCE_PANEL_MIN_WIDTH } from "./constants";
import { MarkdownSourceTextarea } from "./MarkdownSourceTextarea";
import {
  committedDocument,
  documentHistoryKey,
  panelRevision,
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
  // Answers the revision the panel's text stands on after the commit.
  onDocumentChange: (doc: PanelDocument) => number | void;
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
  // Raised with every text the panel takes from the window, so that its editor takes it too.
  const [taken, setTaken] = useState(0);
  const keyRef = useRef(historyKey);
  const textRef = useRef(doc.source);
  // The revision the panel's text stands on.
  const standsOn = useRef(panelRevision(doc));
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

  // The window's text, when it is newer than the panel's and the panel has no edit of its own waiting.
  const takeNewer = useCallback(() => {
    const d = docRef.current;
    if (timer.current !== null || panelRevision(d) <= standsOn.current) return;
    standsOn.current = panelRevision(d);
    textRef.current = d.source;
    setText(d.source);
    setTaken((n) => n + 1);
  }, []);

  useLayoutEffect(() => {
    // Another file identity (a save, a new path): the undo history starts afresh.
    const key = documentHistoryKey(doc);
    if (key !== keyRef.current) {
      keyRef.current = key;
      setHistoryKey(key);
    }
    takeNewer();
  }, [doc, takeNewer]);

  const edit = useCallback((next: string) => {
    textRef.current = next;
    setText(next);
    callbacks.current.onDraftChange({
      documentId: docRef.current.id, source: next, editorValidationError: null, revision: standsOn.current,
    });
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      // Carried onto the newest record: the rendered one may be older (a save, a rich edit) than the window's.
      const latest = callbacks.current.latestDocument;
      const base = latest ? latest() : docRef.current;
      if (!base) return;
      const now = callbacks.current.onDocumentChange(committedDocument(base, textRef.current, standsOn.current));
      if (typeof now === "number") standsOn.current = now;
      callbacks.current.onDraftChange(null);
      takeNewer();
    }, SOURCE_PANEL_COMMIT_DELAY_MS);
  }, [takeNewer]);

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
        valueRevision={taken}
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
