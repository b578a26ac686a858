// What stands between a window with unsaved edits and its end: closing, quitting, and the windows it opens.
import { nativeApi } from "../native/nativeApi";
import { message as text } from "../messages/catalogue";
import type { DocumentActions } from "./documentActions";
import { createUntitledDocument, isMarkdownPath } from "./documentRules";
import type { WindowCore } from "./windowCore";

export interface FileBrowserEntry {
  id: string;
  name: string;
  path: string;
}

export function createWindowGuards(core: WindowCore, actions: DocumentActions) {
  const h = core.holders;

  const shouldCloseCurrentWindow = async (): Promise<boolean> => {
    if (h.closeRequestPending) return false;
    h.closeRequestPending = true;
    try {
      return await actions.confirmUnsavedAction();
    } finally {
      h.closeRequestPending = false;
    }
  };
  const closeCurrentWindowGuarded = async () => {
    if (await shouldCloseCurrentWindow()) await nativeApi.destroyCurrentWindow();
  };
  const requestAppQuitGuarded = async () => {
    if (!(await shouldCloseCurrentWindow())) return;
    h.allowNextNativeClose = true;
    try {
      await nativeApi.requestAppQuit();
    } catch {
      h.allowNextNativeClose = false;
    }
  };
  const onCloseRequested = async (): Promise<boolean> => {
    if (h.allowNextNativeClose) {
      h.allowNextNativeClose = false;
      return true;
    }
    return shouldCloseCurrentWindow();
  };
  const openSettings = (section?: string) => nativeApi.openSettingsWindow(section ?? "general").catch(() => undefined);
  const openEmptyWindow = () => nativeApi.openEmptyWindow().catch(() => undefined);
  const startToolbarWindowDrag = (event: { button: number; preventDefault: () => void }) => {
    if (event.button !== 0) return;
    event.preventDefault();
    void nativeApi.startWindowDrag().catch(() => undefined);
  };

  // The file browser's questions about the window's document.
  const isOpenDocument = (entry: FileBrowserEntry) =>
    isMarkdownPath(entry.path) && entry.path === h.currentDocument?.path;
  const openFileBrowserEntry = async (entryId: string) => {
    if (!(await actions.confirmUnsavedAction())) return;
    try {
      const path = await nativeApi.openFileBrowserDocument(entryId);
      if (typeof path === "string" && path !== "") await actions.openDocumentUnchecked(path);
    } catch {
      core.showToast("fileBrowserOpenFailed");
    }
  };
  const beforeFileBrowserRename = (entry: FileBrowserEntry) =>
    isOpenDocument(entry) ? actions.confirmUnsavedAction() : Promise.resolve(true);
  const beforeFileBrowserDelete = async (entry: FileBrowserEntry) => {
    const confirmed = await nativeApi
      .confirmFileBrowserDelete({
        title: text("fileBrowserDeleteTitle"),
        message: text("fileBrowserDeleteConfirm", { name: entry.name }),
        delete: text("fileBrowserDelete"),
        cancel: text("cancel"),
      })
      .catch(() => false);
    if (!confirmed) return false;
    if (!isOpenDocument(entry)) return true;
    if (!(await actions.confirmUnsavedAction())) return false;
    actions.replaceCurrentDocument(createUntitledDocument());
    return true;
  };
  const afterFileBrowserRename = async (oldPath: string, newPath: string | null) => {
    if (h.currentDocument?.path === oldPath && newPath) await actions.openDocumentUnchecked(newPath).catch(() => undefined);
  };
  const afterFileBrowserDelete = (path: string) => {
    if (h.currentDocument?.path === path) core.setConflict("missing");
  };

  return {
    openFileBrowserEntry,
    beforeFileBrowserRename,
    beforeFileBrowserDelete,
    afterFileBrowserRename,
    afterFileBrowserDelete,
    shouldCloseCurrentWindow,
    closeCurrentWindowGuarded,
    requestAppQuitGuarded,
    onCloseRequested,
    openSettings,
    openEmptyWindow,
    startToolbarWindowDrag,
  };
}
