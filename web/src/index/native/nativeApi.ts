// The one facade to the host. Every method maps one front-end operation onto one host command, one shell command,
// one event subscription or one window operation, and hands back the host's answer unchanged.
import type {
  AiEditRequest,
  AiEditResult,
  AiImageGenerationRequest,
  AppSettings,
  ClipboardContent,
  DocumentDrop,
  DocumentSnapshot,
  EmbeddedExportResult,
  EncodingKind,
  FileAssociationChange,
  FileAssociationStatus,
  FileBrowserChanged,
  FileBrowserCreateResult,
  FileBrowserDeleteResult,
  FileBrowserDirectory,
  FileBrowserRenameResult,
  FileStatus,
  ImageInsertResult,
  LineEnding,
  OpenDocumentRequest,
  PdfExportOptions,
  RecentDocument,
  UnsavedText,
  UpdateInstallProgress,
  UpdateStatus,
  ZarnAuthStatus,
  ZarnSignInStart,
} from "./records";
import { DOCUMENT_CHROME_COLORS, SETTINGS_CHROME_COLORS, effectiveTheme } from "./settings";
import { isDesktopPlatform, isMacPlatform } from "./platform";
import {
  closeWindow,
  currentWindow,
  emit,
  getAllWindowLabels,
  invoke,
  listen,
  message,
  type DragDropPayload,
  type UnlistenFn,
} from "./shell";

export type { UnlistenFn } from "./shell";

// The single path to the host's commands.
export function invokeNative<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

function listenPayload<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(event, (e) => handler(e.payload));
}

interface SavableDocument {
  path: string | null;
  source: string;
  line_ending: LineEnding;
  encoding: EncodingKind;
}

export const documentsApi = {
  startupPaths: () => invokeNative<string[]>("startup_paths"),
  takeOpenDocumentRequests: () => invokeNative<OpenDocumentRequest[]>("take_open_document_requests"),
  discardOpenDocumentRequest: (id: number) => invokeNative<void>("discard_open_document_request", { id }),
  listenOpenDocumentRequests: (handler: (request: OpenDocumentRequest) => void) =>
    listenPayload("document_open_requested", handler),
  openDocument: (path: string) => invokeNative<DocumentSnapshot>("open_document", { path }),
  importDocumentAsMarkdown: (path: string, requestId: string) =>
    invokeNative<DocumentSnapshot>("import_document_as_markdown", { request: { path, request_id: requestId } }),
  renderMarkdown: (source: string, path: string | null) =>
    invokeNative<DocumentSnapshot>("render_markdown", { source, path: path ?? null }),
  saveDocument: (document: SavableDocument, path?: string | null) =>
    invokeNative<DocumentSnapshot>("save_document", {
      request: {
        path: path ?? document.path,
        source: document.source,
        line_ending: document.line_ending,
        encoding: document.encoding,
      },
    }),
  statDocument: (path: string, knownModifiedAt: number | null) =>
    invokeNative<FileStatus>("stat_document", { path, knownModifiedAt: knownModifiedAt ?? null }),
  // Whether a path names the file this window shows, by the host's path key (a link or another spelling of it).
  isActiveDocument: (path: string) => invokeNative<boolean>("is_active_document", { path }),
  // The text this window held when its page was lost, once, with the path it was rendered for.
  takeUnsavedText: () => invokeNative<UnsavedText | null>("take_unsaved_text"),
  loadRecentDocuments: () => invokeNative<RecentDocument[]>("load_recent_documents"),
  recordRecentDocument: (path: string, title: string) =>
    invokeNative<RecentDocument[]>("record_recent_document", { document: { path, title } }),
  removeRecentDocument: (path: string) => invokeNative<RecentDocument[]>("remove_recent_document", { path }),
  approveRecentDocumentOpen: (path: string) => invokeNative<string>("approve_recent_document_open", { path }),
  listenRecentDocumentsChanged: (handler: (documents: RecentDocument[]) => void) =>
    listenPayload("recent_documents_changed", handler),
  exportMarkdownWithEmbeddedImages: (path: string, document: SavableDocument) =>
    invokeNative<EmbeddedExportResult>("export_markdown_with_embedded_images", {
      request: {
        path,
        source_document_path: document.path,
        source: document.source,
        line_ending: document.line_ending,
        encoding: document.encoding,
      },
    }),
  revokeOpenPaths: (paths: string[]) => invokeNative<void>("revoke_open_paths", { paths }),
  revokeImportPaths: (paths: string[]) => invokeNative<void>("revoke_import_paths", { paths }),
  markdownAssociationStatus: () => invokeNative<FileAssociationStatus>("markdown_association_status"),
  setMarkdownFileAssociation: () => invokeNative<FileAssociationChange>("set_markdown_file_association"),
  openDefaultAppsSettings: () => invokeNative<void>("open_default_apps_settings"),
  initializeFileBrowserRoot: (activeDocumentPath?: string | null) =>
    invokeNative<FileBrowserDirectory>("initialize_file_browser_root", {
      activeDocumentPath: activeDocumentPath ?? null,
    }),
  listFileBrowserDirectory: (entryId: string) =>
    invokeNative<FileBrowserDirectory>("list_file_browser_directory", { entryId }),
  refreshFileBrowserDirectory: (directoryId: string) =>
    invokeNative<FileBrowserDirectory>("refresh_file_browser_directory", { directoryId }),
  goFileBrowserParent: () => invokeNative<FileBrowserDirectory>("go_file_browser_parent"),
  pickFileBrowserFolder: () => invokeNative<FileBrowserDirectory | null>("pick_file_browser_folder"),
  openFileBrowserDocument: (entryId: string) => invokeNative<string>("open_file_browser_document", { entryId }),
  renameFileBrowserEntry: (entryId: string, newName: string) =>
    invokeNative<FileBrowserRenameResult>("rename_file_browser_entry", { entryId, newName }),
  createFileBrowserMarkdown: (directoryId: string) =>
    invokeNative<FileBrowserCreateResult>("create_file_browser_markdown", { directoryId }),
  deleteFileBrowserEntry: (entryId: string) =>
    invokeNative<FileBrowserDeleteResult>("delete_file_browser_entry", { entryId }),
  listenFileBrowserChanged: (handler: (change: FileBrowserChanged) => void) =>
    listenPayload("file_browser_changed", handler),
};

export const settingsApi = {
  loadSettings: () => invokeNative<AppSettings>("load_settings"),
  saveSettings: (settings: AppSettings) => invokeNative<AppSettings>("save_settings", { settings }),
  grantDocumentImportConsent: () => invokeNative<AppSettings>("grant_document_import_consent"),
  listSystemFonts: () => invokeNative<string[]>("list_system_fonts"),
  openSettingsWindow: (section?: string) =>
    invokeNative<void>("open_settings_window", { section: section ?? "general" }),
  listenSettingsChanged: (handler: (settings: AppSettings) => void) => listenPayload("settings_changed", handler),
  listenSettingsSectionChanged: (handler: (section: string) => void) =>
    listenPayload("settings_section_changed", handler),
};

const NATIVE_PRINT_UNAVAILABLE = "Native WebView print is unavailable";

function positiveFinite(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

async function dropScaleFactor(): Promise<number> {
  let factor: unknown;
  try {
    factor = await currentWindow.scaleFactor();
  } catch {
    factor = typeof window !== "undefined" ? window.devicePixelRatio : undefined;
  }
  return positiveFinite(factor) ?? 1;
}

export function toDocumentDrop(payload: DragDropPayload, scale: number): DocumentDrop {
  const paths = Array.isArray(payload.paths) ? payload.paths.filter((p): p is string => typeof p === "string") : [];
  const position = payload.position;
  const valid =
    position != null && typeof position.x === "number" && typeof position.y === "number" &&
    !Number.isNaN(position.x) && !Number.isNaN(position.y);
  return {
    paths,
    position: valid ? { x: (position.x as number) / scale, y: (position.y as number) / scale } : null,
  };
}

export const windowApi = {
  async setWindowTitle(title: string) {
    document.title = title;
    if (!isMacPlatform()) await currentWindow.setTitle(title);
  },
  async setWindowChromeTheme(theme: string, systemPrefersDark: boolean) {
    await currentWindow.setTheme(theme === "system" ? null : effectiveTheme(theme, systemPrefersDark));
    await currentWindow.setBackgroundColor(DOCUMENT_CHROME_COLORS[effectiveTheme(theme, systemPrefersDark)]);
  },
  async setSettingsWindowChromeTheme(theme: string, systemPrefersDark: boolean) {
    await Promise.all([
      currentWindow.setTheme(theme === "system" ? null : effectiveTheme(theme, systemPrefersDark)),
      currentWindow.setBackgroundColor(SETTINGS_CHROME_COLORS[effectiveTheme(theme, systemPrefersDark)]),
    ]);
  },
  resizeCurrentDocumentWindowForWidth: (documentWidth: string) =>
    invokeNative<void>("resize_current_document_window_for_width", { documentWidth }),
  closeCurrentWindow: () => currentWindow.close(),
  destroyCurrentWindow: () => currentWindow.destroy(),
  listenWindowCloseRequested: (handler: () => boolean | Promise<boolean>) => currentWindow.onCloseRequested(handler),
  // Every other window first, in the shell's order, each request awaited; the calling window last.
  async requestAppQuit() {
    const self = currentWindow.label();
    const labels = await getAllWindowLabels();
    for (const label of labels) {
      if (label !== self) await closeWindow(label);
    }
    await currentWindow.close();
  },
  startWindowDrag: () => currentWindow.startDragging(),
  // A call the host answers at once: a round trip to it (the editing surface's input queue waits for one).
  roundTrip: () => currentWindow.scaleFactor(),
  listenDocumentDrops: (handler: (drop: DocumentDrop) => void) =>
    currentWindow.onDragDrop((payload) => {
      if (payload.type !== undefined && payload.type !== "drop") return;
      void dropScaleFactor().then((scale) => handler(toDocumentDrop(payload, scale)));
    }),
  openDocumentWindow: (path: string) => invokeNative<void>("open_document_window", { path }),
  openEmptyWindow: () => invokeNative<void>("open_empty_window"),
  openRelativeDocumentWindow: (basePath: string, href: string) =>
    invokeNative<void>("open_relative_document_window", { basePath, href }),
  resolveRelativeMarkdownLink: (basePath: string, href: string) =>
    invokeNative<string>("resolve_relative_markdown_link", { basePath, href }),
  pickMarkdownFile: () => invokeNative<string | null>("pick_markdown_file"),
  pickImportFile: () => invokeNative<string | null>("pick_import_file"),
  pickImageFile: () => invokeNative<string | null>("pick_image_file"),
  pickSavePath: (defaultPath: string) => invokeNative<string | null>("pick_save_path", { defaultPath }),
  pickPdfSavePath: (defaultPath: string) => invokeNative<string | null>("pick_pdf_save_path", { defaultPath }),
  async supportsNativePdfExport(): Promise<boolean> {
    if (!isDesktopPlatform()) return false;
    try {
      return (await invokeNative<boolean>("supports_native_pdf_export")) === true;
    } catch {
      return false;
    }
  },
  async printCurrentWebview(): Promise<void> {
    if (!isMacPlatform()) {
      window.print();
      return;
    }
    try {
      await invokeNative<void>("print_current_webview");
    } catch (error) {
      if (String(error).includes(NATIVE_PRINT_UNAVAILABLE)) {
        window.print();
        return;
      }
      throw error;
    }
  },
  async exportCurrentWebviewPdf(path: string, options: PdfExportOptions): Promise<void> {
    if (!isDesktopPlatform()) {
      window.print();
      return;
    }
    await invokeNative<void>("export_current_webview_pdf", {
      path,
      options: { paper: options.paper, orientation: options.orientation, margin: options.margin },
    });
  },
};

export const dialogsApi = {
  async chooseUnsavedChangesAction(labels: {
    title: string;
    message: string;
    save: string;
    discard: string;
    cancel: string;
  }): Promise<"save" | "discard" | "cancel"> {
    const answer = await message({
      message: labels.message,
      title: labels.title,
      kind: "warning",
      buttons: { YesNoCancelCustom: [labels.save, labels.discard, labels.cancel] },
    });
    if (answer === labels.save || answer === "Yes") return "save";
    if (answer === labels.discard || answer === "No") return "discard";
    return "cancel";
  },
  async confirmDocumentImport(labels: { title: string; message: string; continue: string; cancel: string }) {
    const answer = await message({
      message: labels.message,
      title: labels.title,
      kind: "info",
      buttons: { OkCancelCustom: [labels.continue, labels.cancel] },
    });
    return answer === labels.continue || answer === "Ok";
  },
  async confirmLossySave(labels: { title: string; message: string; save: string; cancel: string }) {
    const answer = await message({
      message: labels.message,
      title: labels.title,
      kind: "warning",
      buttons: { OkCancelCustom: [labels.save, labels.cancel] },
    });
    return answer === labels.save || answer === "Ok";
  },
  async confirmFileBrowserDelete(labels: { title: string; message: string; delete: string; cancel: string }) {
    const answer = await message({
      message: labels.message,
      title: labels.title,
      kind: "warning",
      buttons: { OkCancelCustom: [labels.delete, labels.cancel] },
    });
    return answer === labels.delete || answer === "Ok";
  },
  async showDocumentImportLoginRequired(labels: { title: string; message: string; ok: string }): Promise<void> {
    await message({ message: labels.message, title: labels.title, kind: "info", buttons: { OkCustom: labels.ok } });
  },
};

export const zarnApi = {
  listenZarnAuthChanged: (handler: (status: ZarnAuthStatus) => void) => listenPayload("zarn_auth_changed", handler),
  emitZarnAuthChanged: (status: ZarnAuthStatus) => emit("zarn_auth_changed", status),
  zarnAuthStart: () => invokeNative<ZarnSignInStart>("zarn_auth_start"),
  zarnAuthPoll: (code: string) => invokeNative<ZarnAuthStatus>("zarn_auth_poll", { code }),
  zarnAuthStatus: (refresh?: boolean) => invokeNative<ZarnAuthStatus>("zarn_auth_status", { refresh: refresh ?? false }),
  zarnAuthLogout: () => invokeNative<void>("zarn_auth_logout"),
  openZarnDashboard: () => invokeNative<void>("open_zarn_dashboard"),
  aiEditMarkdown: (request: AiEditRequest) => invokeNative<AiEditResult>("ai_edit_markdown", { request }),
  cancelAiEdit: (requestId: string) => invokeNative<void>("cancel_ai_edit", { requestId }),
  aiGenerateImage: (documentPath: string, request: AiImageGenerationRequest) =>
    invokeNative<ImageInsertResult>("ai_generate_image", { documentPath, request }),
};

export const imagesApi = {
  insertImage: (documentPath: string, imagePath: string, altText: string) =>
    invokeNative<ImageInsertResult>("insert_image", { documentPath, imagePath, altText }),
  insertClipboardImage: (documentPath: string, mime: string, dataUrl: string) =>
    invokeNative<ImageInsertResult>("insert_clipboard_image", { documentPath, mime, dataUrl }),
  resolveLocalImageSource: (documentPath: string, src: string) =>
    invokeNative<string | null>("resolve_local_image_source", { documentPath, src }),
};

export const updatesApi = {
  updateStatus: () => invokeNative<UpdateStatus>("update_status"),
  installUpdateAndRestart: () => invokeNative<UpdateStatus>("install_update_and_restart"),
  listenUpdateProgress: (handler: (progress: UpdateInstallProgress) => void) =>
    listenPayload("update_install_progress", handler),
};

export const clipboardApi = {
  readClipboardContent: () => invokeNative<ClipboardContent>("read_clipboard_content"),
  readClipboardText: () => invokeNative<string>("read_clipboard_text"),
  writeClipboardContent: (content: ClipboardContent) => invokeNative<void>("write_clipboard_content", { content }),
  writeClipboardText: (text: string) => invokeNative<void>("write_clipboard_text", { text }),
};

export const nativeApi = {
  ...documentsApi,
  ...settingsApi,
  ...windowApi,
  ...dialogsApi,
  ...zarnApi,
  ...imagesApi,
  ...updatesApi,
  ...clipboardApi,
};

export type NativeApi = typeof nativeApi;
