// The editing surface of a document window: picks the rich editor, its read-only form or the source fallback for
// the document it is given, keeps the rendering in step with edits, and hands every change back as a new record.
import "../styles/documentStyles.css";
import "./editorSurface.css";
import "./editorChrome.css";
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Info } from "lucide-react";
import type { AppSettings } from "../index/native/records";
import { documentsApi, windowApi } from "../index/native/nativeApi";
import { revisionOf, type DocumentRecord, type SourceSnapshot } from "../index/document/documentRules";
import { takeEarlyInput, type EarlyInput } from "../index/document/earlyInput";
import { InputQueue } from "./inputQueue";
import { preloadMathTypesetter } from "../index/math";
import { recordTimestamp } from "../index/performance";
import { useMessages, type MessageKey } from "../index/messages/catalogue";
import { validateRichEditorMarkdown } from "../rich_editor/editRules";
import type { EditorHandle, SelectionContext } from "./editorHandle";
import {
  EditorSurfaceContext,
  type ContextAnchor,
  type EditorSurfaceState,
  type LinkEditorPlace,
} from "./editorSurfaceContext";
import { EditRenderLoop, renderChecked, type RenderLoopDeps } from "./editRenderLoop";
import { FrontMatterPanel } from "./FrontMatterPanel";
import { LargeSourceView } from "./LargeSourceView";
import { parseFrontMatterEntries } from "./frontMatterEntries";
import { PreviewSurface } from "./PreviewSurface";
import { RichDocumentSurface, type RichSurfaceHandle } from "./RichDocumentSurface";
import { SourceFallbackEditor } from "./SourceFallbackEditor";
import { chooseAndInsertImage } from "./images/chooseImage";
import { setRemoteImagesAllowed, showRefusedImagesBlocked } from "./images/remoteImageGate";
import { SurfaceMenus } from "./menus/SurfaceMenus";
import { useShownLock } from "./shownLock";
import { chooseSurface, takeSourceSnapshot, type SnapshotSource } from "./surfaceChoice";
import { useRichSurfaceReadiness } from "./useRichSurfaceReadiness";
import { useAiAssistant } from "../AiAssistantPanel/useAiAssistant";

export interface EditorScreenProps {
  document: DocumentRecord;
  // The window's newest record of this surface's document, null once the surface is replaced (by default the
  // rendered one).
  latestDocument?: () => DocumentRecord | null;
  query: string;
  settings: AppSettings | null;
  autoFocus?: boolean;
  sourceLocked?: boolean;
  previewToggleRequest?: number;
  // Every change of source, validation state or rendering, named by the revision it was made on (`revision`);
  // answers the revision the editor's text stands on afterwards.
  onDocumentChange: (doc: DocumentRecord) => number | void;
  onSave: () => unknown;
  onOpenSettings: (section?: string) => unknown;
  onOpenRelativeDocument: (basePath: string, href: string) => unknown;
  onSourceSnapshotChange: (getSource: (() => SourceSnapshot) | null) => void;
}

const NOTICE_MS = 3000;
const identityOf = (doc: DocumentRecord) => doc.id + "\u0000" + (doc.path ?? "");

export function EditorScreen(props: EditorScreenProps) {
  const { document: doc, query, settings, autoFocus = false, sourceLocked = false, previewToggleRequest = 0 } = props;
  const { t } = useMessages();
  const allowRemoteImages = settings?.allow_remote_images ?? false;
  // Read where elements are made (the rich editor's images, diagrams), before any effect of this render runs.
  setRemoteImagesAllowed(allowRemoteImages);
  const propsRef = useRef(props);
  propsRef.current = props;
  const docRef = useRef(doc);
  docRef.current = doc;
  // Every asynchronous answer and every edit is measured against this, never against the rendered record: React
  // may not have rendered the newest edit yet.
  const newest = useCallback((): DocumentRecord | null => {
    const latest = propsRef.current.latestDocument;
    return latest ? latest() : docRef.current;
  }, []);

  const [storedValidationError, setStoredValidationError] = useState<MessageKey | null>(null);
  // The revision the rich editor's last invalid text became.
  const [lastInvalidRevision, setLastInvalidRevision] = useState<number | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [previewMode, setPreviewMode] = useState(false);
  const [selection, setSelection] = useState<SelectionContext | null>(null);
  const [contextAnchor, setContextAnchor] = useState<ContextAnchor | null>(null);
  const [linkEditor, setLinkEditor] = useState<LinkEditorPlace | null>(null);
  const [notice, setNotice] = useState<MessageKey | null>(null);
  // The revision the rich editor's last text became.
  const editorRevision = useRef<number | null>(null);
  const keepAnchor = useRef(false);

  // A different document starts afresh.
  const identity = identityOf(doc);
  const [seenIdentity, setSeenIdentity] = useState(identity);
  if (seenIdentity !== identity) {
    setSeenIdentity(identity);
    setStoredValidationError(null);
    setLastInvalidRevision(null);
    setLoadError(null);
    setPreviewMode(false);
    editorRevision.current = null;
  }

  const choice = useMemo(
    () =>
      chooseSurface({
        document: doc,
        sourceLocked,
        lastInvalidRevision,
        // Set when the editor's record is handed on, so it is current whenever that record renders.
        lastEditorRevision: editorRevision.current,
        loadError,
        storedValidationError,
      }),
    [doc, sourceLocked, lastInvalidRevision, loadError, storedValidationError],
  );
  const choiceRef = useRef(choice);
  choiceRef.current = choice;
  const shownSourceLock = useShownLock(sourceLocked);
  const frontMatterEntries = useMemo(
    () => (choice.frontMatter ? parseFrontMatterEntries(choice.frontMatter) : []),
    [choice.frontMatter],
  );

  const { documentSurfaceRef, handleRichSurfaceReady, mountNow, richSurfaceMounted, richSurfaceReady } = useRichSurfaceReadiness(
    doc.id,
    doc.path,
    choice.useFallback || previewMode,
  );
  const richRef = useRef<RichSurfaceHandle>(null);
  const fallbackRef = useRef<EditorHandle>(null);
  const richReadyRef = useRef(false);
  richReadyRef.current = richSurfaceReady && !previewMode && !choice.useFallback;

  // Clicks and keys in the order they were pressed (inputQueue.ts): while the live editor builds, the rendered view
  // takes the keys typed after a click in it; they go into the editor, at that click, in the commit that shows it
  // (after its scroll position is back); keys that come out of order with the clicks go where they belong.
  const previewRef = useRef<HTMLDivElement>(null);
  // A key before any click in the rendered view has no place there: the editor builds at once, its loading
  // overlay showing, so that the key is refused in sight.
  const [keyRefused, setKeyRefused] = useState(false);
  const input = useMemo(
    () =>
      new InputQueue({
        view: { element: () => previewRef.current, scroller: () => documentSurfaceRef.current },
        editor: {
          element: () => richRef.current?.editorElement() ?? null,
          hasFocus: () => {
            const element = richRef.current?.editorElement();
            return !!element && element.contains(element.ownerDocument.activeElement);
          },
          placeAt: (x, y) => richRef.current?.placeCaretAt(x, y) ?? false,
          type: (keys, at) => {
            // Typed at a kept place, away from the caret: the view stays where the user looks.
            const surface = documentSurfaceRef.current;
            const top = surface?.scrollTop ?? 0;
            richRef.current?.typeKeys(keys, at);
            if (at && surface) surface.scrollTop = top;
          },
          mark: () => richRef.current?.markCaret() ?? null,
          forget: (marks) => richRef.current?.forgetCaretMarks(marks),
          focus: () => richRef.current?.focus(),
        },
        roundTrip: () => windowApi.roundTrip(),
        startFocused: autoFocus,
        onUnplaced: () => {
          mountNow();
          setKeyRefused(true);
        },
      }),
    [identity],
  );
  useEffect(() => {
    if (richSurfaceReady) setKeyRefused(false);
  }, [richSurfaceReady]);
  const early = useRef<EarlyInput | undefined>(undefined);
  // Before the first frame: a key typed while the window was blank shows with the document, and none falls
  // between the window's own listeners and the queue's.
  useLayoutEffect(() => {
    early.current = takeEarlyInput();
  }, []);
  const inputMode =
    choice.useFallback || previewMode || choice.richReadOnly || sourceLocked ? "off" : richSurfaceReady ? "live" : "view";
  useLayoutEffect(() => {
    if (inputMode === "view") input.viewing(early.current);
    else if (inputMode === "live") input.live(early.current);
    else input.off();
  }, [inputMode, input]);
  useLayoutEffect(() => () => input.dispose(), [input]);

  // The live editor once it is ready for the newest record: a save that names an untitled document builds it
  // again, and an image that waited for that save goes into the new one. Null once the surface has gone.
  const readyFor = useRef<string | null>(null);
  const readyWaiters = useRef<(() => void)[]>([]);
  const wakeReadyWaiters = () => {
    const waiters = readyWaiters.current;
    readyWaiters.current = [];
    for (const wake of waiters) wake();
  };
  const unmounted = useRef(false);
  const onRichReady = useCallback(() => {
    readyFor.current = identityOf(docRef.current);
    handleRichSurfaceReady();
  }, [handleRichSurfaceReady]);
  useEffect(() => wakeReadyWaiters(), [richSurfaceReady, previewMode, choice.useFallback]);
  useEffect(
    () => () => {
      unmounted.current = true;
      wakeReadyWaiters();
    },
    [],
  );
  const readyRichEditor = useCallback(async (): Promise<RichSurfaceHandle | null> => {
    for (;;) {
      const now = newest();
      if (unmounted.current || !now) return null;
      const rich = richRef.current;
      if (richReadyRef.current && rich && readyFor.current === identityOf(now) && identityOf(docRef.current) === identityOf(now))
        return rich;
      await new Promise<void>((wake) => readyWaiters.current.push(wake));
    }
  }, [newest]);

  const renderDeps = useMemo<RenderLoopDeps>(
    () => ({
      render: (source, path) => documentsApi.renderMarkdown(source, path),
      waitForMath: (html) => preloadMathTypesetter(html),
      latest: newest,
      commit: (record) => {
        recordTimestamp("edit-render-commit");
        startTransition(() => void propsRef.current.onDocumentChange(record));
      },
    }),
    [newest],
  );
  useEffect(() => showRefusedImagesBlocked(window.document), []);
  const loopRef = useRef<EditRenderLoop | null>(null);
  if (loopRef.current === null) loopRef.current = new EditRenderLoop(renderDeps, doc);
  useEffect(() => loopRef.current!.observe(doc), [doc]);
  useEffect(() => () => loopRef.current!.dispose(), []);

  // What the window reads before it saves or exports: the rich editor's changes not reported yet are handed over
  // first, so the newest record holds them.
  const snapshot = useCallback((): SourceSnapshot => {
    if (richReadyRef.current && !choiceRef.current.useFallback && !choiceRef.current.richReadOnly)
      richRef.current?.flushPendingChanges();
    const current = newest() ?? docRef.current;
    let source: SnapshotSource = { kind: "none" };
    const fallback = fallbackRef.current;
    if (choiceRef.current.useFallback && fallback) source = { kind: "fallback", text: fallback.getMarkdown() };
    return takeSourceSnapshot(current, source);
  }, [newest]);

  useEffect(() => {
    propsRef.current.onSourceSnapshotChange(snapshot);
    return () => propsRef.current.onSourceSnapshotChange(null);
  }, [snapshot]);

  const handleRichChange = useCallback((markdown: string, base: number): number => {
    // An unclosed fence: the rich editor cannot write this document. Under the source panel's lock an edit can only
    // have been made before the lock was drawn; it is taken, and the panel's text is put together with it.
    if (choiceRef.current.syntaxIssue !== null) return base;
    const current = newest();
    if (!current) return base;
    const result = validateRichEditorMarkdown(current.source, markdown, true);
    setStoredValidationError(result.editorValidationError);
    const now = propsRef.current.onDocumentChange({
      ...current,
      source: result.source,
      editor_validation_error: result.editorValidationError,
      dirty: true,
      revision: base,
    });
    const revision = typeof now === "number" ? now : base;
    editorRevision.current = revision;
    if (result.editorValidationError) setLastInvalidRevision(revision);
    return revision;
  }, []);

  const handleFallbackChange = useCallback((text: string, base: number): number => {
    const current = newest();
    if (!current) return base;
    setStoredValidationError(null);
    const now = propsRef.current.onDocumentChange({
      ...current, source: text, editor_validation_error: null, dirty: true, revision: base,
    });
    return typeof now === "number" ? now : base;
  }, []);

  // The editor reports its selection after every key: the screen that reads it is drawn after the key's own
  // frame, not before it (whoever acts on a selection asks the editor for it then).
  const handleSelection = useCallback((context: SelectionContext) => {
    const keep = keepAnchor.current;
    startTransition(() => {
      setSelection(context);
      if (!keep) setContextAnchor(null);
    });
  }, []);

  const clearContextAnchor = useCallback(() => setContextAnchor(null), []);
  // Entering preview mode: what stood over the live editor goes with it (the AI panel closes on its own).
  const closeTransientUi = useCallback(() => {
    setContextAnchor(null);
    setLinkEditor(null);
  }, []);

  // A secondary click sets the anchor the selection toolbar opens at.
  const handleSecondaryPointer = useCallback((e: MouseEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest("img, pre, code, .rich-code-block")) {
      setContextAnchor(null);
      return;
    }
    const selection = window.getSelection();
    let inside = false;
    if (selection && !selection.isCollapsed && selection.rangeCount > 0) {
      for (const r of selection.getRangeAt(0).getClientRects()) {
        if (e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom) inside = true;
      }
    }
    if (!inside) {
      selection?.removeAllRanges();
      keepAnchor.current = true;
      try {
        const context = richRef.current?.setCursorFromPoint(e.clientX, e.clientY) ?? null;
        if (context) setSelection(context);
      } finally {
        keepAnchor.current = false;
      }
    }
    setContextAnchor({ x: e.clientX, y: e.clientY });
  }, []);

  // Preview mode: each raised request toggles it; entering renders first unless the rendering is current.
  const lastToggleRequest = useRef(previewToggleRequest);
  const toggleRun = useRef(0);
  const toggleRunning = useRef(false);
  const previewModeRef = useRef(previewMode);
  previewModeRef.current = previewMode;
  useEffect(() => {
    const previous = lastToggleRequest.current;
    lastToggleRequest.current = previewToggleRequest;
    if (!(previewToggleRequest > previous) || previewToggleRequest <= 0) return;
    if (choiceRef.current.useFallback || propsRef.current.sourceLocked || toggleRunning.current) return;
    if (previewModeRef.current) {
      setPreviewMode(false);
      return;
    }
    const run = ++toggleRun.current;
    toggleRunning.current = true;
    void (async () => {
      try {
        // The editor's pending changes reach the record first; the preview shows the record's revision.
        snapshot();
        const start = newest();
        if (!start) return;
        const loop = loopRef.current!;
        if (start.html !== "" && revisionOf(start) === loop.lastRendered) {
          closeTransientUi();
          setPreviewMode(true);
          return;
        }
        const unchanged = () => {
          const now = newest();
          return (
            now !== null &&
            run === toggleRun.current &&
            identityOf(now) === identityOf(start) &&
            revisionOf(now) === revisionOf(start)
          );
        };
        const result = await renderChecked(renderDeps, start.source, start.path, unchanged);
        const latest = result && newest();
        if (!result || !latest) return;
        propsRef.current.onDocumentChange({
          ...latest,
          html: result.html,
          headings: result.headings,
          blocks: result.blocks,
          revision: revisionOf(start),
        });
        loop.markRendered(revisionOf(start));
        closeTransientUi();
        setPreviewMode(true);
      } finally {
        if (run === toggleRun.current) toggleRunning.current = false;
      }
    })();
  }, [previewToggleRequest, snapshot, renderDeps, closeTransientUi, newest]);

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const currentEditor = useCallback((): EditorHandle | null => {
    if (choiceRef.current.useFallback) return fallbackRef.current;
    return richReadyRef.current ? richRef.current : null;
  }, []);
  const runCommand = useCallback(
    (command: string, payload?: unknown) => {
      if (!choiceRef.current.useFallback && choiceRef.current.richReadOnly) return false;
      return currentEditor()?.runCommand(command, payload) ?? false;
    },
    [currentEditor],
  );
  const editorRoot = useCallback(
    () => documentSurfaceRef.current?.querySelector(".rich-editor-root") ?? null,
    [documentSurfaceRef],
  );
  const surfaceState = useMemo<EditorSurfaceState>(
    () => ({
      selection,
      contextAnchor,
      clearContextAnchor,
      linkEditor,
      setLinkEditor,
      currentEditor,
      runCommand,
      toolbarReadOnly: choice.richReadOnly || choice.useFallback,
      editorRoot,
    }),
    [selection, contextAnchor, clearContextAnchor, linkEditor, currentEditor, runCommand, choice.richReadOnly,
      choice.useFallback, editorRoot],
  );

  const ai = useAiAssistant({
    settings, selection, previewMode, onSave: async () => props.onSave(), onOpenSettings: (section) => void props.onOpenSettings(section),
    document: { ...doc, source: choice.useFallback ? doc.source : choice.body },
    editor: () => (choice.useFallback ? fallbackRef.current : richRef.current),
    currentDocument: newest,
    readyEditor: readyRichEditor,
    sourceLocked: sourceLocked || choice.richReadOnly, richSurface: !choice.useFallback && !previewMode,
  });
  const chooseImage = useCallback(() => {
    void chooseAndInsertImage({
      readOnly: () => choiceRef.current.useFallback || choiceRef.current.richReadOnly,
      currentDocument: newest,
      onSave: () => propsRef.current.onSave(),
      adapter: () => richRef.current,
      readyAdapter: readyRichEditor,
    });
  }, [newest, readyRichEditor]);
  // The image panel takes the toolbar's place: the right-click point it was opened from is spent, or the toolbar
  // would come back there once the panel closes.
  const openImagePanel = useCallback(
    (position: Parameters<typeof ai.openImagePanel>[0]) => {
      closeTransientUi();
      ai.openImagePanel(position);
    },
    [closeTransientUi, ai.openImagePanel],
  );
  const note = choice.note;
  const liveClass = "rich-editor-live-surface " + (richSurfaceReady ? "is-ready" : "is-preparing");
  return (
    <EditorSurfaceContext.Provider value={surfaceState}>
      <div className="editor-screen" data-document-id={doc.id}>
        {/* The AI panel, the link editor and the selection toolbar mount here (they read the surface context). */}
        {ai.panel}
        <SurfaceMenus onInsertImage={chooseImage} onGenerateImage={openImagePanel} onOpenAi={ai.openAiPanel} hidden={ai.aiPanelOpen} />
        <section
          ref={documentSurfaceRef as React.RefObject<HTMLElement>}
          className="editor-document-surface"
          aria-label={t("editorSurfaceLabel")}
        >
          {/* The AI review card and the image waiting bubble mount here. */}
          {ai.overlays}
          {choice.useFallback && note ? (
            <div className="source-fallback-shell">
              <div className="source-fallback-note muted">
                <Info size={16} aria-hidden="true" />
                <span>
                  {t(note.key)}
                  {note.issue && (
                    <span className="source-fallback-error-detail">
                      {t("editorFallbackIssue", { line: note.issue.line, snippet: note.issue.snippet })}
                    </span>
                  )}
                  {note.loadError && <span className="source-fallback-error-detail">{note.loadError}</span>}
                  {choice.viewOnly && (
                    <span className="source-fallback-error-detail">
                      {t("editorHugeFileReadOnly", { size: (doc.source.length / 1_000_000).toFixed(1) })}
                    </span>
                  )}
                </span>
              </div>
              {choice.viewOnly ? (
                <LargeSourceView text={doc.source} label={t("editorSurfaceLabel")} autoFocus={autoFocus} />
              ) : (
                <SourceFallbackEditor
                  ref={fallbackRef}
                  value={doc.source}
                  revision={revisionOf(doc)}
                  readOnly={sourceLocked}
                  autoFocus={autoFocus}
                  issueLine={choice.issueLine}
                  searchQuery={query}
                  onChange={handleFallbackChange}
                  onSelectionChange={handleSelection}
                />
              )}
            </div>
          ) : (
            <div className="rich-editor-stack">
              {(!richSurfaceReady || previewMode) && (
                <div ref={previewRef} className="rich-editor-preview-surface">
                  <FrontMatterPanel entries={frontMatterEntries} />
                  <PreviewSurface
                    document={doc}
                    allowRemoteImages={allowRemoteImages}
                    onOpenRelativeDocument={props.onOpenRelativeDocument}
                  />
                </div>
              )}
              {richSurfaceMounted && !previewMode && (
                <div className={liveClass} data-ready-for={richSurfaceReady ? (readyFor.current ?? undefined) : undefined}>
                  <FrontMatterPanel entries={frontMatterEntries} />
                  <RichDocumentSurface
                    ref={richRef}
                    value={choice.body}
                    revision={revisionOf(doc)}
                    codeHighlightHtml={doc.html}
                    searchQuery={query}
                    aiPreview={ai.aiPreview}
                    syntaxIssue={choice.syntaxIssue}
                    documentId={doc.id}
                    documentPath={doc.path}
                    allowRemoteImages={allowRemoteImages}
                    autoFocus={autoFocus}
                    readOnly={choice.syntaxIssue !== null || shownSourceLock}
                    loadingShown={keyRefused}
                    onChange={handleRichChange}
                    onSelectionChange={handleSelection}
                    onLoadError={setLoadError}
                    onReady={onRichReady}
                    onContextMenu={handleSecondaryPointer}
                    onSecondaryMouseDown={handleSecondaryPointer}
                    onOpenRelativeDocument={props.onOpenRelativeDocument}
                    onClipboardImagePasteUnavailable={() =>
                      setNotice(docRef.current.path ? "clipboardImagePasteFailed" : "clipboardImagePasteSaveFirst")
                    }
                  />
                </div>
              )}
            </div>
          )}
        </section>
        {notice && (
          <div className="toast" role="status" onAnimationEnd={() => setNotice(null)}>
            {t(notice)}
          </div>
        )}
      </div>
    </EditorSurfaceContext.Provider>
  );
}
