// Which toolbar buttons and menu entries can be used, and what the More Actions menu holds, from the window's state.
import type { MessageKey } from "../messages/catalogue";
import type { ShortcutLabelKey } from "./shortcuts";

export interface ChromeState {
  hasDocument: boolean;
  settingsLoaded: boolean;
  pdfExporting: boolean;
  nativePdfExportSupported: boolean;
  fileBrowserOpen: boolean;
  recentPanelOpen: boolean;
  tocOpen: boolean;
  sourcePanelOpen: boolean;
}

export type MenuAction =
  | "openEmptyWindow"
  | "openPickedDocument"
  | "toggleFileBrowserPanel"
  | "toggleRecentPanel"
  | "importPickedDocument"
  | "saveDocument"
  | "saveAsDocument"
  | "toggleTocPanel"
  | "toggleSourcePanel"
  | "exportPdf"
  | "printDocument"
  | "exportEmbeddedMarkdown"
  | "openSettings";

export type MenuIcon =
  | "filePlus"
  | "folderOpen"
  | "folderTree"
  | "gallery"
  | "fileInput"
  | "save"
  | "fileText"
  | "listTree"
  | "fileCode"
  | "fileDown"
  | "printer"
  | "settings";

export interface MenuEntry {
  label: MessageKey;
  title?: MessageKey;
  shortcut?: ShortcutLabelKey;
  pressed?: boolean;
  disabled: boolean;
  icon: MenuIcon;
  action: MenuAction;
}

export function appMenuEntries(s: ChromeState): MenuEntry[] {
  const noDoc = !s.hasDocument;
  return [
    { label: "newWindow", shortcut: "newWindow", disabled: false, icon: "filePlus", action: "openEmptyWindow" },
    { label: "openDocument", shortcut: "open", disabled: false, icon: "folderOpen", action: "openPickedDocument" },
    {
      label: "fileBrowser",
      shortcut: "fileBrowser",
      pressed: s.fileBrowserOpen,
      disabled: false,
      icon: "folderTree",
      action: "toggleFileBrowserPanel",
    },
    {
      label: "recentDocuments",
      shortcut: "recentDocuments",
      pressed: s.recentPanelOpen,
      disabled: false,
      icon: "gallery",
      action: "toggleRecentPanel",
    },
    {
      label: "importDocument",
      title: "importDocumentDescription",
      disabled: false,
      icon: "fileInput",
      action: "importPickedDocument",
    },
    { label: "save", shortcut: "save", disabled: noDoc, icon: "save", action: "saveDocument" },
    { label: "saveAs", shortcut: "saveAs", disabled: noDoc, icon: "fileText", action: "saveAsDocument" },
    { label: "toc", shortcut: "toc", pressed: s.tocOpen, disabled: noDoc, icon: "listTree", action: "toggleTocPanel" },
    {
      label: "codeView",
      shortcut: "codeView",
      pressed: s.sourcePanelOpen,
      disabled: noDoc || !s.settingsLoaded,
      icon: "fileCode",
      action: "toggleSourcePanel",
    },
    {
      label: "printSavePdf",
      disabled: noDoc || s.pdfExporting || !s.nativePdfExportSupported,
      icon: "fileDown",
      action: "exportPdf",
    },
    { label: "print", shortcut: "print", disabled: noDoc || s.pdfExporting, icon: "printer", action: "printDocument" },
    {
      label: "exportMarkdownEmbedded",
      title: "exportMarkdownEmbeddedHelp",
      disabled: noDoc,
      icon: "fileText",
      action: "exportEmbeddedMarkdown",
    },
    { label: "settings", shortcut: "settings", disabled: false, icon: "settings", action: "openSettings" },
  ];
}

export type ToolbarControl = "search" | "toc" | "recentDocuments" | "openDocument" | "fileBrowser" | "moreActions";

export function toolbarDisabled(s: Pick<ChromeState, "hasDocument">): Record<ToolbarControl, boolean> {
  return {
    search: !s.hasDocument,
    toc: !s.hasDocument,
    recentDocuments: false,
    openDocument: false,
    fileBrowser: false,
    moreActions: false,
  };
}

// The menu closes on a press outside its anchor or on Escape; a press inside leaves it to the entry.
export type DismissEvent = { type: "pointerdown"; inside: boolean } | { type: "keydown"; key: string };

export function dismissesMenu(event: DismissEvent): boolean {
  if (event.type === "pointerdown") return !event.inside;
  return event.key === "Escape";
}
