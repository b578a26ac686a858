// The start-up of a document window: which document it shows first, its settings and language, and the open
// requests that arrived meanwhile. Every step checks first that the window still stands: under the development
// double run the first, torn-down run must not reach `startup_paths`, which answers only once.
import { applySettingsLanguage } from "../messages/catalogue";
import { nativeApi, type UnlistenFn } from "../native/nativeApi";
import type { AppSettings, UnsavedText } from "../native/records";
import { DEFAULT_SETTINGS } from "../native/settings";
import { recordMeasure, recordTimestamp } from "../performance";
import type { DocumentActions } from "./documentActions";
import { createUntitledDocument, errorText, markdownPaths } from "./documentRules";
import type { WindowCore } from "./windowCore";

export interface StartupRun {
  // Resolves when start-up has completed or given up.
  done: Promise<void>;
  cancel: () => void;
}

export function startDocumentWindow(core: WindowCore, actions: DocumentActions, search: string): StartupRun {
  const h = core.holders;
  let live = true;
  let unlisten: UnlistenFn | undefined;

  const applySettings = async (settings: AppSettings) => {
    if (!live) return;
    core.setSettings(settings);
    await applySettingsLanguage(settings);
    if (live) h.settingsApplied = true;
  };
  const loadSettings = async () => {
    let settings: AppSettings;
    try {
      settings = await nativeApi.loadSettings();
      if (typeof settings?.language !== "string") throw new Error("the settings answer is not a settings record");
    } catch {
      await applySettings({ ...DEFAULT_SETTINGS });
      if (live) core.showToast("settingsLoadFailed");
      return;
    }
    await applySettings(settings);
  };
  const openStartupDocument = async (path: string) => {
    try {
      await actions.openDocumentUnchecked(path);
    } catch (error) {
      if (!live) return;
      actions.ensureDocument();
      // Started from a file manager there is no terminal: the window itself says which file and why.
      core.showToast("openNamedDocumentFailed", { path, reason: errorText(error) });
    }
  };
  // After a lost page the host hands back the text the window held: the document it belonged to, unsaved.
  const restoreUnsaved = async (pending: Promise<UnsavedText | null>) => {
    const kept = await pending;
    if (!live || !kept || typeof kept.source !== "string") return;
    const path = typeof kept.path === "string" && kept.path !== "" ? kept.path : null;
    if (path !== (h.currentDocument?.path ?? null)) {
      try {
        if (path === null) throw new Error("untitled");
        await actions.openDocumentUnchecked(path);
      } catch {
        // The text is kept whatever happened to its file.
        if (live) actions.replaceCurrentDocument(createUntitledDocument());
      }
    }
    if (!live) return;
    actions.ensureDocument();
    actions.restoreUnsavedText(kept.source);
  };
  const complete = async () => {
    if (!live) return;
    h.startupComplete = true;
    const queued = h.queuedOpenDocumentRequests;
    h.queuedOpenDocumentRequests = [];
    await actions.processQueuedOpenDocumentRequests(queued);
    recordTimestamp("startup-complete");
    recordMeasure("startup", "startup-start", "startup-complete");
  };

  const run = async () => {
    recordTimestamp("startup-start");
    try {
      const release = await nativeApi.listenOpenDocumentRequests((request) => {
        if (live) void actions.handleOpenDocumentRequest(request).catch(() => undefined);
      });
      if (live) unlisten = release;
      else void release();
    } catch {
      // Requests are still taken when start-up completes.
    }
    if (!live) return;
    const settingsLoaded = loadSettings();
    const unsaved = nativeApi.takeUnsavedText().then((kept) => kept ?? null, () => null);
    const file = new URLSearchParams(search).get("file");
    if (file) {
      await openStartupDocument(file);
      await restoreUnsaved(unsaved);
      await settingsLoaded;
      await complete();
      return;
    }
    let paths: string[] = [];
    try {
      const answer = await nativeApi.startupPaths();
      if (Array.isArray(answer)) paths = answer;
    } catch {
      // As if there were none.
    }
    await settingsLoaded;
    if (!live) return;
    const markdown = markdownPaths(paths);
    if (markdown.length > 0) await openStartupDocument(markdown[0]);
    else actions.ensureDocument();
    await restoreUnsaved(unsaved);
    for (const path of markdown.slice(1)) {
      if (!live) return;
      await nativeApi.openDocumentWindow(path).catch(() => undefined);
    }
    await complete();
  };

  const recover = async () => {
    if (!live) return;
    try {
      if (!h.settingsApplied) await applySettings({ ...DEFAULT_SETTINGS });
      actions.ensureDocument();
      await complete();
    } catch {
      h.startupComplete = true;
    }
  };

  const done = run().catch(recover);
  return {
    done,
    cancel: () => {
      live = false;
      void unlisten?.();
    },
  };
}
