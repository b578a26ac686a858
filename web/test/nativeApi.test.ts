import { beforeEach, describe, expect, it, vi } from "vitest";
import { nativeApi, invokeNative, toDocumentDrop } from "../src/index/native/nativeApi";
import { DEFAULT_SETTINGS, DOCUMENT_CHROME_COLORS, SETTINGS_CHROME_COLORS, effectiveTheme } from "../src/index/native/settings";
import { isDesktopPlatform, isMacPlatform } from "../src/index/native/platform";
import { FakeBridge, flush, installBridge, setPlatform } from "./fakeBridge";

let bridge: FakeBridge;

// The test DOM has no print(): each test that needs it gets a recording one.
function stubPrint() {
  const print = vi.fn();
  Object.defineProperty(window, "print", { value: print, configurable: true, writable: true });
  return print;
}
beforeEach(() => {
  bridge = installBridge(new FakeBridge());
  setPlatform("Linux x86_64");
});

const doc = { path: "/d/a.md", source: "# A", line_ending: "CRLF" as const, encoding: "Utf8Bom" as const };

// Every command method: what it sends.
const commandCases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["startupPaths", () => nativeApi.startupPaths(), "startup_paths", {}],
  ["takeOpenDocumentRequests", () => nativeApi.takeOpenDocumentRequests(), "take_open_document_requests", {}],
  ["discardOpenDocumentRequest", () => nativeApi.discardOpenDocumentRequest(3), "discard_open_document_request", { id: 3 }],
  ["openDocument", () => nativeApi.openDocument("/d/a.md"), "open_document", { path: "/d/a.md" }],
  ["importDocumentAsMarkdown", () => nativeApi.importDocumentAsMarkdown("/d/r.pdf", "imp-1"), "import_document_as_markdown",
    { request: { path: "/d/r.pdf", request_id: "imp-1" } }],
  ["renderMarkdown untitled", () => nativeApi.renderMarkdown("x", null), "render_markdown", { source: "x", path: null }],
  ["saveDocument own path", () => nativeApi.saveDocument(doc), "save_document",
    { request: { path: "/d/a.md", source: "# A", line_ending: "CRLF", encoding: "Utf8Bom" } }],
  ["saveDocument given path", () => nativeApi.saveDocument(doc, "/d/b.md"), "save_document",
    { request: { path: "/d/b.md", source: "# A", line_ending: "CRLF", encoding: "Utf8Bom" } }],
  ["statDocument null time", () => nativeApi.statDocument("/d/a.md", null), "stat_document", { path: "/d/a.md", knownModifiedAt: null }],
  ["statDocument", () => nativeApi.statDocument("/d/a.md", 17), "stat_document", { path: "/d/a.md", knownModifiedAt: 17 }],
  ["loadRecentDocuments", () => nativeApi.loadRecentDocuments(), "load_recent_documents", {}],
  ["recordRecentDocument", () => nativeApi.recordRecentDocument("/d/a.md", "A"), "record_recent_document",
    { document: { path: "/d/a.md", title: "A" } }],
  ["removeRecentDocument", () => nativeApi.removeRecentDocument("/d/a.md"), "remove_recent_document", { path: "/d/a.md" }],
  ["approveRecentDocumentOpen", () => nativeApi.approveRecentDocumentOpen("/d/a.md"), "approve_recent_document_open", { path: "/d/a.md" }],
  ["exportMarkdownWithEmbeddedImages", () => nativeApi.exportMarkdownWithEmbeddedImages("/o/x.md", doc),
    "export_markdown_with_embedded_images",
    { request: { path: "/o/x.md", source_document_path: "/d/a.md", source: "# A", line_ending: "CRLF", encoding: "Utf8Bom" } }],
  ["revokeOpenPaths", () => nativeApi.revokeOpenPaths(["/a.md"]), "revoke_open_paths", { paths: ["/a.md"] }],
  ["revokeImportPaths", () => nativeApi.revokeImportPaths(["/a.pdf"]), "revoke_import_paths", { paths: ["/a.pdf"] }],
  ["markdownAssociationStatus", () => nativeApi.markdownAssociationStatus(), "markdown_association_status", {}],
  ["setMarkdownFileAssociation", () => nativeApi.setMarkdownFileAssociation(), "set_markdown_file_association", {}],
  ["openDefaultAppsSettings", () => nativeApi.openDefaultAppsSettings(), "open_default_apps_settings", {}],
  ["initializeFileBrowserRoot absent", () => nativeApi.initializeFileBrowserRoot(), "initialize_file_browser_root", { activeDocumentPath: null }],
  ["initializeFileBrowserRoot", () => nativeApi.initializeFileBrowserRoot("/d/a.md"), "initialize_file_browser_root", { activeDocumentPath: "/d/a.md" }],
  ["listFileBrowserDirectory", () => nativeApi.listFileBrowserDirectory("e1"), "list_file_browser_directory", { entryId: "e1" }],
  ["refreshFileBrowserDirectory", () => nativeApi.refreshFileBrowserDirectory("d1"), "refresh_file_browser_directory", { directoryId: "d1" }],
  ["goFileBrowserParent", () => nativeApi.goFileBrowserParent(), "go_file_browser_parent", {}],
  ["pickFileBrowserFolder", () => nativeApi.pickFileBrowserFolder(), "pick_file_browser_folder", {}],
  ["openFileBrowserDocument", () => nativeApi.openFileBrowserDocument("e1"), "open_file_browser_document", { entryId: "e1" }],
  ["renameFileBrowserEntry", () => nativeApi.renameFileBrowserEntry("e1", "b.md"), "rename_file_browser_entry", { entryId: "e1", newName: "b.md" }],
  ["createFileBrowserMarkdown", () => nativeApi.createFileBrowserMarkdown("d1"), "create_file_browser_markdown", { directoryId: "d1" }],
  ["deleteFileBrowserEntry", () => nativeApi.deleteFileBrowserEntry("e1"), "delete_file_browser_entry", { entryId: "e1" }],
  ["loadSettings", () => nativeApi.loadSettings(), "load_settings", {}],
  ["saveSettings", () => nativeApi.saveSettings({ ...DEFAULT_SETTINGS }), "save_settings", { settings: { ...DEFAULT_SETTINGS } }],
  ["grantDocumentImportConsent", () => nativeApi.grantDocumentImportConsent(), "grant_document_import_consent", {}],
  ["listSystemFonts", () => nativeApi.listSystemFonts(), "list_system_fonts", {}],
  ["openSettingsWindow default", () => nativeApi.openSettingsWindow(), "open_settings_window", { section: "general" }],
  ["openSettingsWindow", () => nativeApi.openSettingsWindow("ai"), "open_settings_window", { section: "ai" }],
  ["resizeCurrentDocumentWindowForWidth", () => nativeApi.resizeCurrentDocumentWindowForWidth("wide"),
    "resize_current_document_window_for_width", { documentWidth: "wide" }],
  ["openDocumentWindow", () => nativeApi.openDocumentWindow("/d/a.md"), "open_document_window", { path: "/d/a.md" }],
  ["openEmptyWindow", () => nativeApi.openEmptyWindow(), "open_empty_window", {}],
  ["openRelativeDocumentWindow", () => nativeApi.openRelativeDocumentWindow("/d/a.md", "b.md"), "open_relative_document_window",
    { basePath: "/d/a.md", href: "b.md" }],
  ["resolveRelativeMarkdownLink", () => nativeApi.resolveRelativeMarkdownLink("/d/a.md", "b.md#x"), "resolve_relative_markdown_link",
    { basePath: "/d/a.md", href: "b.md#x" }],
  ["pickMarkdownFile", () => nativeApi.pickMarkdownFile(), "pick_markdown_file", {}],
  ["pickImportFile", () => nativeApi.pickImportFile(), "pick_import_file", {}],
  ["pickImageFile", () => nativeApi.pickImageFile(), "pick_image_file", {}],
  ["pickSavePath", () => nativeApi.pickSavePath("/d/a.md"), "pick_save_path", { defaultPath: "/d/a.md" }],
  ["pickPdfSavePath", () => nativeApi.pickPdfSavePath("/d/a.pdf"), "pick_pdf_save_path", { defaultPath: "/d/a.pdf" }],
  ["exportCurrentWebviewPdf", () => nativeApi.exportCurrentWebviewPdf("/d/a.pdf", { paper: "A4", orientation: "portrait", margin: "normal" }),
    "export_current_webview_pdf", { path: "/d/a.pdf", options: { paper: "A4", orientation: "portrait", margin: "normal" } }],
  ["zarnAuthStart", () => nativeApi.zarnAuthStart(), "zarn_auth_start", {}],
  ["zarnAuthPoll", () => nativeApi.zarnAuthPoll("c0de"), "zarn_auth_poll", { code: "c0de" }],
  ["zarnAuthStatus default", () => nativeApi.zarnAuthStatus(), "zarn_auth_status", { refresh: false }],
  ["zarnAuthStatus refresh", () => nativeApi.zarnAuthStatus(true), "zarn_auth_status", { refresh: true }],
  ["zarnAuthLogout", () => nativeApi.zarnAuthLogout(), "zarn_auth_logout", {}],
  ["openZarnDashboard", () => nativeApi.openZarnDashboard(), "open_zarn_dashboard", {}],
  ["aiEditMarkdown", () => nativeApi.aiEditMarkdown({ request_id: "ai-1" }), "ai_edit_markdown", { request: { request_id: "ai-1" } }],
  ["cancelAiEdit", () => nativeApi.cancelAiEdit("ai-1"), "cancel_ai_edit", { requestId: "ai-1" }],
  ["aiGenerateImage", () => nativeApi.aiGenerateImage("/d/a.md", { prompt: "p" }), "ai_generate_image",
    { documentPath: "/d/a.md", request: { prompt: "p" } }],
  ["insertImage", () => nativeApi.insertImage("/d/a.md", "/i/x.png", "alt"), "insert_image",
    { documentPath: "/d/a.md", imagePath: "/i/x.png", altText: "alt" }],
  ["insertClipboardImage", () => nativeApi.insertClipboardImage("/d/a.md", "image/png", "data:image/png;base64,AA=="),
    "insert_clipboard_image", { documentPath: "/d/a.md", mime: "image/png", dataUrl: "data:image/png;base64,AA==" }],
  ["resolveLocalImageSource", () => nativeApi.resolveLocalImageSource("/d/a.md", "x.png"), "resolve_local_image_source",
    { documentPath: "/d/a.md", src: "x.png" }],
  ["updateStatus", () => nativeApi.updateStatus(), "update_status", {}],
  ["installUpdateAndRestart", () => nativeApi.installUpdateAndRestart(), "install_update_and_restart", {}],
  ["readClipboardContent", () => nativeApi.readClipboardContent(), "read_clipboard_content", {}],
  ["readClipboardText", () => nativeApi.readClipboardText(), "read_clipboard_text", {}],
  ["writeClipboardContent", () => nativeApi.writeClipboardContent({ text: "t" }), "write_clipboard_content", { content: { text: "t" } }],
  ["writeClipboardText", () => nativeApi.writeClipboardText("t"), "write_clipboard_text", { text: "t" }],
  ["setWindowTitle", () => nativeApi.setWindowTitle("a.md - Tolv"), "plugin:window|set_title", { title: "a.md - Tolv" }],
  ["closeCurrentWindow", () => nativeApi.closeCurrentWindow(), "plugin:window|close", {}],
  ["destroyCurrentWindow", () => nativeApi.destroyCurrentWindow(), "plugin:window|destroy", {}],
  ["startWindowDrag", () => nativeApi.startWindowDrag(), "plugin:window|start_dragging", {}],
  ["emitZarnAuthChanged", () => nativeApi.emitZarnAuthChanged({ signed_in: true }), "plugin:event|emit",
    { event: "zarn_auth_changed", payload: { signed_in: true } }],
];

describe("nativeApi commands", () => {
  it.each(commandCases)("%s", async (_name, call, cmd, args) => {
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it("hands back the host's answer unchanged and rejects with its text", async () => {
    const snapshot = { id: "id-1", line_ending: "LF", source_document_path: null };
    bridge.answers.set("open_document", snapshot);
    await expect(nativeApi.openDocument("/a.md")).resolves.toEqual(snapshot);
    bridge.failures.set("open_document", "linked document must stay inside the current document folder");
    await expect(nativeApi.openDocument("/a.md")).rejects.toBe("linked document must stay inside the current document folder");
    await expect(invokeNative("x")).resolves.toBeNull();
  });
});

describe("event subscriptions", () => {
  const cases: [string, (h: (p: unknown) => void) => Promise<() => Promise<void>>, string][] = [
    ["listenOpenDocumentRequests", (h) => nativeApi.listenOpenDocumentRequests(h), "document_open_requested"],
    ["listenRecentDocumentsChanged", (h) => nativeApi.listenRecentDocumentsChanged(h), "recent_documents_changed"],
    ["listenFileBrowserChanged", (h) => nativeApi.listenFileBrowserChanged(h), "file_browser_changed"],
    ["listenSettingsChanged", (h) => nativeApi.listenSettingsChanged(h), "settings_changed"],
    ["listenSettingsSectionChanged", (h) => nativeApi.listenSettingsSectionChanged(h), "settings_section_changed"],
    ["listenZarnAuthChanged", (h) => nativeApi.listenZarnAuthChanged(h), "zarn_auth_changed"],
    ["listenUpdateProgress", (h) => nativeApi.listenUpdateProgress(h), "update_install_progress"],
  ];
  it.each(cases)("%s passes the payload only and resolves to an unsubscribe function", async (_n, subscribe, event) => {
    const handler = vi.fn();
    const unlisten = await subscribe(handler);
    expect(bridge.deliver(event, { id: 2, paths: ["/a.md"] })).toBe(true);
    expect(handler).toHaveBeenCalledWith({ id: 2, paths: ["/a.md"] });
    await unlisten();
    expect(bridge.deliver(event, 1)).toBe(false);
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe("window operations", () => {
  it.each([
    ["light", false, "light", DOCUMENT_CHROME_COLORS.light],
    ["dark", false, "dark", DOCUMENT_CHROME_COLORS.dark],
    ["system", true, null, [31, 35, 38, 255]],
    ["system", false, null, [255, 255, 255, 255]],
  ] as const)("setWindowChromeTheme(%s, prefers dark %s)", async (theme, dark, sentTheme, color) => {
    await nativeApi.setWindowChromeTheme(theme, dark);
    expect(bridge.calls).toEqual([
      { cmd: "plugin:window|set_theme", args: { theme: sentTheme } },
      { cmd: "plugin:window|set_background_color", args: { color } },
    ]);
  });

  it("setSettingsWindowChromeTheme uses the settings colours", async () => {
    await nativeApi.setSettingsWindowChromeTheme("light", true);
    expect(bridge.calls.map((c) => c.cmd).sort()).toEqual(["plugin:window|set_background_color", "plugin:window|set_theme"]);
    expect(bridge.calls.find((c) => c.cmd === "plugin:window|set_background_color")?.args).toEqual({ color: [236, 239, 242, 255] });
    expect(SETTINGS_CHROME_COLORS.dark).toEqual([31, 35, 38, 255]);
  });

  it("setWindowTitle always sets the page title, the native one except on a Mac", async () => {
    setPlatform("MacIntel");
    await nativeApi.setWindowTitle("Mac title");
    expect(document.title).toBe("Mac title");
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    [["main", "id_a", "settings"], "id_a", ["main", "settings", "id_a"]],
    [["main"], "main", ["main"]],
  ])("requestAppQuit from %j as %s closes the others in order, then itself", async (labels, self, expected) => {
    bridge = installBridge(new FakeBridge(self));
    bridge.answers.set("plugin:window|get_all_windows", labels);
    await nativeApi.requestAppQuit();
    const closes = bridge.calls.filter((c) => c.cmd === "plugin:window|close");
    expect(closes.map((c) => (c.args.label as string | undefined) ?? self)).toEqual(expected);
    expect(closes.at(-1)?.args).toEqual({});
  });

  it.each([
    ["allows", (): boolean => true, true],
    ["allows later", async (): Promise<boolean> => true, true],
    ["refuses", (): boolean => false, false],
    ["throws", (): boolean => { throw new Error("boom"); }, false],
  ] as [string, () => boolean | Promise<boolean>, boolean][])("a close-request handler that %s", async (_n, handler, destroyed) => {
    await nativeApi.listenWindowCloseRequested(handler);
    bridge.deliver("tolv://close-requested", null);
    await flush();
    await flush();
    expect(bridge.calls.some((c) => c.cmd === "plugin:window|destroy")).toBe(destroyed);
  });
});

describe("drops", () => {
  it.each([
    ["scale 2 halves the position", { type: "drop", paths: ["/a.md"], position: { x: 100, y: 50 } }, 2,
      { paths: ["/a.md"], position: { x: 50, y: 25 } }],
    ["a missing position is null", { type: "drop", paths: ["/a.md"] }, 1, { paths: ["/a.md"], position: null }],
    ["a position that is not a number is null", { paths: [], position: { x: "1", y: 2 } }, 1, { paths: [], position: null }],
    ["NaN is null", { paths: [], position: { x: NaN, y: 2 } }, 1, { paths: [], position: null }],
    ["a missing path list is empty", { position: { x: 1, y: 2 } }, 1, { paths: [], position: { x: 1, y: 2 } }],
  ])("%s", (_n, payload, scale, expected) => {
    expect(toDocumentDrop(payload, scale)).toEqual(expected);
  });

  it.each([
    ["the shell's factor", 2, undefined, 2],
    ["a factor of 0 counts as 1", 0, undefined, 1],
    ["a NaN factor counts as 1", NaN, undefined, 1],
    ["a failed read uses devicePixelRatio", "fail", 3, 3],
    ["a failed read without a usable ratio is 1", "fail", 0, 1],
  ] as const)("scale: %s", async (_n, factor, ratio, used) => {
    if (factor === "fail") bridge.failures.set("plugin:window|scale_factor", "no window");
    else bridge.answers.set("plugin:window|scale_factor", factor);
    if (ratio !== undefined) Object.defineProperty(window, "devicePixelRatio", { value: ratio, configurable: true });
    const handler = vi.fn();
    await nativeApi.listenDocumentDrops(handler);
    bridge.deliver("tolv://drag-drop", { type: "drop", paths: ["/a.md"], position: { x: 60, y: 30 } });
    bridge.deliver("tolv://drag-drop", { type: "over", paths: [], position: { x: 1, y: 1 } });
    await flush();
    await flush();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ paths: ["/a.md"], position: { x: 60 / used, y: 30 / used } });
  });
});

describe("dialogs", () => {
  const unsaved = { title: "T", message: "M", save: "Save", discard: "Don't save", cancel: "Cancel" };
  it.each([
    ["Save", "save"], ["Yes", "save"], ["Don't save", "discard"], ["No", "discard"], ["Cancel", "cancel"], [null, "cancel"],
    ["something else", "cancel"],
  ])("chooseUnsavedChangesAction: %s -> %s", async (answer, expected) => {
    bridge.answers.set("plugin:dialog|message", answer);
    await expect(nativeApi.chooseUnsavedChangesAction(unsaved)).resolves.toBe(expected);
    expect(bridge.calls[0].args).toEqual({
      message: "M", title: "T", kind: "warning", buttons: { YesNoCancelCustom: ["Save", "Don't save", "Cancel"] },
    });
  });

  it.each([
    ["Convert", true], ["Ok", true], ["Cancel", false], [null, false],
  ])("confirmDocumentImport: %s -> %s", async (answer, expected) => {
    bridge.answers.set("plugin:dialog|message", answer);
    await expect(nativeApi.confirmDocumentImport({ title: "T", message: "M", continue: "Convert", cancel: "Cancel" })).resolves.toBe(expected);
    expect(bridge.calls[0].args).toMatchObject({ kind: "info", buttons: { OkCancelCustom: ["Convert", "Cancel"] } });
  });

  it.each([
    ["Delete", true], ["Ok", true], ["Keep", false],
  ])("confirmFileBrowserDelete: %s -> %s", async (answer, expected) => {
    bridge.answers.set("plugin:dialog|message", answer);
    await expect(nativeApi.confirmFileBrowserDelete({ title: "T", message: "Delete {{name}}?", delete: "Delete", cancel: "Keep" })).resolves.toBe(expected);
    expect(bridge.calls[0].args).toMatchObject({ kind: "warning", message: "Delete {{name}}?", buttons: { OkCancelCustom: ["Delete", "Keep"] } });
  });

  it("showDocumentImportLoginRequired waits for the box", async () => {
    bridge.answers.set("plugin:dialog|message", "OK");
    await nativeApi.showDocumentImportLoginRequired({ title: "T", message: "M", ok: "OK" });
    expect(bridge.calls[0].args).toEqual({ message: "M", title: "T", kind: "info", buttons: { OkCustom: "OK" } });
  });
});

describe("platform branches", () => {
  it.each([
    ["Win32", false, true], ["Linux x86_64", false, true], ["X11", false, true], ["MacIntel", true, true],
    ["iPhone", true, false], ["macintel", false, false], ["", false, false],
  ])("%s: mac %s, desktop %s", (platform, mac, desktop) => {
    expect(isMacPlatform(platform)).toBe(mac);
    expect(isDesktopPlatform(platform)).toBe(desktop);
  });

  it.each(["Win32", "Linux x86_64"])("%s prints through the page and exports through the host", async (platform) => {
    setPlatform(platform);
    const print = stubPrint();
    bridge.answers.set("supports_native_pdf_export", true);
    await nativeApi.printCurrentWebview();
    expect(print).toHaveBeenCalledTimes(1);
    await expect(nativeApi.supportsNativePdfExport()).resolves.toBe(true);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["supports_native_pdf_export"]);
  });

  it("a Mac asks the host to print and falls back on the unavailable text", async () => {
    setPlatform("MacIntel");
    const print = stubPrint();
    await nativeApi.printCurrentWebview();
    expect(print).not.toHaveBeenCalled();
    bridge.failures.set("print_current_webview", "Native WebView print is unavailable: no printer");
    await nativeApi.printCurrentWebview();
    expect(print).toHaveBeenCalledTimes(1);
    bridge.failures.set("print_current_webview", "other failure");
    await expect(nativeApi.printCurrentWebview()).rejects.toBe("other failure");
  });

  it("outside the desktop the PDF goes through the page and support is false without a call", async () => {
    setPlatform("");
    const print = stubPrint();
    await expect(nativeApi.supportsNativePdfExport()).resolves.toBe(false);
    await nativeApi.exportCurrentWebviewPdf("/a.pdf", { paper: "A4", orientation: "portrait", margin: "normal" });
    expect(print).toHaveBeenCalledTimes(1);
    expect(bridge.calls).toEqual([]);
  });

  it("a failed support check answers false", async () => {
    bridge.failures.set("supports_native_pdf_export", "boom");
    await expect(nativeApi.supportsNativePdfExport()).resolves.toBe(false);
  });
});

describe("defaults", () => {
  it.each([
    ["light", true, "light"], ["dark", false, "dark"], ["system", true, "dark"], ["system", false, "light"],
  ])("effectiveTheme(%s, %s) = %s", (theme, dark, expected) => {
    expect(effectiveTheme(theme, dark)).toBe(expected);
  });
});
