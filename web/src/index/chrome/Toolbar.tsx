// The toolbar across the top of the document: the heading that scrolled away, search, panels, open and the menu.
import { useCallback, useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";
import {
  Ellipsis,
  FileCode,
  FileDown,
  FileInput,
  FilePlus,
  FileText,
  FolderOpen,
  FolderTree,
  GalleryVerticalEnd,
  ListTree,
  Printer,
  Save,
  Search,
  Settings,
  type LucideIcon,
} from "lucide-react";
import { useMessages } from "../messages/catalogue";
import { appMenuEntries, toolbarDisabled, type ChromeState, type MenuAction, type MenuIcon } from "./chromeRules";
import { useAppMenuDismiss } from "./chromeHooks";
import type { ShortcutLabelKey } from "./shortcuts";

const MENU_ICONS: Record<MenuIcon, LucideIcon> = {
  filePlus: FilePlus,
  folderOpen: FolderOpen,
  folderTree: FolderTree,
  gallery: GalleryVerticalEnd,
  fileInput: FileInput,
  save: Save,
  fileText: FileText,
  listTree: ListTree,
  fileCode: FileCode,
  fileDown: FileDown,
  printer: Printer,
  settings: Settings,
};

export interface ToolbarProps {
  state: ChromeState;
  contentScrolled: boolean;
  headingTitle: string | null;
  shortcutLabels: Record<ShortcutLabelKey, string>;
  query: string;
  onQueryChange: (query: string) => void;
  searchOpen: boolean;
  setSearchOpen: (open: boolean) => void;
  appMenuOpen: boolean;
  setAppMenuOpen: (open: boolean) => void;
  actions: Record<MenuAction, () => void>;
}

export function Toolbar(props: ToolbarProps) {
  const { t } = useMessages();
  const { state, query, searchOpen, setSearchOpen, appMenuOpen, setAppMenuOpen, actions } = props;
  const disabled = toolbarDisabled(state);
  const input = useRef<HTMLInputElement | null>(null);
  const anchor = useRef<HTMLDivElement | null>(null);
  const closeMenu = useCallback(() => setAppMenuOpen(false), [setAppMenuOpen]);
  useAppMenuDismiss(appMenuOpen, anchor, closeMenu);

  // Opening the search resets the engine's find state and moves the focus into the field.
  useEffect(() => {
    if (!searchOpen) return;
    const previous = document.activeElement as HTMLElement | null;
    window.getSelection()?.removeAllRanges();
    try {
      (window as unknown as { find?: (...a: unknown[]) => boolean }).find?.("", false, false, true, false, false, false);
    } catch {
      // Not every engine has it; nothing depends on it.
    }
    previous?.focus?.();
    input.current?.focus();
  }, [searchOpen]);

  const onSearchKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
      event.preventDefault();
      event.stopPropagation();
      event.currentTarget.select();
    }
  };
  const searchShown = searchOpen || query !== "";
  const label = (key: Parameters<typeof t>[0]) => ({ title: t(key), "aria-label": t(key), "data-message": key });

  return (
    <header className={"toolbar" + (props.contentScrolled ? " is-content-scrolled" : "")}>
      <div className="toolbar-spacer">
        {props.headingTitle && <div className="toolbar-heading-title">{props.headingTitle}</div>}
      </div>
      <div className="toolbar-actions toolbar-actions-right">
        <button
          type="button"
          className="icon-button toolbar-document-action"
          data-control="search"
          {...label("search")}
          aria-expanded={searchShown}
          disabled={disabled.search}
          onClick={() => setSearchOpen(true)}
        >
          <Search size={17} aria-hidden="true" />
        </button>
        <label className={"search-field" + (searchShown ? " is-open" : "")}>
          <input
            ref={input}
            id="document-search"
            type="text"
            value={query}
            placeholder={t("searchPlaceholder", { shortcut: props.shortcutLabels.search })}
            aria-label={t("search")}
            autoCapitalize="none"
            autoCorrect="off"
            spellCheck={false}
            disabled={disabled.search}
            tabIndex={state.hasDocument && searchShown ? 0 : -1}
            onChange={(e) => props.onQueryChange(e.target.value)}
            onKeyDown={onSearchKeyDown}
            onBlur={() => {
              if (query.trim() === "") setSearchOpen(false);
            }}
          />
        </label>
        <button
          type="button"
          className="icon-button toolbar-document-action"
          data-control="toc"
          {...label("toc")}
          aria-pressed={state.tocOpen}
          disabled={disabled.toc}
          onClick={actions.toggleTocPanel}
        >
          <ListTree className="toc-toolbar-icon" size={17} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button toolbar-document-action"
          data-control="recentDocuments"
          {...label("recentDocuments")}
          aria-pressed={state.recentPanelOpen}
          onClick={actions.toggleRecentPanel}
        >
          <GalleryVerticalEnd size={17} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          data-control="openDocument"
          {...label("openDocument")}
          onClick={actions.openPickedDocument}
        >
          <FolderOpen size={17} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button toolbar-document-action"
          data-control="fileBrowser"
          {...label("fileBrowser")}
          aria-pressed={state.fileBrowserOpen}
          onClick={actions.toggleFileBrowserPanel}
        >
          <FolderTree size={17} aria-hidden="true" />
        </button>
        <div className="app-menu-anchor" ref={anchor}>
          <button
            type="button"
            className="icon-button"
            data-control="moreActions"
            {...label("moreActions")}
            aria-expanded={appMenuOpen}
            aria-haspopup="menu"
            onClick={() => setAppMenuOpen(!appMenuOpen)}
          >
            <Ellipsis size={18} aria-hidden="true" />
          </button>
          {appMenuOpen && (
            <AppMenu state={state} shortcutLabels={props.shortcutLabels} close={closeMenu} actions={actions} />
          )}
        </div>
      </div>
    </header>
  );
}

function AppMenu(props: {
  state: ChromeState;
  shortcutLabels: Record<ShortcutLabelKey, string>;
  close: () => void;
  actions: Record<MenuAction, () => void>;
}) {
  const { t } = useMessages();
  return (
    <div className="app-menu" role="menu" aria-label={t("moreActions")}>
      {appMenuEntries(props.state).map((entry) => {
        const Icon = MENU_ICONS[entry.icon];
        return (
          <button
            key={entry.action}
            type="button"
            role="menuitem"
            data-action={entry.action}
            aria-label={t(entry.label)}
            aria-description={entry.title ? t(entry.title) : undefined}
            title={entry.title ? t(entry.title) : undefined}
            aria-pressed={entry.pressed}
            disabled={entry.disabled}
            onClick={() => {
              props.close();
              props.actions[entry.action]();
            }}
          >
            <span className="app-menu-icon">
              <Icon size={16} aria-hidden="true" />
            </span>
            <span className="app-menu-label" data-message={entry.label}>{t(entry.label)}</span>
            {entry.shortcut && <kbd>{props.shortcutLabels[entry.shortcut]}</kbd>}
          </button>
        );
      })}
    </div>
  );
}
