// The root of every document window: it owns the window's state, runs its start-up, takes in open requests, keeps
// the window from closing over unsaved edits and shows the one document.
import { Suspense, startTransition, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import "./document/documentWindow.css";
import { applySettingsLanguage, message, useMessages, type MessageKey, type MessageValues } from "./messages/catalogue";
import { nativeApi, type UnlistenFn } from "./native/nativeApi";
import type { AppSettings, RecentDocument } from "./native/records";
import { createDocumentActions } from "./document/documentActions";
import { isEmptyUntitled, type DocumentRecord } from "./document/documentRules";
import { LazyEditorScreen, scheduleEditorPrefetch } from "./document/editorModule";
import { startDocumentWindow } from "./document/startup";
import { createWindowGuards } from "./document/windowGuards";
import { createHolders, type Conflict, type WindowCore } from "./document/windowCore";

export const EXTERNAL_CHANGE_INTERVAL_MS = 2500;

// Subscribes once; a subscription that arrives after the window went is given back at once.
function useHostListener(subscribe: () => Promise<UnlistenFn>, deps: unknown[] = []) {
  useEffect(() => {
    let live = true;
    let release: UnlistenFn | undefined;
    subscribe().then(
      (unlisten) => {
        if (live) release = unlisten;
        else void unlisten();
      },
      () => undefined,
    );
    return () => {
      live = false;
      void release?.();
    };
  }, deps);
}

interface Toast {
  text: string;
  serial: number;
}

export function DocumentWindow() {
  const { t } = useMessages();
  const [currentDocument, setCurrentDocument] = useState<DocumentRecord | null>(null);
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [conflict, setConflict] = useState<Conflict>("none");
  const [toast, setToast] = useState<Toast | null>(null);
  const [sourcePanelDirty, setSourcePanelDirty] = useState(false);
  const [, setSourcePanelOpen] = useState(false);
  // The recent panel that shows them comes with the side panels.
  const [, setRecentDocuments] = useState<RecentDocument[]>([]);
  const [previewToggleRequest] = useState(0);
  const [query] = useState("");
  const deferredQuery = useDeferredValue(query);
  const recentPanelRef = useRef<HTMLElement | null>(null);

  const core = useMemo<WindowCore>(() => {
    let serial = 0;
    return {
      holders: createHolders(),
      setCurrentDocument: (doc, lowPriority) =>
        lowPriority ? startTransition(() => setCurrentDocument(doc)) : setCurrentDocument(doc),
      setSettings,
      setConflict,
      setSourcePanelOpen,
      setSourcePanelDirty,
      setRecentDocuments,
      showToast: (key: MessageKey, values?: MessageValues) => setToast({ text: message(key, values), serial: ++serial }),
    };
  }, []);
  const actions = useMemo(() => createDocumentActions(core), [core]);
  const guards = useMemo(() => createWindowGuards(core, actions), [core, actions]);

  // Start-up, once per mount.
  useEffect(() => {
    const run = startDocumentWindow(core, actions, window.location.search);
    return run.cancel;
  }, [core, actions]);

  // Drops: on the open recent panel they are recorded, anywhere else opened.
  useHostListener(() =>
    nativeApi.listenDocumentDrops((drop) => {
      void actions.routeDrop(drop, recentPanelRef.current?.getBoundingClientRect() ?? null);
    }),
  );

  // The editing surface's module, fetched at an idle moment once the settings are there.
  useEffect(() => (settings ? scheduleEditorPrefetch() : undefined), [settings]);

  // Every window follows the settings saved elsewhere.
  useHostListener(() =>
    nativeApi.listenSettingsChanged((next) => {
      setSettings(next);
      void applySettingsLanguage(next);
    }),
  );

  // The recent list: loaded once, then every change the host reports.
  useEffect(() => {
    void actions.loadInitialRecentDocuments().catch(() => undefined);
  }, [actions]);
  useHostListener(() => nativeApi.listenRecentDocumentsChanged((documents) => actions.applyRecentDocuments(documents)));

  // Outside changes to the file, while the document has a path.
  const watchedPath = currentDocument?.path ?? null;
  useEffect(() => {
    if (!watchedPath) return;
    const timer = setInterval(() => {
      void actions.checkExternalChange(watchedPath).catch(() => undefined);
    }, EXTERNAL_CHANGE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [watchedPath, actions]);

  // Closing: a close request passes the unsaved-changes prompt; the page is not unloaded over unsaved edits.
  useHostListener(() => nativeApi.listenWindowCloseRequested(guards.onCloseRequested));
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!actions.unsaved()) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [actions]);

  const content =
    currentDocument && settings ? (
      <Suspense fallback={<div className="editor-loading-shell" />}>
        <LazyEditorScreen
          key={currentDocument.id}
          document={currentDocument}
          query={deferredQuery}
          settings={settings}
          autoFocus={isEmptyUntitled(currentDocument)}
          sourceLocked={sourcePanelDirty}
          previewToggleRequest={previewToggleRequest}
          onDocumentChange={actions.updateDocumentFromRichEditor}
          onSave={actions.saveDocument}
          onOpenSettings={guards.openSettings}
          onOpenRelativeDocument={actions.openRelativeDocument}
          onSourceSnapshotChange={actions.updateEditorSourceSnapshot}
        />
      </Suspense>
    ) : (
      <div className="editor-loading-shell" />
    );

  return (
    <div
      className="document-window"
      data-window="document"
      data-document-id={currentDocument?.id ?? ""}
      data-dirty={currentDocument?.dirty ? "true" : "false"}
      data-conflict={conflict}
    >
      <nav className="document-actions">
        <button type="button" data-message="openDocument" onClick={() => void actions.openPickedDocument()}>
          {t("openDocument")}
        </button>
        <button type="button" data-message="save" onClick={() => void actions.saveDocument()}>
          {t("save")}
        </button>
        <button type="button" data-message="saveAs" onClick={() => void actions.saveAsDocument()}>
          {t("saveAs")}
        </button>
        <button type="button" data-message="exportMarkdownEmbedded" onClick={() => void actions.exportEmbeddedMarkdown()}>
          {t("exportMarkdownEmbedded")}
        </button>
        <button type="button" data-message="newWindow" onClick={() => void guards.openEmptyWindow()}>
          {t("newWindow")}
        </button>
      </nav>
      {conflict !== "none" && currentDocument && (
        <div className="conflict-bar" role="alert" data-conflict={conflict}>
          <span data-message={conflict === "missing" ? "fileNotFound" : "documentChanged"}>
            {t(conflict === "missing" ? "fileNotFound" : "documentChanged")}
          </span>
          {conflict === "changed" && currentDocument.path && (
            <button type="button" data-message="reloadDisk" onClick={() => void actions.openDocument(currentDocument.path!)}>
              {t("reloadDisk")}
            </button>
          )}
        </div>
      )}
      <main className="document-content">{content}</main>
      {toast && (
        <div key={toast.serial} className="toast" role="status" onAnimationEnd={() => setToast(null)}>
          {toast.text}
        </div>
      )}
    </div>
  );
}
