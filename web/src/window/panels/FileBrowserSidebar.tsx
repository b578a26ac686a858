// The file browser panel: the root folder's tree, folders first, with open, New File, rename and delete.
import { memo, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { ArrowUp, ChevronRight, FileText, Folder, FolderOpen } from "lucide-react";
import { useMessages, type MessageKey } from "../../index/messages/catalogue";
import { foldersFirst, type FileBrowserEntry } from "./fileBrowserState";
import type { FileBrowserState } from "./fileBrowserState";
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

  // Rows read the panel's latest state and handlers at call time, so a row whose own entry did not change can skip
  // rendering: a refresh of a large folder then renders the rows that changed, not all of them.
  const view = useRef<RowView>(null as unknown as RowView);
  view.current = {
    state,
    currentPath,
    renamingEntryId,
    renameValue,
    renameLabel: t("fileBrowserRename"),
    openMenu,
    toggleFolder: browser.toggleFolder,
    openDocument: browser.openDocument,
    setRenameValue,
    finishRename,
    cancelRename: () => {
      ignoreRename.current = true;
      setRenamingEntryId(null);
    },
  };

  const root = state.root;
  const rows = root ? <FileBrowserRows entries={root.entries} depth={0} view={view} /> : null;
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
      {root && root.entries.length > 0 && <nav className="file-browser-list">{rows}</nav>}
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

interface RowView {
  state: FileBrowserState;
  currentPath: string | null;
  renamingEntryId: string | null;
  renameValue: string;
  renameLabel: string;
  openMenu: (event: MouseEvent, entry: FileBrowserEntry | null) => void;
  toggleFolder: (entry: FileBrowserEntry) => void;
  openDocument: (entry: FileBrowserEntry) => void;
  setRenameValue: (value: string) => void;
  finishRename: (entry: FileBrowserEntry) => void;
  cancelRename: () => void;
}

function FileBrowserRows({ entries, depth, view }: { entries: FileBrowserEntry[]; depth: number; view: RefObject<RowView> }) {
  const v = view.current!;
  return foldersFirst(entries).map((entry) => {
    const isFolder = entry.kind === "directory";
    const open = isFolder && v.state.openFolders.includes(entry.id);
    const renaming = v.renamingEntryId === entry.id;
    return (
      <FileBrowserRow
        key={entry.id}
        entry={entry}
        depth={depth}
        open={open}
        current={!isFolder && entry.path === v.currentPath}
        renaming={renaming}
        renameValue={renaming ? v.renameValue : ""}
        // An open folder's rows below it depend on the whole state: it always renders.
        childVersion={open ? v.state : null}
        view={view}
      />
    );
  });
}

interface RowProps {
  entry: FileBrowserEntry;
  depth: number;
  open: boolean;
  current: boolean;
  renaming: boolean;
  renameValue: string;
  childVersion: FileBrowserState | null;
  view: RefObject<RowView>;
}

function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    a.entry.id === b.entry.id &&
    a.entry.name === b.entry.name &&
    a.entry.path === b.entry.path &&
    a.entry.kind === b.entry.kind &&
    a.depth === b.depth &&
    a.open === b.open &&
    a.current === b.current &&
    a.renaming === b.renaming &&
    a.renameValue === b.renameValue &&
    a.childVersion === b.childVersion &&
    a.view === b.view
  );
}

const FileBrowserRow = memo(function FileBrowserRow({ entry, depth, open, current, renaming, renameValue, view }: RowProps) {
  const v = view.current!;
  const isFolder = entry.kind === "directory";
  const children = open ? (v.state.childrenByEntryId[entry.id]?.entries ?? []) : [];
  const padding = { paddingLeft: 8 + 13 * depth };
  // The chevron column and the kind icon, the same in the row and in its rename form.
  const marks = (
    <>
      {isFolder ? (
        <ChevronRight className="file-browser-chevron" data-open={open ? "true" : "false"} size={14} aria-hidden="true" />
      ) : (
        <span className="file-browser-chevron" />
      )}
      {isFolder ? <Folder size={15} aria-hidden="true" /> : <FileText size={15} aria-hidden="true" />}
    </>
  );
  return (
    <div className="file-browser-row-group" onContextMenu={(e) => view.current!.openMenu(e, entry)}>
      {renaming ? (
        <form
          className="file-browser-row file-browser-rename-row"
          style={padding}
          onSubmit={(e) => {
            e.preventDefault();
            view.current!.finishRename(entry);
          }}
        >
          {marks}
          <input
            autoFocus
            aria-label={v.renameLabel}
            value={renameValue}
            onChange={(e) => view.current!.setRenameValue(e.target.value)}
            onBlur={() => view.current!.finishRename(entry)}
            onKeyDown={(e: KeyboardEvent) => {
              if (e.key !== "Escape") return;
              e.preventDefault();
              view.current!.cancelRename();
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
          aria-current={current ? "page" : undefined}
          onClick={() => (isFolder ? view.current!.toggleFolder(entry) : view.current!.openDocument(entry))}
        >
          {marks}
          <span>{entry.name}</span>
        </button>
      )}
      {open && children.length > 0 && (
        <div className="file-browser-children">
          <FileBrowserRows entries={children} depth={depth + 1} view={view} />
        </div>
      )}
    </div>
  );
}, sameRow);
