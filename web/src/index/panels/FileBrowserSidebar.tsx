// The file browser panel: the root folder's tree, folders first, with open, New File, rename and delete.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { ArrowUp, ChevronRight, FileText, Folder, FolderOpen } from "lucide-react";
import { useMessages, type MessageKey } from "../messages/catalogue";
import { foldersFirst, type FileBrowserEntry } from "./fileBrowserState";
import { useFileBrowser, type FileBrowserCallbacks, type FileBrowserFailure } from "./useFileBrowser";
import "./panels.css";

const FAILURE_MESSAGE: Record<FileBrowserFailure, MessageKey> = {
  load: "fileBrowserLoadFailed",
  open: "fileBrowserOpenFailed",
  create: "fileBrowserCreateFailed",
  delete: "fileBrowserDeleteFailed",
  rename: "fileBrowserRenameFailed",
};

export interface FileBrowserSidebarProps extends Omit<FileBrowserCallbacks, "initialCurrentPath" | "onError"> {
  currentPath: string | null;
  onError: (key: MessageKey) => void;
}

interface MenuAt {
  x: number;
  y: number;
  entry: FileBrowserEntry | null;
}

export function FileBrowserSidebar({ currentPath, onError, ...callbacks }: FileBrowserSidebarProps) {
  const { t } = useMessages();
  const browser = useFileBrowser({
    ...callbacks,
    initialCurrentPath: currentPath,
    onError: (failure) => onError(FAILURE_MESSAGE[failure]),
  });
  const { state } = browser;
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [renamingEntryId, setRenamingEntryId] = useState<string | null>(null);
  const [renameValue, setRenameValue] = useState("");
  const ignoreRename = useRef(false);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") setMenu(null);
    };
    window.addEventListener("pointerdown", close);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", close);
      window.removeEventListener("keydown", onKey);
    };
  }, [menu]);

  const startRename = (entry: FileBrowserEntry) => {
    ignoreRename.current = false;
    setRenamingEntryId(entry.id);
    setRenameValue(entry.name);
  };
  const finishRename = (entry: FileBrowserEntry) => {
    if (ignoreRename.current) {
      ignoreRename.current = false;
      return;
    }
    const name = renameValue.trim();
    ignoreRename.current = true;
    setRenamingEntryId(null);
    if (name === "" || name === entry.name) return;
    void browser.renameEntry(entry, name);
  };
  const openMenu = (event: MouseEvent, entry: FileBrowserEntry | null) => {
    event.preventDefault();
    event.stopPropagation();
    window.getSelection()?.removeAllRanges();
    setMenu({ x: event.clientX, y: event.clientY, entry });
  };

  const renderRows = (entries: FileBrowserEntry[], depth: number) =>
    foldersFirst(entries).map((entry) => {
      const isFolder = entry.kind === "directory";
      const open = isFolder && state.openFolders.includes(entry.id);
      const children = state.childrenByEntryId[entry.id]?.entries ?? [];
      const padding = { paddingLeft: 8 + 13 * depth };
      return (
        <div className="file-browser-row-group" key={entry.id} onContextMenu={(e) => openMenu(e, entry)}>
          {renamingEntryId === entry.id ? (
            <form
              className="file-browser-row file-browser-rename-row"
              style={padding}
              onSubmit={(e) => {
                e.preventDefault();
                finishRename(entry);
              }}
            >
              <input
                autoFocus
                aria-label={t("fileBrowserRename")}
                value={renameValue}
                onChange={(e) => setRenameValue(e.target.value)}
                onBlur={() => finishRename(entry)}
                onKeyDown={(e: KeyboardEvent) => {
                  if (e.key !== "Escape") return;
                  e.preventDefault();
                  ignoreRename.current = true;
                  setRenamingEntryId(null);
                }}
              />
            </form>
          ) : (
            <button
              type="button"
              className="file-browser-row"
              title={entry.path}
              style={padding}
              aria-expanded={isFolder ? open : undefined}
              aria-current={!isFolder && entry.path === currentPath ? "page" : undefined}
              onClick={() => (isFolder ? browser.toggleFolder(entry) : browser.openDocument(entry))}
            >
              {isFolder ? (
                <ChevronRight className="file-browser-chevron" data-open={open ? "true" : "false"} size={14} aria-hidden="true" />
              ) : (
                <span className="file-browser-chevron" />
              )}
              {isFolder ? <Folder size={15} aria-hidden="true" /> : <FileText size={15} aria-hidden="true" />}
              <span>{entry.name}</span>
            </button>
          )}
          {open && children.length > 0 && <div className="file-browser-children">{renderRows(children, depth + 1)}</div>}
        </div>
      );
    });

  const root = state.root;
  return (
    <aside className="file-browser-sidebar" aria-label={t("fileBrowser")} onContextMenu={(e) => openMenu(e, null)}>
      <div className="file-browser-header">
        <div className="file-browser-title">{root ? <strong title={root.path}>{root.name}</strong> : t("fileBrowser")}</div>
        <div className="file-browser-actions">
          <button
            type="button"
            className="icon-button"
            aria-label={t("fileBrowserGoParent")}
            title={t("fileBrowserGoParent")}
            disabled={!root || !root.parent_available}
            onClick={browser.goParent}
          >
            <ArrowUp size={15} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={t("fileBrowserChooseFolder")}
            title={t("fileBrowserChooseFolder")}
            onClick={browser.chooseFolder}
          >
            <FolderOpen size={15} aria-hidden="true" />
          </button>
        </div>
      </div>
      {root && root.entries.length > 0 && <nav className="file-browser-list">{renderRows(root.entries, 0)}</nav>}
      {menu && (
        <div
          className="file-browser-context-menu"
          role="menu"
          style={{ position: "fixed", left: menu.x, top: menu.y }}
          onPointerDown={(e) => e.stopPropagation()}
        >
          {menu.entry ? (
            <>
              <button type="button" role="menuitem" onClick={() => { const e = menu.entry!; setMenu(null); startRename(e); }}>
                {t("fileBrowserRename")}
              </button>
              <button type="button" role="menuitem" onClick={() => { const e = menu.entry!; setMenu(null); void browser.deleteEntry(e); }}>
                {t("fileBrowserDelete")}
              </button>
            </>
          ) : (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                void browser.createMarkdownFile().then((entry) => entry && startRename(entry));
              }}
            >
              {t("fileBrowserNewFile")}
            </button>
          )}
        </div>
      )}
    </aside>
  );
}
