// Everything a document window does to its document: opening, replacing, edits, saving, the unsaved-changes
// prompt, open requests, recent documents, drops, links, the outside-change check and the embedded export.
// Each function reads the holders at the moment it needs them, so an answer that arrives late compares against the
// document as it is now.
import { message as text } from "../messages/catalogue";
import { nativeApi } from "../native/nativeApi";
import type { DocumentDrop, DocumentSnapshot, OpenDocumentRequest, RecentDocument } from "../native/records";
import { recordEvent, recordMeasure, recordTimestamp } from "../performance";
import {
  atRevision,
  bytesReplacedByOwnSave,
  createUntitledDocument,
  defaultEmbeddedExportPath,
  defaultSavePath,
  documentMetrics,
  errorText,
  fileNameOfPath,
  hasUnsavedChanges,
  importablePaths,
  isEmptyUntitled,
  markdownPaths,
  rebaseEdit,
  revisionOf,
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
// Texts of the latest revisions kept for carrying a late edit onto the current text.
const KEPT_TEXTS = 16;

export function createDocumentActions(core: WindowCore) {
  const h = core.holders;
  const api = nativeApi;

  // Every record the window takes goes through here: the newest one, and its text by revision.
  const setRecord = (doc: DocumentRecord, lowPriority = false) => {
    h.currentDocument = doc;
    h.texts.set(revisionOf(doc), doc.source);
    for (const kept of h.texts.keys()) {
      if (h.texts.size <= KEPT_TEXTS) break;
      h.texts.delete(kept);
    }
    core.setCurrentDocument(doc, lowPriority);
  };
  const nextRevision = () => ++h.lastRevision;

  // The editors hand over what they hold and have not reported yet: the rich editor its pending changes, the
  // source panel its draft. The record is then the live document.
  const flushEditors = () => {
    const snapshot = h.editorSourceSnapshot;
    if (snapshot && snapshot.documentId === h.currentDocument?.id) {
      try {
        snapshot.getSource();
      } catch {
        // The record stands as it is.
      }
    }
    commitSourcePanelDraft();
  };
  const unsaved = () => {
    flushEditors();
    return hasUnsavedChanges(h.currentDocument, h.sourcePanelDraft);
  };
  const live = (): DocumentRecord | null => {
    flushEditors();
    return h.currentDocument;
  };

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
    // A new text for every surface: a record the host says is not saved (an import) has no saved revision.
    const revision = nextRevision();
    const record = atRevision({ ...doc, editor_validation_error: doc.editor_validation_error ?? null }, revision,
      doc.dirty ? 0 : revision);
    h.sourcePanelOpen = false;
    core.setSourcePanelOpen(false);
    setRecord(record, lowPriority);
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
  const savesOverActiveDocument = async (target: string): Promise<boolean> => {
    try {
      return (await api.isActiveDocument(target)) !== false;
    } catch {
      // Unknown: asked, as if it were.
      return true;
    }
  };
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
    // Saving over such a file writes U+FFFD for good: only after the user says so. Whether the target is that file
    // (through a link, another spelling of its path) is the host's to say.
    const replaced = bytesReplacedByOwnSave(doc);
    if (replaced > 0 && (await savesOverActiveDocument(target)) && !(await confirmLossySave(replaced))) return null;
    let saved: DocumentSnapshot;
    try {
      saved = await api.saveDocument(doc, target);
    } catch {
      core.showToast("saveFailed");
      return null;
    }
    invalidatePendingDocumentOpen();
    const written = revisionOf(doc);
    flushEditors();
    const now = h.currentDocument;
    // Another document took the window meanwhile: the save is its own business.
    if (!now || now.id !== doc.id) {
      void recordOpenedDocument(saved);
      return saved;
    }
    let next: DocumentRecord;
    if (revisionOf(now) !== written) {
      // Text typed while the save was under way stays, still unsaved, on the saved file's identity.
      next = atRevision({ ...now, id: saved.id, path: saved.path, title: saved.title, modified_at: saved.modified_at,
        source_hash: saved.source_hash, line_ending: saved.line_ending, encoding: saved.encoding,
        replaced_bytes: saved.replaced_bytes }, revisionOf(now), written);
    } else {
      // The file's text as the host read it back; when it is another text than the one sent (not only its line
      // endings), it is new.
      const revision = sameText(saved.source, doc.source) ? written : nextRevision();
      next = atRevision({ ...saved, editor_validation_error: null }, revision, revision);
    }
    // The surface stays across a save that gives the document its path; its snapshot follows the new id.
    const snap = h.editorSourceSnapshot;
    if (snap && snap.documentId === doc.id) h.editorSourceSnapshot = { ...snap, documentId: next.id };
    clearDraft();
    setRecord(next);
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

  // Edits. An editor hands over its text with the revision it was made on, and learns the revision its text stands
  // on now: the new one, or the one it started from when the window had moved on and the two were put together
  // (its own text is then not the record's, and it takes the record's).
  const takeEdit = (edit: DocumentRecord): number => {
    const current = h.currentDocument;
    const base = edit.revision ?? revisionOf(current);
    if (!current || edit.id !== current.id) return base;
    const validation = edit.editor_validation_error ?? null;
    if (sameText(edit.source, current.source) && validation === (current.editor_validation_error ?? null)) {
      // No change of the text: at most a rendering, which counts only for the revision it was made from.
      const rendering = edit.html !== current.html || edit.headings !== current.headings || edit.blocks !== current.blocks;
      if (rendering && base === revisionOf(current))
        setRecord({ ...current, html: edit.html, headings: edit.headings, blocks: edit.blocks });
      return revisionOf(current);
    }
    invalidatePendingDocumentOpen();
    const source = base === revisionOf(current) ? edit.source : rebaseEdit(h.texts.get(base), current.source, edit.source);
    const revision = nextRevision();
    setRecord(atRevision({ ...current, source, editor_validation_error: validation }, revision,
      current.saved_revision ?? (current.dirty ? 0 : revisionOf(current))));
    return source === edit.source ? revision : base;
  };
  const updateDocumentFromRichEditor = (doc: DocumentRecord): number => takeEdit(doc);
  const updateDocumentFromSourcePanel = (doc: DocumentRecord): number => takeEdit(doc);
  const updateSourcePanelDraft = (draft: SourcePanelDraft | null) => {
    h.sourcePanelDraft = draft;
    const doc = h.currentDocument;
    core.setSourcePanelDirty(draft != null && doc != null && draft.documentId === doc.id && !sameText(draft.source, doc.source));
  };
  function commitSourcePanelDraft() {
    const draft = h.sourcePanelDraft;
    const doc = h.currentDocument;
    if (!draft) return;
    if (doc && draft.documentId === doc.id)
      takeEdit({ ...doc, source: draft.source, editor_validation_error: draft.editorValidationError,
        revision: draft.revision ?? revisionOf(doc) });
    clearDraft();
  }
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
      h.currentDocument?.path === path && !unsaved() && revisionOf(h.currentDocument) === revisionOf(remembered) &&
      h.currentDocument.source_hash === remembered.source_hash;
    const fresh = await api.openDocument(path);
    if (!stillClean()) return;
    await preloadMathTypesetter(fresh.html);
    if (!stillClean()) return;
    replaceCurrentDocument(fresh, true);
    if (!tellLossyDecoding(fresh)) core.showToast("documentChanged");
  };

  // A text the window held when its page was lost, handed back by the host: an edit of the document it shows.
  const restoreUnsavedText = (source: string) => {
    const doc = h.currentDocument;
    if (doc) takeEdit({ ...doc, source, editor_validation_error: null });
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
    restoreUnsavedText,
    exportEmbeddedMarkdown,
  };
}
