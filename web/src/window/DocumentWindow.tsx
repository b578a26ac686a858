// The root of every document window: it owns the window's state, runs its start-up, takes in open requests, keeps
// the window from closing over unsaved edits and shows the one document.
import { memo, startTransition, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Toolbar } from "../index/chrome/Toolbar";
// Its props are all stable or primitive: it draws again when one of them changes, not for every typed key.
const ToolbarOnce = memo(Toolbar);
// A typed key changes the document's text only: the side panels keep what they drew.
const TocOnce = memo(TocSidebar);
const RecentOnce = memo(RecentSidebar);
const FileBrowserOnce = memo(FileBrowserSidebar);
import { UpdateNotice } from "../index/chrome/UpdateNotice";
import type { ChromeState, MenuAction } from "../index/chrome/chromeRules";
import {
  useAppearanceSettings,
  useContentScrollState,
  useKeyboardShortcuts,
  useWindowChromeTheme,
  useWindowTitle,
} from "../index/chrome/chromeHooks";
import { buildShortcutLabels } from "../index/chrome/shortcuts";
import { usePdfExport, type PdfExportStatus } from "../print/usePdfExport";
import { ProgressDialog } from "../print/ProgressDialog";
import { isMacPlatform } from "../index/native/platform";
import { applySettingsLanguage, message, useMessages, type MessageKey, type MessageValues } from "../index/messages/catalogue";
import { nativeApi, type UnlistenFn } from "../index/native/nativeApi";
import type { AppSettings, RecentDocument } from "../index/native/records";
import { createDocumentActions } from "../index/document/documentActions";
import { useDocumentImport } from "../index/document/useDocumentImport";
import { isEmptyUntitled, type DocumentRecord } from "../index/document/documentRules";
import { useEditorScreenComponent } from "./editorModule";
import { startDocumentWindow } from "../index/document/startup";
import { createWindowGuards } from "../index/document/windowGuards";
import { ConflictBar } from "./panels/ConflictBar";
import { FileBrowserSidebar } from "./panels/FileBrowserSidebar";
import { RecentSidebar } from "./panels/RecentSidebar";
import { TocSidebar } from "./panels/TocSidebar";
import { usePanelToggles } from "./panels/usePanelToggles";
import { SOURCE_PANEL_MAX_WIDTH, SOURCE_PANEL_MIN_WIDTH, SourcePanel } from "../source_editor";
import { createHolders, type Conflict, type WindowCore } from "../index/document/windowCore";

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
  const [surface, setSurface] = useState(0);
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const settingsRef = useRef<AppSettings | null>(null);
  settingsRef.current = settings;
  const [conflict, setConflict] = useState<Conflict>("none");
  const [toast, setToast] = useState<Toast | null>(null);
  const [sourcePanelDirty, setSourcePanelDirty] = useState(false);
  const [sourcePanelOpen, setSourcePanelOpenState] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [appMenuOpen, setAppMenuOpen] = useState(false);
  const [pdfExporting, setPdfExporting] = useState(false);
  const [nativePdfExportSupported, setNativePdfExportSupported] = useState(false);
  const [pdfExportStatus, setPdfExportStatus] = useState<PdfExportStatus | null>(null);
  const [contentScrolled, setContentScrolled] = useState(false);
  const [toolbarHeadingTitle, setToolbarHeadingTitle] = useState<string | null>(null);
  const [activeTocHeadingLine, setActiveTocHeadingLine] = useState<number | null>(null);
  const [recentDocuments, setRecentDocuments] = useState<RecentDocument[]>([]);
  const [query, setQuery] = useState("");
  const deferredQuery = useDeferredValue(query);
  const recentPanelRef = useRef<HTMLElement | null>(null);

  const core = useMemo<WindowCore>(() => {
    let serial = 0;
    const holders = createHolders();
    return {
      holders,
      setCurrentDocument: (doc, lowPriority) => {
        const shown = holders.surface;
        const set = () => {
          setCurrentDocument(doc);
          setSurface(shown);
        };
        if (lowPriority) startTransition(set);
        else set();
      },
      setSettings,
      setConflict,
      setSourcePanelOpen: (open: boolean) => {
        holders.sourcePanelOpen = open;
        setSourcePanelOpenState(open);
      },
      setSourcePanelDirty,
      setRecentDocuments,
      showToast: (key: MessageKey, values?: MessageValues) => setToast({ text: message(key, values), serial: ++serial }),
    };
  }, []);
  const actions = useMemo(() => createDocumentActions(core), [core]);
  const guards = useMemo(() => createWindowGuards(core, actions), [core, actions]);
  const { documentImport, importStage } = useDocumentImport(core, actions, settingsRef, setSettings);
  const panelToggles = usePanelToggles(core, actions.commitSourcePanelDraft);
  const tocOpen = panelToggles.panels.toc;
  const recentPanelOpen = panelToggles.panels.recent;
  const fileBrowserOpen = panelToggles.panels.fileBrowser;

  // The window chrome.
  useAppearanceSettings(settings);
  useWindowChromeTheme(settings ? settings.theme : null);
  useWindowTitle(currentDocument, t("appTitle"));
  const shortcutLabels = useMemo(() => buildShortcutLabels(isMacPlatform()), []);
  const panelCallbacks = useMemo(
    () => ({
      openRecent: (path: string) => void actions.openRecentDocument(path),
      removeRecent: (path: string) => void actions.removeRecentDocument(path),
      fileBrowserError: (key: MessageKey) => core.showToast(key),
    }),
    [actions, core],
  );
  const onContentScroll = useContentScrollState(currentDocument?.id ?? null, currentDocument?.headings ?? [], {
    setContentScrolled,
    setToolbarHeadingTitle,
    setActiveTocHeadingLine,
  });
  useEffect(() => {
    let live = true;
    void nativeApi.supportsNativePdfExport().then(
      (v) => live && setNativePdfExportSupported(v),
      () => live && setNativePdfExportSupported(false),
    );
    return () => {
      live = false;
    };
  }, []);
  const pdf = usePdfExport({
    liveDocument: actions.live,
    currentDocument: () => core.holders.currentDocument,
    pdfExporting,
    settings,
    setNativePdfExportSupported,
    setPdfExporting,
    setPdfExportStatus,
    showToast: (key) => core.showToast(key as MessageKey),
    t: (key) => t(key as MessageKey),
  });

  const { toggleFileBrowserPanel, toggleRecentPanel, toggleTocPanel, toggleSourcePanel } = panelToggles;
  const { exportPdf, printDocument } = pdf;
  const menuActions = useMemo<Record<MenuAction, () => void>>(() => {
    return {
      openEmptyWindow: () => void guards.openEmptyWindow(),
      openPickedDocument: () => void actions.openPickedDocument(),
      toggleFileBrowserPanel,
      toggleRecentPanel,
      importPickedDocument: () => void documentImport.importPickedDocument().catch(() => undefined),
      saveDocument: () => void actions.saveDocument(),
      saveAsDocument: () => void actions.saveAsDocument(),
      toggleTocPanel,
      toggleSourcePanel,
      exportPdf,
      printDocument,
      exportEmbeddedMarkdown: () => void actions.exportEmbeddedMarkdown(),
      openSettings: () => void guards.openSettings("general"),
    };
  }, [actions, guards, documentImport, toggleFileBrowserPanel, toggleRecentPanel, toggleTocPanel, toggleSourcePanel, exportPdf,
    printDocument]);

  useKeyboardShortcuts({
    requestHiddenPreviewToggle: panelToggles.requestHiddenPreviewToggle,
    toc: menuActions.toggleTocPanel,
    recentDocuments: menuActions.toggleRecentPanel,
    fileBrowser: menuActions.toggleFileBrowserPanel,
    saveAs: menuActions.saveAsDocument,
    newWindow: menuActions.openEmptyWindow,
    closeWindow: () => void guards.closeCurrentWindowGuarded(),
    quit: () => void guards.requestAppQuitGuarded(),
    open: menuActions.openPickedDocument,
    save: menuActions.saveDocument,
    codeView: menuActions.toggleSourcePanel,
    search: () => {
      if (core.holders.currentDocument) setSearchOpen(true);
    },
    print: menuActions.printDocument,
    settings: menuActions.openSettings,
  });

  // The test build's start-up script asks for a look at the record and the editors' texts.
  useEffect(() => {
    // Only the test bundle: elsewhere the branch is dead and the hooks' chunk is left out.
    if (import.meta.env.MODE === "e2e" && (window as { __TOLV_E2E_HOOKS__?: boolean }).__TOLV_E2E_HOOKS__ === true)
      void import("./windowE2e").then((m) => m.install(core));
  }, [core]);

  // Start-up, once per mount; its first requests go out before the window's first frame, which takes a while to
  // lay out, and the host answers them meanwhile.
  useLayoutEffect(() => {
    const run = startDocumentWindow(core, actions, window.location.search);
    return run.cancel;
  }, [core, actions]);

  // Drops: on the open recent panel they are recorded, anywhere else opened.
  useHostListener(() =>
    nativeApi.listenDocumentDrops((drop) => {
      void actions.routeDrop(drop, recentPanelRef.current?.getBoundingClientRect() ?? null);
    }),
  );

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

  // The editors build every record from the window's newest document, never from the one React last rendered; a
  // surface that has been replaced gets none.
  const latestDocument = useMemo(
    () => () => (core.holders.surface === surface ? core.holders.currentDocument : null),
    [core, surface],
  );

  const EditorScreen = useEditorScreenComponent();
  const settingsLoaded = settings !== null;
  const hasDocument = currentDocument !== null;
  // Built again only when one of its fields changes, so a typed key (a new document record) leaves the toolbar be.
  const chromeState = useMemo<ChromeState>(
    () => ({
      hasDocument,
      settingsLoaded,
      pdfExporting,
      nativePdfExportSupported,
      fileBrowserOpen,
      recentPanelOpen,
      tocOpen,
      sourcePanelOpen,
    }),
    [hasDocument, settingsLoaded, pdfExporting, nativePdfExportSupported, fileBrowserOpen, recentPanelOpen, tocOpen, sourcePanelOpen],
  );
  const leftPanelOpen =
    recentPanelOpen || fileBrowserOpen || (currentDocument !== null && (tocOpen || sourcePanelOpen));

  const content =
    currentDocument && settings && EditorScreen ? (
      <EditorScreen
        key={surface}
        document={currentDocument}
        latestDocument={latestDocument}
        query={deferredQuery}
        settings={settings}
        autoFocus={isEmptyUntitled(currentDocument)}
        sourceLocked={sourcePanelDirty}
        previewToggleRequest={panelToggles.previewToggleRequest}
        onDocumentChange={actions.updateDocumentFromRichEditor}
        onSave={actions.saveDocument}
        onOpenSettings={guards.openSettings}
        onOpenRelativeDocument={actions.openRelativeDocument}
        onSourceSnapshotChange={actions.updateEditorSourceSnapshot}
      />
    ) : (
      <div className="editor-loading-shell" />
    );

  return (
    <div
      className="app-shell document-window"
      data-window="document"
      data-window-platform={isMacPlatform() ? "macos" : "default"}
      data-document-id={currentDocument?.id ?? ""}
      data-dirty={currentDocument?.dirty ? "true" : "false"}
      data-conflict={conflict}
    >
      <main className="workspace" data-left-panel-open={leftPanelOpen ? "true" : "false"} data-workspace-mode="rich">
        {currentDocument && tocOpen && (
          <TocOnce headings={currentDocument.headings} activeSourceLine={activeTocHeadingLine} />
        )}
        {recentPanelOpen && (
          <RecentOnce
            ref={recentPanelRef}
            documents={recentDocuments}
            currentPath={currentDocument?.path ?? null}
            onOpen={panelCallbacks.openRecent}
            onRemove={panelCallbacks.removeRecent}
          />
        )}
        {fileBrowserOpen && (
          <FileBrowserOnce
            currentPath={currentDocument?.path ?? null}
            onOpenDocument={guards.openFileBrowserEntry}
            beforeRenameEntry={guards.beforeFileBrowserRename}
            beforeDeleteEntry={guards.beforeFileBrowserDelete}
            onDocumentRenamed={guards.afterFileBrowserRename}
            onDocumentDeleted={guards.afterFileBrowserDelete}
            onError={panelCallbacks.fileBrowserError}
          />
        )}
        {currentDocument && sourcePanelOpen && (
          <SourcePanel
            document={currentDocument}
            latestDocument={latestDocument}
            width={panelToggles.sourcePanelWidth}
            minWidth={SOURCE_PANEL_MIN_WIDTH}
            maxWidth={SOURCE_PANEL_MAX_WIDTH}
            onWidthChange={panelToggles.resizeSourcePanel}
            onDocumentChange={(doc) => actions.updateDocumentFromSourcePanel(doc as DocumentRecord)}
            onDraftChange={actions.updateSourcePanelDraft}
          />
        )}
        <section className="workspace-content">
          <ToolbarOnce
            state={chromeState}
            contentScrolled={contentScrolled}
            headingTitle={toolbarHeadingTitle}
            shortcutLabels={shortcutLabels}
            query={query}
            onQueryChange={setQuery}
            searchOpen={searchOpen}
            setSearchOpen={setSearchOpen}
            appMenuOpen={appMenuOpen}
            setAppMenuOpen={setAppMenuOpen}
            actions={menuActions}
          />
          {conflict !== "none" && currentDocument && (
            <ConflictBar
              conflict={conflict}
              currentPath={currentDocument.path}
              onReload={() => currentDocument.path && void actions.openDocument(currentDocument.path)}
              onKeepEditing={() => setConflict("none")}
              onSaveAnother={() => void actions.saveAsDocument()}
            />
          )}
          <section className="document-pane" onScrollCapture={(e) => onContentScroll(e.nativeEvent)}>
            {content}
          </section>
        </section>
      </main>
      {pdfExportStatus && (
        <ProgressDialog
          title={t((pdfExportStatus.titleKey || "pdfPreparingTitle") as MessageKey)}
          message={t(pdfExportStatus.messageKey as MessageKey)}
        />
      )}
      {importStage && (
        <ProgressDialog title={t("importProgressTitle")} message={t(importStage)} detail={t("importProgressDetail")} />
      )}
      {toast && (
        <div key={toast.serial} className="toast" role="status" onAnimationEnd={() => setToast(null)}>
          {toast.text}
        </div>
      )}
      {settings && <UpdateNotice settings={settings} />}
    </div>
  );
}
