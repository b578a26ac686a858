// Link following on a surface that shows the document (the rich editor, the rendered preview), in the capture
// phase of its shell: a click on a link shows the link popover, a modified or middle click opens the link, and
// the pointer resting on one shows the popover too.
import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { ExternalLink } from "lucide-react";
import { useMessages } from "../index/messages/catalogue";
import { isMacPlatform } from "../index/native/platform";
import { openUrl } from "../index/native/shell";
import { windowApi } from "../index/native/nativeApi";
import {
  classifyLinkTarget,
  hasOpenModifier,
  LINK_HOVER_DELAY_MS,
  popoverPosition,
  type LinkKind,
} from "./linkFollowing";

export interface LinkFollowingOptions {
  shellRef: RefObject<HTMLElement | null>;
  // Where the document's links are.
  rootRef: RefObject<HTMLElement | null>;
  // Read when a link is followed.
  documentPath: () => string | null;
  onOpenRelativeDocument: () => ((basePath: string, href: string) => unknown) | undefined;
  // The rendered view: there the engine's own following of a link would navigate the window away from its page,
  // so no click on a link keeps its default; one to a place in the document scrolls there.
  renderedView?: boolean;
}

export interface LinkFollowing {
  popover: ReactNode;
  inPopover(target: EventTarget | null): boolean;
}

interface PopoverState {
  href: string;
  kind: LinkKind;
  left: number;
  top: number;
  width: number;
}

function openLink(
  href: string,
  kind: LinkKind,
  newWindow: boolean,
  documentPath: string | null,
  inThisWindow: ((basePath: string, href: string) => unknown) | undefined,
) {
  const target = href.trim();
  if (kind === "external") {
    void openUrl(target).catch(() => undefined);
    return;
  }
  if (!documentPath) return;
  try {
    const done =
      newWindow || !inThisWindow
        ? windowApi.openRelativeDocumentWindow(documentPath, target)
        : inThisWindow(documentPath, target);
    void Promise.resolve(done).catch(() => undefined);
  } catch {
    // a failed open is ignored
  }
}

// The element a "#name" link names inside the root, as the engine's own fragment scroll finds it.
function fragmentTarget(root: Element, href: string): Element | null {
  const t = href.trim();
  if (!t.startsWith("#") || t.length < 2) return null;
  let id = t.slice(1);
  try {
    id = decodeURIComponent(id);
  } catch {
    // kept as written
  }
  for (const el of root.querySelectorAll("[id]")) if (el.id === id) return el;
  return null;
}

export function useLinkFollowing(options: LinkFollowingOptions): LinkFollowing {
  const { t } = useMessages();
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const [popover, setPopover] = useState<PopoverState | null>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const shownRef = useRef<PopoverState | null>(null);
  const inPopover = useCallback(
    (target: EventTarget | null) => target instanceof Node && !!popoverRef.current?.contains(target),
    [],
  );
  const follow = useCallback((href: string, kind: LinkKind, newWindow: boolean) => {
    const o = optionsRef.current;
    openLink(href, kind, newWindow, o.documentPath(), o.onOpenRelativeDocument());
  }, []);

  useEffect(() => {
    const shell = optionsRef.current.shellRef.current;
    const root = optionsRef.current.rootRef.current;
    if (!shell || !root) return;
    const rendered = optionsRef.current.renderedView === true;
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
      return { a, href, kind: classifyLinkTarget(href, optionsRef.current.documentPath()) };
    };
    const handledLinkAt = (target: EventTarget | null) => {
      const link = linkAt(target);
      return link && link.kind !== null ? link : null;
    };
    const show = (a: Element, href: string, kind: LinkKind) => {
      const toolbar = document.querySelector(".toolbar");
      const toolbarBottom = toolbar?.getBoundingClientRect().bottom ?? 0;
      const position = popoverPosition(a.getBoundingClientRect(), toolbarBottom, window.innerWidth, window.innerHeight);
      setShown({ href, kind, ...position });
    };

    const onClick = (e: MouseEvent) => {
      const shown = shownRef.current;
      if (e.button !== 0 && e.button !== 1) return;
      if (inPopover(e.target)) return;
      const link = linkAt(e.target);
      if (link && rendered) e.preventDefault();
      if (!link || link.kind === null) {
        if (shown) setShown(null);
        if (link && rendered && e.button === 0) fragmentTarget(root, link.href)?.scrollIntoView();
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
      follow(link.href, link.kind, middle || e.shiftKey);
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
      // A middle click opens the link: its press must not move the caret or start the primary paste.
      if (e.button === 1 && handledLinkAt(e.target)) e.preventDefault();
      if (shown && (e.button === 2 || !linkAt(e.target))) setShown(null);
    };
    // The engine pastes the primary selection when the middle button comes up, unless that is prevented.
    const onMouseUp = (e: MouseEvent) => {
      if (e.button === 1 && !inPopover(e.target) && handledLinkAt(e.target)) e.preventDefault();
    };
    const onLeave = () => {
      cancelHover();
      if (shownRef.current) setShown(null);
    };
    shell.addEventListener("click", onClick, true);
    shell.addEventListener("auxclick", onClick, true);
    shell.addEventListener("mousemove", onMouseMove, true);
    shell.addEventListener("mousedown", onMouseDown, true);
    shell.addEventListener("mouseup", onMouseUp, true);
    shell.addEventListener("mouseleave", onLeave);
    return () => {
      cancelHover();
      shell.removeEventListener("click", onClick, true);
      shell.removeEventListener("auxclick", onClick, true);
      shell.removeEventListener("mousemove", onMouseMove, true);
      shell.removeEventListener("mousedown", onMouseDown, true);
      shell.removeEventListener("mouseup", onMouseUp, true);
      shell.removeEventListener("mouseleave", onLeave);
    };
  }, [follow, inPopover]);

  const mac = isMacPlatform();
  const element = popover && (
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
        <span className="editor-link-popover-hint">{t(mac ? "openLinkShortcutMac" : "openLinkShortcutDefault")}</span>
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
          follow(p.href, p.kind, false);
        }}
      >
        <ExternalLink size={14} aria-hidden="true" />
      </button>
    </div>
  );
  return { popover: element, inPopover };
}
