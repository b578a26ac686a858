// The rich surface: the WYSIWYG editor built by the adapter, inside a shell that follows links and hands secondary
// clicks to the root.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";
import { documentSourceMetrics, recordEvent, recordMeasure, recordTimestamp } from "../index/performance";
import { useMessages } from "../index/messages/catalogue";
import type { CaretMark, FormatName, RichEditorAdapter, TypedKey } from "../rich_editor/richEditorAdapter";
import { editorViewOf } from "../rich_editor/viewRegistry";
import { labelPageBreaks, setMaterializeHook } from "../tableFrames";
import type { EditorHandle, SelectionContext } from "./editorHandle";
import { attachRichTableShadows } from "./previews";
import { useLinkFollowing } from "./useLinkFollowing";
import { loadRichEditorAdapter } from "./richAdapterModule";
import { useRichSurfaceImages } from "./images/useRichSurfaceImages";
import type { SyntaxIssue } from "./surfaceChoice";

export const LOADING_OVERLAY_DELAY_MS = 1000;
// How long values from outside must pause before an editor without the focus takes the last one.
export const OUTSIDE_VALUE_QUIET_MS = 250;
const LOAD_FAILED = "Editor failed to load.";

export interface RichDocumentSurfaceProps {
  value: string;
  // The revision of the window's text that `value` belongs to; the editor takes a value only when its revision is
  // newer than the one its own text stands on. Without it every new value counts as newer.
  revision?: number;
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
  aiPreview?: unknown;
  // An edit, with the revision the editor's text stood on; answers the revision it stands on now.
  onChange: (markdown: string, revision: number) => number | void;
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
  // Reports an edit not reported yet now.
  flushPendingChanges(): void;
  // Keys that came before the editor could take them (inputQueue.ts).
  typeKeys(keys: TypedKey[], at?: CaretMark): boolean;
  placeCaretAt(x: number, y: number): boolean;
  markCaret(): CaretMark | null;
  forgetCaretMarks(marks: CaretMark[]): void;
  // The editor's editable element, to tell its keys from those of other fields.
  editorElement(): HTMLElement | null;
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
    aiPreview = null,
  } = props;
  const { t } = useMessages();
  const shellRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const adapterRef = useRef<RichEditorAdapter | null>(null);
  const valueRef = useRef(value);
  // The revision of `value`: given, or counted from the values that came.
  const counted = useRef({ value, revision: 0 });
  if (counted.current.value !== value) counted.current = { value, revision: counted.current.revision + 1 };
  const revision = props.revision ?? counted.current.revision;
  const revisionRef = useRef(revision);
  revisionRef.current = revision;
  // The revision the editor's own text stands on.
  const standsOn = useRef(revision);
  const pendingValue = useRef<(() => void) | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const readOnlyRef = useRef(readOnly);
  readOnlyRef.current = readOnly;
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [overlay, setOverlay] = useState(props.loadingShown === true);

  // Set-up, once per mount.
  useEffect(() => {
    const root = rootRef.current!;
    let cancelled = false;
    root.replaceChildren();
    recordTimestamp("rich-editor-adapter-request-start");
    const initial = valueRef.current;
    standsOn.current = revisionRef.current;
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
            const now = propsRef.current.onChange(markdown, standsOn.current);
            if (typeof now === "number") standsOn.current = now;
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

  // A value of a newer revision than the editor's text goes into the editor; its own text, and older ones, never.
  // Taking one parses the whole document, so while the editor does not have the focus (the source panel is being
  // typed in) values that come in quick succession are taken once they pause; anything that reads or changes the
  // editor, and the focus coming back to it, takes the waiting value first.
  useEffect(() => {
    const adapter = adapterRef.current;
    const root = rootRef.current;
    if (!ready || !adapter || !root) return;
    if (revision <= standsOn.current) {
      pendingValue.current = null;
      return;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const take = () => {
      if (pendingValue.current === take) pendingValue.current = null;
      clearTimeout(timer);
      root.removeEventListener("focusin", take);
      // Keys the editor has not reported yet go to the window first, which carries them onto the newer text.
      if (adapter.hasPendingChanges()) adapter.flushPendingChanges();
      if (revision <= standsOn.current) return;
      standsOn.current = revision;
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
  }, [ready, value, revision]);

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

  const links = useLinkFollowing({
    shellRef,
    rootRef,
    documentPath: () => propsRef.current.documentPath ?? null,
    onOpenRelativeDocument: () => propsRef.current.onOpenRelativeDocument,
  });
  const inLinkPopover = links.inPopover;

  // Secondary clicks, in the capture phase of the shell: the root sets its anchor, the default menu stays away.
  useEffect(() => {
    const shell = shellRef.current!;
    const onMouseDown = (e: MouseEvent) => {
      if (e.button !== 2 || inLinkPopover(e.target)) return;
      e.preventDefault();
      propsRef.current.onSecondaryMouseDown?.(e);
    };
    const onContextMenu = (e: MouseEvent) => {
      e.preventDefault();
      propsRef.current.onContextMenu?.(e);
    };
    shell.addEventListener("mousedown", onMouseDown, true);
    shell.addEventListener("contextmenu", onContextMenu, true);
    return () => {
      shell.removeEventListener("mousedown", onMouseDown, true);
      shell.removeEventListener("contextmenu", onContextMenu, true);
    };
  }, [inLinkPopover]);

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
        flushPendingChanges: () => live()?.flushPendingChanges(),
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
      {links.popover}
    </div>
  );
});
