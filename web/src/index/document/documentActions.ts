// Everything a document window does to its document: opening, replacing, edits, saving, the unsaved-changes
// prompt, open requests, recent documents, drops, links, the outside-change check and the embedded export.
// Each function reads the holders at the moment it needs them, so an answer that arrives late compares against the
// document as it is now.
import { message as text } from "../messages/catalogue";
import { nativeApi } from "../native/nativeApi";
import type { DocumentDrop, DocumentSnapshot, OpenDocumentRequest, RecentDocument } from "../native/records";
import { recordEvent, recordMeasure, recordTimestamp } from "../performance";
import {
  bytesReplacedBySave,
  createUntitledDocument,
  defaultEmbeddedExportPath,
  defaultSavePath,
  documentMetrics,
  errorText,
  fileNameOfPath,
  hasUnsavedChanges,
  importablePaths,
  isEmptyUntitled,
  liveDocument,
  markdownPaths,
  onIdentityOf,
  sameText,
  type DocumentRecord,
  type EditorSourceSnapshot,
  type SourcePanelDraft,
  type SourceSnapshot,
} from "./documentRules";
import { preloadMathTypesetter } from "../math";
import type { WindowCore } from "./windowCore";

export type DocumentActions = ReturnType<typeof createDocumentActions>;

const ignore = () => undefined;

export function createDocumentActions(core: WindowCore) {
  const h = core.holders;
  const api = nativeApi;

  const unsaved = () => hasUnsavedChanges(h.currentDocument, h.sourcePanelDraft, h.editorSourceSnapshot);
  const live = () => liveDocument(h.currentDocument, h.sourcePanelDraft, h.editorSourceSnapshot, h.lastEditOrigin);

  const clearDraft = () => {
    h.sourcePanelDraft = null;
    core.setSourcePanelDirty(false);
  };

  // Recent documents.
  const applyRecentDocuments = (documents: RecentDocument[]) => {
    h.recentDocumentsRevision += 1;
    core.setRecentDocuments(documents);
  };
  const loadInitialRecentDocuments = async () => {
    const revision = h.recentDocumentsRevision;
    const documents = await api.loadRecentDocuments();
    if (h.recentDocumentsRevision === revision && Array.isArray(documents)) applyRecentDocuments(documents);
  };
  const recordOpenedDocument = async (doc: DocumentSnapshot) => {
    if (!doc.path) return;
    try {
      applyRecentDocuments(await api.recordRecentDocument(doc.path, doc.title));
    } catch {
      // The list stays as it was.
    }
  };
  const removeRecentDocument = async (path: string) => {
    try {
      applyRecentDocuments(await api.removeRecentDocument(path));
    } catch {
      // The list stays as it was.
    }
  };
  const recordDroppedRecentDocuments = async (paths: string[]) => {
    const markdown = markdownPaths(paths);
    const importable = importablePaths(paths);
    if (importable.length > 0) await api.revokeImportPaths(importable).catch(ignore);
    if (markdown.length === 0) return;
    try {
      for (const path of markdown) applyRecentDocuments(await api.recordRecentDocument(path, fileNameOfPath(path)));
    } catch {
      core.showToast("addRecentDocumentsFailed");
    } finally {
      await api.revokeOpenPaths(markdown).catch(ignore);
    }
  };

  // A file that is not valid UTF-8 shows U+FFFD where its bytes were; the user hears it when it opens.
  const tellLossyDecoding = (doc: DocumentSnapshot): boolean => {
    const bytes = doc.replaced_bytes ?? 0;
    if (bytes <= 0) return false;
    core.showToast("lossyDocumentOpened", { bytes });
    return true;
  };
  const confirmLossySave = async (bytes: number): Promise<boolean> => {
    try {
      return await api.confirmLossySave({
        title: text("lossySaveTitle"),
        message: text("lossySaveMessage", { bytes }),
        save: text("save"),
        cancel: text("cancel"),
      });
    } catch {
      return false;
    }
  };

  // Opening.
  const invalidatePendingDocumentOpen = () => {
    h.openDocumentRun += 1;
  };
  const replaceCurrentDocument = (doc: DocumentRecord, lowPriority = false) => {
    invalidatePendingDocumentOpen();
    // Another document gets a surface of its own; the same one read again keeps it (and its snapshot).
    if (h.currentDocument?.id !== doc.id) {
      h.surface += 1;
      h.editorSourceSnapshot = null;
    }
    h.currentDocument = doc;
    h.sourcePanelOpen = false;
    core.setSourcePanelOpen(false);
    core.setCurrentDocument(doc, lowPriority);
    h.lastEditOrigin = "system";
    clearDraft();
    core.setConflict("none");
  };
  const ensureDocument = () => {
    if (!h.currentDocument) replaceCurrentDocument(createUntitledDocument());
  };
  const openDocumentUnchecked = async (path: string) => {
    h.openDocumentRun += 1;
    const run = h.openDocumentRun;
    recordTimestamp("document-open-start");
    const doc = await api.openDocument(path);
    recordTimestamp("document-open-response");
    // Counted only for the recorder: on a document of many megabytes the scans take most of a second.
    let counted: Record<string, number> | undefined;
    const metrics = () => (counted ??= documentMetrics(doc));
    recordEvent("document-opened", metrics);
    if (run !== h.openDocumentRun) return;
    await preloadMathTypesetter(doc.html);
    if (run !== h.openDocumentRun) return;
    replaceCurrentDocument(doc, true);
    tellLossyDecoding(doc);
    void recordOpenedDocument(doc);
    recordTimestamp("document-open-commit");
    recordMeasure("document-open-response", "document-open-start", "document-open-response", metrics);
    recordMeasure("document-open-commit", "document-open-start", "document-open-commit", metrics);
  };

  // Saving.
  const persistCurrentDocument = async (saveAs: boolean): Promise<DocumentSnapshot | null> => {
    const doc = live();
    if (!doc) return null;
    if (doc.editor_validation_error) {
      core.showToast(doc.editor_validation_error);
      return null;
    }
    let target = doc.path;
    if (saveAs || !target) {
      let picked: string | null;
      try {
        picked = await api.pickSavePath(defaultSavePath(doc));
      } catch {
        core.showToast("saveFailed");
        return null;
      }
      if (typeof picked !== "string" || picked === "") return null;
      target = picked;
    }
    // Saving over such a file writes U+FFFD for good: only after the user says so.
    const replaced = bytesReplacedBySave(doc, target);
    if (replaced > 0 && !(await confirmLossySave(replaced))) return null;
    let saved: DocumentSnapshot;
    try {
      saved = await api.saveDocument(doc, target);
    } catch {
      core.showToast("saveFailed");
      return null;
    }
    invalidatePendingDocumentOpen();
    // Text typed while the save was under way stays, still unsaved, on the saved file's identity.
    const now = live();
    const next: DocumentRecord =
      now && now.id === doc.id && now.source !== doc.source
        ? { ...now, id: saved.id, path: saved.path, title: saved.title, modified_at: saved.modified_at,
            source_hash: saved.source_hash, line_ending: saved.line_ending, encoding: saved.encoding,
            replaced_bytes: saved.replaced_bytes, dirty: true }
        : { ...saved, editor_validation_error: null };
    h.currentDocument = next;
    // The surface stays across a save that gives the document its path; its snapshot follows the new id.
    const snap = h.editorSourceSnapshot;
    if (snap && snap.documentId === doc.id) h.editorSourceSnapshot = { ...snap, documentId: next.id };
    clearDraft();
    h.lastEditOrigin = next.dirty ? "rich" : "system";
    core.setCurrentDocument(next);
    // The file on disk is this document again (also one that had gone missing).
    core.setConflict("none");
    void recordOpenedDocument(saved);
    return saved;
  };
  const saveDocument = () => persistCurrentDocument(false);
  const saveAsDocument = () => persistCurrentDocument(true);

  const confirmUnsavedAction = async (): Promise<boolean> => {
    if (!unsaved()) return true;
    let choice: "save" | "discard" | "cancel";
    try {
      choice = await api.chooseUnsavedChangesAction({
        title: text("unsavedChanges"),
        message: text("discardUnsavedChanges"),
        save: text("save"),
        discard: text("discard"),
        cancel: text("cancel"),
      });
    } catch {
      return false;
    }
    if (choice === "save") return (await saveDocument()) !== null;
    return choice === "discard";
  };

  // Open requests.
  const openRequestPaths = async (paths: string[]) => {
    const left = paths.filter((p) => p !== h.currentDocument?.path);
    if (left.length === 0) return;
    const current = h.currentDocument;
    let rest = left;
    if (!current || isEmptyUntitled(current)) {
      await openDocumentUnchecked(left[0]);
      rest = left.slice(1);
    }
    for (const path of rest) await api.openDocumentWindow(path);
  };
  const handleOneRequest = async (request: OpenDocumentRequest) => {
    if (h.handledOpenDocumentRequestIds.has(request.id)) return;
    const paths = markdownPaths(Array.isArray(request.paths) ? request.paths : []);
    h.handledOpenDocumentRequestIds.add(request.id);
    try {
      if (paths.length > 0) await openRequestPaths(paths);
      await api.discardOpenDocumentRequest(request.id);
    } catch (error) {
      // Left pending at the host: the next processing tries it again.
      h.handledOpenDocumentRequestIds.delete(request.id);
      throw error;
    }
  };
  const processQueuedOpenDocumentRequests = async (extra: OpenDocumentRequest[] = []) => {
    const pending = await api.takeOpenDocumentRequests();
    const seen = new Set<number>();
    const all = [...(Array.isArray(pending) ? pending : []), ...extra].filter((r) => {
      if (seen.has(r.id)) return false;
      seen.add(r.id);
      return true;
    });
    for (const request of all) await handleOneRequest(request);
  };
  const handleOpenDocumentRequest = async (request: OpenDocumentRequest) => {
    if (!h.startupComplete && !h.currentDocument) {
      if (!h.queuedOpenDocumentRequests.some((r) => r.id === request.id)) h.queuedOpenDocumentRequests.push(request);
      return;
    }
    await handleOneRequest(request);
    await processQueuedOpenDocumentRequests();
  };

  // Opening from the interface.
  const openDocument = async (path: string) => {
    if (!(await confirmUnsavedAction())) return;
    try {
      await openDocumentUnchecked(path);
    } catch {
      core.showToast("openDocumentFailed");
    }
  };
  const openPickedDocument = async () => {
    if (!(await confirmUnsavedAction())) return;
    try {
      const path = await api.pickMarkdownFile();
      if (typeof path === "string" && path !== "") await openDocumentUnchecked(path);
    } catch {
      core.showToast("openDocumentFailed");
    }
  };
  const openRecentDocument = async (path: string) => {
    if (!(await confirmUnsavedAction())) return;
    try {
      const approved = await api.approveRecentDocumentOpen(path);
      await openDocumentUnchecked(approved);
    } catch {
      core.showToast("openRecentDocumentFailed");
    }
  };
  const openRelativeDocument = async (basePath: string, href: string) => {
    if (!(await confirmUnsavedAction())) return;
    try {
      const target = await api.resolveRelativeMarkdownLink(basePath, href);
      if (typeof target === "string" && target !== "") await openDocumentUnchecked(target);
    } catch {
      core.showToast("openDocumentFailed");
    }
  };
  // A drop with no Markdown in it goes to the import flow; without one its approvals are handed back.
  let importDropped: ((paths: string[]) => Promise<void>) | null = null;
  const setDropImporter = (importer: ((paths: string[]) => Promise<void>) | null) => {
    importDropped = importer;
  };
  const openDroppedDocuments = async (paths: string[]) => {
    const markdown = markdownPaths(paths);
    const importable = importablePaths(paths);
    if (markdown.length === 0) {
      if (importable.length === 0) return;
      if (importDropped) await importDropped(paths);
      else await api.revokeImportPaths(importable).catch(ignore);
      return;
    }
    if (importable.length > 0) await api.revokeImportPaths(importable).catch(ignore);
    if (!(await confirmUnsavedAction())) {
      await api.revokeOpenPaths(markdown).catch(ignore);
      return;
    }
    // One path that cannot be opened does not stop the others: the first that opens takes this window, the rest
    // get windows of their own, and the approvals of the failed ones are handed back.
    const failed: string[] = [];
    let firstReason = "";
    let openedHere = false;
    for (const path of markdown) {
      try {
        if (openedHere) await api.openDocumentWindow(path);
        else {
          await openDocumentUnchecked(path);
          openedHere = true;
        }
      } catch (error) {
        if (failed.length === 0) firstReason = errorText(error);
        failed.push(path);
      }
    }
    if (failed.length > 0) {
      await api.revokeOpenPaths(failed).catch(ignore);
      core.showToast("openNamedDocumentFailed", { path: failed[0], reason: firstReason });
    }
  };
  const routeDrop = async (drop: DocumentDrop, recentPanelBox: DOMRect | null) => {
    const p = drop.position;
    const onRecent =
      p != null && h.recentPanelOpen && recentPanelBox != null &&
      p.x >= recentPanelBox.left && p.x <= recentPanelBox.right && p.y >= recentPanelBox.top && p.y <= recentPanelBox.bottom;
    try {
      if (onRecent) await recordDroppedRecentDocuments(drop.paths);
      else await openDroppedDocuments(drop.paths);
    } catch {
      // A failed drop leaves the window as it was.
    }
  };

  // Edits.
  const takeEdit = (edit: DocumentRecord, origin: "rich" | "source") => {
    const current = h.currentDocument;
    // An editor's report can be older than a save that finished meanwhile: the file's identity stays the window's.
    const doc = onIdentityOf(edit, current);
    const onlyDirtied =
      current != null && !current.dirty && doc.dirty && doc.id === current.id && doc.path === current.path &&
      sameText(doc.source, current.source) &&
      (doc.editor_validation_error ?? null) === (current.editor_validation_error ?? null);
    if (onlyDirtied) return;
    invalidatePendingDocumentOpen();
    // A record that only brings a new rendering (the surface's render answer) is no edit: the text stays the one
    // its last editor wrote, and a save takes it from there (the source panel's text is not serialised again).
    if (!current || doc.source !== current.source || (doc.editor_validation_error ?? null) !== (current.editor_validation_error ?? null))
      h.lastEditOrigin = origin;
    h.currentDocument = doc;
    core.setCurrentDocument(doc);
  };
  const updateDocumentFromRichEditor = (doc: DocumentRecord) => takeEdit(doc, "rich");
  const updateDocumentFromSourcePanel = (doc: DocumentRecord) => takeEdit(doc, "source");
  const updateSourcePanelDraft = (draft: SourcePanelDraft | null) => {
    h.sourcePanelDraft = draft;
    if (draft) h.lastEditOrigin = "source";
    const doc = h.currentDocument;
    core.setSourcePanelDirty(draft != null && doc != null && draft.documentId === doc.id && draft.source !== doc.source);
  };
  const commitSourcePanelDraft = () => {
    const draft = h.sourcePanelDraft;
    const doc = h.currentDocument;
    if (!draft || !doc) return;
    invalidatePendingDocumentOpen();
    const next = liveDocument(doc, draft, null, "source") ?? doc;
    h.currentDocument = next;
    core.setCurrentDocument(next);
    h.lastEditOrigin = "source";
    clearDraft();
  };
  const updateEditorSourceSnapshot = (getSource: (() => SourceSnapshot) | null) => {
    if (!getSource) {
      h.editorSourceSnapshot = null;
      return;
    }
    const doc = h.currentDocument;
    if (doc) h.editorSourceSnapshot = { documentId: doc.id, getSource } satisfies EditorSourceSnapshot;
  };

  // One tick of the outside-change check.
  const checkExternalChange = async (path: string) => {
    const doc = h.currentDocument;
    if (!doc || doc.path !== path) return;
    const status = (await api.statDocument(path, doc.modified_at)) as {
      exists?: boolean;
      source_hash?: string | null;
    };
    if (h.currentDocument?.path !== path) return;
    if (status.exists === false) {
      core.setConflict("missing");
      return;
    }
    const hash = status.source_hash;
    if (typeof hash !== "string" || hash === "" || hash === h.currentDocument.source_hash) return;
    if (unsaved()) {
      core.setConflict("changed");
      return;
    }
    const remembered = h.currentDocument;
    const stillClean = () =>
      h.currentDocument?.path === path && !unsaved() && h.currentDocument.source_hash === remembered.source_hash;
    const fresh = await api.openDocument(path);
    if (!stillClean()) return;
    await preloadMathTypesetter(fresh.html);
    if (!stillClean()) return;
    replaceCurrentDocument(fresh, true);
    if (!tellLossyDecoding(fresh)) core.showToast("documentChanged");
  };

  // Export with embedded images: a copy elsewhere; the window's document never changes.
  const exportEmbeddedMarkdown = async () => {
    const doc = live();
    if (!doc) return;
    if (doc.editor_validation_error) {
      core.showToast(doc.editor_validation_error);
      return;
    }
    try {
      const path = await api.pickSavePath(defaultEmbeddedExportPath(doc));
      if (typeof path !== "string" || path === "") return;
      const result = await api.exportMarkdownWithEmbeddedImages(path, doc);
      const count = Number(result?.embedded_count ?? 0);
      const skipped = Number(result?.skipped_count ?? 0);
      core.showToast(skipped > 0 ? "markdownExportEmbeddedPartial" : "markdownExportEmbeddedComplete", { count, skipped });
    } catch {
      core.showToast("markdownExportFailed");
    }
  };

  return {
    unsaved,
    live,
    applyRecentDocuments,
    loadInitialRecentDocuments,
    recordOpenedDocument,
    removeRecentDocument,
    recordDroppedRecentDocuments,
    invalidatePendingDocumentOpen,
    replaceCurrentDocument,
    ensureDocument,
    openDocumentUnchecked,
    persistCurrentDocument,
    saveDocument,
    saveAsDocument,
    confirmUnsavedAction,
    handleOpenDocumentRequest,
    processQueuedOpenDocumentRequests,
    openDocument,
    openPickedDocument,
    openRecentDocument,
    openRelativeDocument,
    openDroppedDocuments,
    setDropImporter,
    routeDrop,
    updateDocumentFromRichEditor,
    updateDocumentFromSourcePanel,
    updateSourcePanelDraft,
    commitSourcePanelDraft,
    updateEditorSourceSnapshot,
    checkExternalChange,
    exportEmbeddedMarkdown,
  };
}
