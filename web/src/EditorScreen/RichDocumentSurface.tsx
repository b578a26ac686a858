// The rich surface: the WYSIWYG editor built by the adapter, inside a shell that follows links and hands secondary
// clicks to the root.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from "react";
import { ExternalLink } from "lucide-react";
import { documentSourceMetrics, recordEvent, recordMeasure, recordTimestamp } from "../index/performance";
import { useMessages } from "../index/messages/catalogue";
import { isMacPlatform } from "../index/native/platform";
import { openUrl } from "../index/native/shell";
import { windowApi } from "../index/native/nativeApi";
import type { CaretMark, FormatName, RichEditorAdapter, TypedKey } from "../rich_editor/richEditorAdapter";
import { editorViewOf } from "../rich_editor/viewRegistry";
import { labelPageBreaks, setMaterializeHook } from "../tableFrames";
import type { EditorHandle, SelectionContext } from "./editorHandle";
import { attachRichTableShadows } from "./previews";
import {
  classifyLinkTarget,
  hasOpenModifier,
  LINK_HOVER_DELAY_MS,
  popoverPosition,
  type LinkKind,
} from "./linkFollowing";
import { loadRichEditorAdapter } from "./richAdapterModule";
import { useRichSurfaceImages } from "./images/useRichSurfaceImages";
import type { SyntaxIssue } from "./surfaceChoice";

export const LOADING_OVERLAY_DELAY_MS = 1000;
// How long values from outside must pause before an editor without the focus takes the last one.
export const OUTSIDE_VALUE_QUIET_MS = 250;
const LOAD_FAILED = "Editor failed to load.";

export interface RichDocumentSurfaceProps {
  value: string;
  codeHighlightHtml?: string;
  searchQuery?: string;
  syntaxIssue?: SyntaxIssue | null;
  documentId?: string | null;
  documentPath?: string | null;
  allowRemoteImages?: boolean;
  autoFocus?: boolean;
  readOnly?: boolean;
  // The loading overlay from the start (a key was refused before the surface was there).
  loadingShown?: boolean;
  skipValueSync?: boolean;
  aiPreview?: unknown;
  onChange: (markdown: string) => void;
  onSelectionChange?: (context: SelectionContext) => void;
  onLoadError?: (message: string) => void;
  onMarkdownSynced?: (value: string, markdown: string) => void;
  onReady?: () => void;
  onContextMenu?: (event: MouseEvent) => void;
  onSecondaryMouseDown?: (event: MouseEvent) => void;
  onOpenRelativeDocument?: (basePath: string, href: string) => unknown;
  onClipboardImagePasteUnavailable?: () => void;
}

export interface RichSurfaceHandle extends EditorHandle {
  hasPendingChanges(): boolean;
  // Keys that came before the editor could take them (inputQueue.ts).
  typeKeys(keys: TypedKey[], at?: CaretMark): boolean;
  placeCaretAt(x: number, y: number): boolean;
  markCaret(): CaretMark | null;
  forgetCaretMarks(marks: CaretMark[]): void;
  // The editor's editable element, to tell its keys from those of other fields.
  editorElement(): HTMLElement | null;
}

interface PopoverState {
  href: string;
  kind: LinkKind;
  left: number;
  top: number;
  width: number;
  element: Element;
}

const nextFrame = (fn: () => void): (() => void) => {
  if (typeof requestAnimationFrame !== "function") {
    const t = setTimeout(fn, 0);
    return () => clearTimeout(t);
  }
  const f = requestAnimationFrame(fn);
  return () => cancelAnimationFrame(f);
};

export const RichDocumentSurface = forwardRef<RichSurfaceHandle, RichDocumentSurfaceProps>(function RichDocumentSurface(
  props,
  ref,
) {
  const {
    value,
    codeHighlightHtml = "",
    searchQuery = "",
    syntaxIssue = null,
    readOnly = false,
    skipValueSync = false,
    aiPreview = null,
  } = props;
  const { t } = useMessages();
  const shellRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const adapterRef = useRef<RichEditorAdapter | null>(null);
  const valueRef = useRef(value);
  // The value the sync below last looked at: a render that brings no new value (only a changed skipValueSync,
  // from an editor report or a save's snapshot taken since) has nothing from outside to set.
  const seenValue = useRef(value);
  const pendingValue = useRef<(() => void) | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const readOnlyRef = useRef(readOnly);
  readOnlyRef.current = readOnly;
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [overlay, setOverlay] = useState(props.loadingShown === true);
  const [popover, setPopover] = useState<PopoverState | null>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const shownRef = useRef<PopoverState | null>(null);

  // Set-up, once per mount.
  useEffect(() => {
    const root = rootRef.current!;
    let cancelled = false;
    root.replaceChildren();
    recordTimestamp("rich-editor-adapter-request-start");
    const initial = valueRef.current;
    (async () => {
      try {
        const { createRichEditorAdapter } = await loadRichEditorAdapter();
        if (cancelled) return;
        const adapter = await createRichEditorAdapter({
          root,
          value: initial,
          highlightedCodeHtml: propsRef.current.codeHighlightHtml ?? "",
          onChange: (markdown) => {
            valueRef.current = markdown;
            propsRef.current.onChange(markdown);
          },
          onSelectionChange: (context) => propsRef.current.onSelectionChange?.(context),
        });
        if (cancelled) {
          void adapter.destroy();
          return;
        }
        adapterRef.current = adapter;
        adapter.setSearchQuery(propsRef.current.searchQuery ?? "");
        setReady(true);
        const metrics = documentSourceMetrics(valueRef.current);
        recordTimestamp("rich-editor-ready");
        recordEvent("rich-editor-ready", metrics);
        recordMeasure("rich-editor-adapter-request", "rich-editor-adapter-request-start", "rich-editor-ready", metrics);
        propsRef.current.onMarkdownSynced?.(valueRef.current, adapter.getMarkdown());
        if (propsRef.current.autoFocus && !readOnlyRef.current) adapter.focus();
      } catch (e) {
        if (cancelled) return;
        const message = e instanceof Error && e.message ? e.message : LOAD_FAILED;
        setError(message);
        propsRef.current.onLoadError?.(message);
      }
    })();
    return () => {
      cancelled = true;
      const adapter = adapterRef.current;
      adapterRef.current = null;
      if (adapter) void adapter.destroy().finally(() => root.replaceChildren());
      else root.replaceChildren();
    };
  }, []);

  // The loading overlay, only when preparing takes a while.
  useEffect(() => {
    if (ready || error) {
      setOverlay(false);
      return;
    }
    const timer = setTimeout(() => setOverlay(true), LOADING_OVERLAY_DELAY_MS);
    // A key typed before the editor takes keys, and not kept for it (it came before any click in the document), is
    // refused where the user can see it: the overlay shows at once.
    const refused = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.key.length === 1 || event.key === "Backspace" || event.key === "Delete" || event.key === "Enter")
        setOverlay(true);
    };
    window.addEventListener("keydown", refused);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("keydown", refused);
    };
  }, [ready, error]);

  // Ready: one frame later the root is told (again on each later change of the callback while ready).
  useEffect(() => {
    if (!ready || error) return;
    labelPageBreaks(rootRef.current!);
    return nextFrame(() => propsRef.current.onReady?.());
  }, [ready, error]);

  useEffect(() => {
    if (ready) adapterRef.current?.setSearchQuery(searchQuery);
  }, [ready, searchQuery]);
  useEffect(() => {
    if (ready) adapterRef.current?.setCodeHighlightHtml(codeHighlightHtml);
  }, [ready, codeHighlightHtml]);
  useEffect(() => {
    if (ready) adapterRef.current?.setAiPreview(aiPreview);
  }, [ready, aiPreview]);

  // Read-only: the editor view stops taking input, and the root says so.
  useEffect(() => {
    const root = rootRef.current!;
    root.setAttribute("data-read-only", readOnly ? "true" : "false");
    if (!ready) return;
    const view = editorViewOf(root);
    view?.setProps({ editable: () => !readOnlyRef.current });
    for (const el of root.querySelectorAll(".ProseMirror"))
      el.setAttribute("contenteditable", readOnly ? "false" : "true");
  }, [ready, readOnly]);

  // A new value from outside goes into the editor, unless the editor itself produced it. Taking one parses the
  // whole document, so while the editor does not have the focus (the source panel is being typed in) values that
  // come in quick succession are taken once they pause; anything that reads or changes the editor, the focus
  // coming back to it, or a value the editor produced takes the waiting value first.
  useEffect(() => {
    const adapter = adapterRef.current;
    const root = rootRef.current;
    if (!ready || !adapter || !root) return;
    const fresh = value !== seenValue.current;
    seenValue.current = value;
    if (skipValueSync) {
      pendingValue.current?.();
      return;
    }
    // The editor has moved on since this value: setting it would take back keys typed after it.
    if (!fresh && !pendingValue.current) return;
    if (value === valueRef.current) {
      pendingValue.current = null;
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const take = () => {
      if (pendingValue.current === take) pendingValue.current = null;
      clearTimeout(timer);
      root.removeEventListener("focusin", take);
      valueRef.current = value;
      const markdown = adapter.setMarkdown(value);
      propsRef.current.onMarkdownSynced?.(value, markdown);
    };
    if (root.contains(document.activeElement)) {
      take();
      return;
    }
    pendingValue.current = take;
    timer = setTimeout(take, OUTSIDE_VALUE_QUIET_MS);
    root.addEventListener("focusin", take);
    return () => {
      clearTimeout(timer);
      root.removeEventListener("focusin", take);
    };
  }, [ready, value, skipValueSync]);

  useEffect(() => () => void (pendingValue.current = null), []);

  // The deferred-content hook for PDF export and print (the image work joins it).
  useEffect(
    () =>
      setMaterializeHook(rootRef.current!, async () => {
        await adapterRef.current?.materializeDeferredContent();
      }),
    [],
  );

  // Page-break labels and table shadows once ready, and the labels again after each burst of DOM changes (in one
  // frame). The image policy joins here.
  useEffect(() => {
    if (!ready || error) return;
    const root = rootRef.current!;
    labelPageBreaks(root);
    const shadows = attachRichTableShadows(root);
    let cancelFrame: (() => void) | null = null;
    const observer = new MutationObserver(() => {
      if (cancelFrame) return;
      cancelFrame = nextFrame(() => {
        cancelFrame = null;
        labelPageBreaks(root);
      });
    });
    observer.observe(root, { childList: true, characterData: true, subtree: true });
    return () => {
      observer.disconnect();
      cancelFrame?.();
      shadows();
    };
  }, [ready, error]);

  // The unclosed-fence warning at the top of the last code block.
  useEffect(() => {
    const root = rootRef.current!;
    const clear = () => {
      for (const w of root.querySelectorAll(".rich-syntax-warning")) w.remove();
      for (const b of root.querySelectorAll(".has-rich-syntax-warning")) {
        b.classList.remove("has-rich-syntax-warning");
        b.removeAttribute("data-rich-syntax-issue");
      }
    };
    clear();
    if (!ready || !syntaxIssue) return;
    const blocks = root.querySelectorAll(".rich-code-block");
    const block = blocks[blocks.length - 1];
    if (!block) return;
    block.classList.add("has-rich-syntax-warning");
    block.setAttribute("data-rich-syntax-issue", syntaxIssue.reason);
    const warning = document.createElement("div");
    warning.className = "rich-syntax-warning";
    warning.setAttribute("contenteditable", "false");
    warning.setAttribute("role", "note");
    const { line, snippet } = syntaxIssue.detail;
    warning.textContent = t("editorMalformedFenceBlock", { line, snippet });
    block.insertBefore(warning, block.firstChild);
    return clear;
  }, [ready, syntaxIssue?.reason, syntaxIssue?.detail.line, syntaxIssue?.detail.snippet, t]);

  const openLink = useCallback((href: string, kind: LinkKind, newWindow: boolean) => {
    const target = href.trim();
    if (kind === "external") {
      void openUrl(target).catch(() => undefined);
      return;
    }
    const base = propsRef.current.documentPath;
    if (!base) return;
    const inThisWindow = propsRef.current.onOpenRelativeDocument;
    try {
      const done =
        newWindow || !inThisWindow ? windowApi.openRelativeDocumentWindow(base, target) : inThisWindow(base, target);
      void Promise.resolve(done).catch(() => undefined);
    } catch {
      // a failed open is ignored
    }
  }, []);

  // Link following, the popover and secondary clicks, all in the capture phase of the shell.
  useEffect(() => {
    const shell = shellRef.current!;
    const root = rootRef.current!;
    const mac = isMacPlatform();
    let hoverTimer: ReturnType<typeof setTimeout> | null = null;
    let hoverElement: Element | null = null;
    const setShown = (p: PopoverState | null) => {
      shownRef.current = p;
      setPopover(p);
    };
    const cancelHover = () => {
      if (hoverTimer !== null) clearTimeout(hoverTimer);
      hoverTimer = null;
      hoverElement = null;
    };
    type LinkHit = { a: HTMLAnchorElement; href: string; kind: LinkKind | null };
    const linkAt = (target: EventTarget | null): LinkHit | null => {
      if (!(target instanceof Element) || !root.contains(target)) return null;
      const a = target.closest("a[href]") as HTMLAnchorElement | null;
      if (!a || !root.contains(a)) return null;
      const href = a.getAttribute("href") ?? "";
      return { a, href, kind: classifyLinkTarget(href, propsRef.current.documentPath ?? null) };
    };
    const inPopover = (target: EventTarget | null) => target instanceof Node && !!popoverRef.current?.contains(target);
    const show = (a: Element, href: string, kind: LinkKind) => {
      const toolbar = document.querySelector(".toolbar");
      const toolbarBottom = toolbar?.getBoundingClientRect().bottom ?? 0;
      const position = popoverPosition(a.getBoundingClientRect(), toolbarBottom, window.innerWidth, window.innerHeight);
      setShown({ href, kind, element: a, ...position });
    };

    const onClick = (e: MouseEvent) => {
      const shown = shownRef.current;
      if (e.button !== 0 && e.button !== 1) return;
      if (inPopover(e.target)) return;
      const link = linkAt(e.target);
      if (!link || link.kind === null) {
        if (shown) setShown(null);
        return;
      }
      e.preventDefault();
      const middle = e.button === 1;
      if (!middle && !hasOpenModifier(e, mac)) {
        cancelHover();
        show(link.a, link.href, link.kind);
        return;
      }
      e.stopPropagation();
      setShown(null);
      openLink(link.href, link.kind, middle || e.shiftKey);
    };
    const onMouseMove = (e: MouseEvent) => {
      const shown = shownRef.current;
      if (inPopover(e.target)) return;
      const link = linkAt(e.target);
      if (!link) {
        if (hoverTimer !== null) cancelHover();
        return;
      }
      if (link.kind === null) {
        cancelHover();
        if (shown) setShown(null);
        return;
      }
      if (hoverElement === link.a || (shown && shown.href === link.href)) return;
      cancelHover();
      hoverElement = link.a;
      const { a, href, kind } = link;
      hoverTimer = setTimeout(() => {
        hoverTimer = null;
        if (a.isConnected) show(a, href, kind);
      }, LINK_HOVER_DELAY_MS);
    };
    const onMouseDown = (e: MouseEvent) => {
      const shown = shownRef.current;
      if (inPopover(e.target)) {
        e.stopPropagation();
        return;
      }
      if (e.button === 2) {
        if (shown) setShown(null);
        e.preventDefault();
        propsRef.current.onSecondaryMouseDown?.(e);
        return;
      }
      if (shown && !linkAt(e.target)) setShown(null);
    };
    const onContextMenu = (e: MouseEvent) => {
      e.preventDefault();
      propsRef.current.onContextMenu?.(e);
    };
    const onLeave = () => {
      cancelHover();
      if (shownRef.current) setShown(null);
    };
    shell.addEventListener("click", onClick, true);
    shell.addEventListener("auxclick", onClick, true);
    shell.addEventListener("mousemove", onMouseMove, true);
    shell.addEventListener("mousedown", onMouseDown, true);
    shell.addEventListener("contextmenu", onContextMenu, true);
    shell.addEventListener("mouseleave", onLeave);
    return () => {
      cancelHover();
      shell.removeEventListener("click", onClick, true);
      shell.removeEventListener("auxclick", onClick, true);
      shell.removeEventListener("mousemove", onMouseMove, true);
      shell.removeEventListener("mousedown", onMouseDown, true);
      shell.removeEventListener("contextmenu", onContextMenu, true);
      shell.removeEventListener("mouseleave", onLeave);
    };
  }, [openLink]);

  useImperativeHandle(
    ref,
    (): RichSurfaceHandle => {
      const live = () => {
        pendingValue.current?.();
        return adapterRef.current;
      };
      const editing = (fn: (a: RichEditorAdapter) => void) => {
        const a = live();
        if (a && !readOnlyRef.current) fn(a);
      };
      return {
        insertMarkdown: (text) => editing((a) => a.insertMarkdown(text)),
        replaceSelection: (text) => editing((a) => a.replaceSelection(text)),
        replaceRange: (text, range) => editing((a) => a.replaceRange(text, range)),
        getMarkdown: () => live()?.getMarkdown() ?? valueRef.current,
        getMarkdownRange: (range) => live()?.getMarkdownRange(range) ?? "",
        getSelectedMarkdown: () => live()?.getSelectedMarkdown() ?? "",
        getSelectionContext: () => live()?.getSelectionContext() ?? null,
        runCommand: (command, payload) => {
          const a = live();
          return a !== null && !readOnlyRef.current && a.runCommand(command, payload);
        },
        applyFormat: (kind) => editing((a) => a.applyFormat(kind as FormatName)),
        setCursorFromPoint: (x, y) => {
          const a = live();
          return a ? a.setCursorFromPoint(x, y) : null;
        },
        focus: () => live()?.focus(),
        materializeDeferredContent: async () => {
          await live()?.materializeDeferredContent();
        },
        hasPendingChanges: () => live()?.hasPendingChanges() ?? false,
        typeKeys: (keys, at) => {
          const a = live();
          return a !== null && !readOnlyRef.current && a.typeKeys(keys, at);
        },
        placeCaretAt: (x, y) => live()?.placeCaretAt(x, y) ?? false,
        markCaret: () => live()?.markCaret() ?? null,
        forgetCaretMarks: (marks) => live()?.forgetCaretMarks(marks),
        editorElement: () => rootRef.current?.querySelector<HTMLElement>(".ProseMirror") ?? null,
      };
    },
    [],
  );

  const images = useRichSurfaceImages({ shellRef, rootRef, adapterRef, readOnlyRef, ready, value, documentId: props.documentId, documentPath: props.documentPath, allowRemoteImages: props.allowRemoteImages, onImagePasteUnavailable: props.onClipboardImagePasteUnavailable });
  const mac = isMacPlatform();
  return (
    <div ref={shellRef} className="rich-editor-shell">
      {overlay && !error && (
        <div className="rich-editor-loading-overlay" role="status" aria-label={t("loadingEditor")}>
          <span className="rich-editor-loading-spinner" />
        </div>
      )}
      {error && <div className="rich-editor-error">{error}</div>}
      <div
        ref={rootRef}
        className="rich-editor-root markdown-body document-content"
        data-ready={ready ? "true" : "false"}
      />
      {images.overlay}
      {popover && (
        <div
          ref={popoverRef}
          className="editor-link-popover"
          style={{ position: "fixed", left: popover.left, top: popover.top, width: popover.width }}
          onMouseDown={(e) => e.stopPropagation()}
        >
          <span className="editor-link-popover-text">
            <span className="editor-link-popover-url" title={popover.href}>
              {popover.href}
            </span>
            <span className="editor-link-popover-hint">
              {t(mac ? "openLinkShortcutMac" : "openLinkShortcutDefault")}
            </span>
            {popover.kind === "markdown" && (
              <span className="editor-link-popover-hint">
                {t(mac ? "openLinkNewWindowShortcutMac" : "openLinkNewWindowShortcutDefault")}
              </span>
            )}
          </span>
          <button
            type="button"
            aria-label={t("openLink")}
            title={t("openLink")}
            onClick={() => {
              const p = popover;
              shownRef.current = null;
              setPopover(null);
              openLink(p.href, p.kind, false);
            }}
          >
            <ExternalLink size={14} aria-hidden="true" />
          </button>
        </div>
      )}
    </div>
  );
});
