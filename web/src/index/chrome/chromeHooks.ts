// The window chrome's effects: appearance on the root element, the native theme, the title, the shortcuts, the
// scroll state and the update status.
import { useEffect, useRef, useState, type RefObject } from "react";
import { nativeApi } from "../native/nativeApi";
import type { AppSettings, Heading } from "../native/records";
import type { DocumentRecord } from "../document/documentRules";
import { applyAppearance, subscribeMediaQuery, widthResizeNeeded, type MediaQueryLike } from "./appearance";
import { dismissesMenu } from "./chromeRules";
import { createHiddenPreviewShortcut, matchShortcut, type ShortcutAction } from "./shortcuts";
import {
  EMPTY_SCROLL_RECORD,
  computeScrollRecord,
  flattenHeadingLines,
  scrollChanges,
  type ScrollRecord,
} from "./scrollState";
import { createUpdateStatusMachine, type UpdateState } from "./updateStatus";
import { formatWindowTitle } from "./windowTitle";

const ignore = () => undefined;

export function useAppearanceSettings(settings: AppSettings | null) {
  const rememberedWidth = useRef<string | null>(null);
  useEffect(() => {
    if (!settings) return;
    applyAppearance(document.documentElement, settings);
    if (widthResizeNeeded(rememberedWidth.current, settings.document_width)) {
      void nativeApi.resizeCurrentDocumentWindowForWidth(settings.document_width).catch(ignore);
    }
    rememberedWidth.current = settings.document_width;
  }, [settings]);
}

function darkQuery(): MediaQueryLike | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  } catch {
    return null;
  }
}

export function useWindowChromeTheme(theme: string | null, apply = nativeApi.setWindowChromeTheme) {
  useEffect(() => {
    if (theme === null) return;
    const query = darkQuery();
    const run = () => void apply(theme, query?.matches ?? false).catch(ignore);
    run();
    if (theme !== "system" || !query) return;
    return subscribeMediaQuery(query, run);
  }, [theme, apply]);
}

export function useWindowTitle(doc: Pick<DocumentRecord, "path" | "title"> | null, appTitle: string) {
  const title = formatWindowTitle(doc, appTitle);
  useEffect(() => {
    void nativeApi.setWindowTitle(title).catch(ignore);
  }, [title]);
}

export type ShortcutHandlers = Record<Exclude<ShortcutAction, "hiddenPreview">, () => void> & {
  requestHiddenPreviewToggle: () => void;
};

// One listener in the capture phase, so it acts before the editors and the search field handle the key.
export function useKeyboardShortcuts(handlers: ShortcutHandlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const hidden = createHiddenPreviewShortcut(() => latest.current.requestHiddenPreviewToggle());
    const onKeyDown = (event: KeyboardEvent) => {
      const action = matchShortcut(event);
      if (!action) return;
      event.preventDefault();
      if (action === "hiddenPreview") hidden.press(event.timeStamp);
      else latest.current[action]();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      hidden.dispose();
    };
  }, []);
}

export function useAppMenuDismiss(open: boolean, anchor: RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const inside = anchor.current?.contains(event.target as Node) ?? false;
      if (dismissesMenu({ type: "pointerdown", inside })) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (dismissesMenu({ type: "keydown", key: event.key })) close();
    };
    window.addEventListener("pointerdown", onPointerDown);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [open, anchor, close]);
}

export interface ScrollSetters {
  setContentScrolled: (v: boolean) => void;
  setToolbarHeadingTitle: (v: string | null) => void;
  setActiveTocHeadingLine: (v: number | null) => void;
}

// At most one computation per frame; each value is passed on only when it differs from the remembered record,
// which starts over with every new document.
export function useContentScrollState(documentId: string | null, headings: readonly Heading[], setters: ScrollSetters) {
  const record = useRef<ScrollRecord>(EMPTY_SCROLL_RECORD);
  const frame = useRef<number | null>(null);
  const target = useRef<HTMLElement | null>(null);
  const latest = useRef({ headings, setters });
  latest.current = { headings, setters };

  useEffect(() => {
    record.current = EMPTY_SCROLL_RECORD;
    setters.setContentScrolled(false);
    setters.setToolbarHeadingTitle(null);
    setters.setActiveTocHeadingLine(null);
  }, [documentId]);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  const compute = () => {
    frame.current = null;
    const surface = target.current;
    if (!surface) return;
    const surfaceTop = surface.getBoundingClientRect().top;
    const toolbar = document.querySelector(".toolbar");
    const elements = [...surface.querySelectorAll("h1, h2, h3, h4, h5, h6")];
    const next = computeScrollRecord({
      scrollTop: surface.scrollTop,
      surfaceTop,
      toolbarHeight: toolbar?.getBoundingClientRect().height ?? 0,
      headingBoxes: elements.map((e) => e.getBoundingClientRect()),
      headingTexts: elements.map((e) => e.textContent ?? ""),
      headingLines: flattenHeadingLines(latest.current.headings),
    });
    const changes = scrollChanges(record.current, next);
    record.current = next;
    const s = latest.current.setters;
    if ("scrolled" in changes) s.setContentScrolled(next.scrolled);
    if ("title" in changes) s.setToolbarHeadingTitle(next.title);
    if ("line" in changes) s.setActiveTocHeadingLine(next.line);
  };

  return (event: Event) => {
    const el = event.target instanceof Element ? event.target.closest<HTMLElement>(".editor-document-surface") : null;
    if (!el) return;
    target.current = el;
    if (frame.current === null) frame.current = requestAnimationFrame(compute);
  };
}

export const UPDATE_AUTO_CHECK_DELAY_MS = 4500;

export function useUpdateStatus(autoCheck: boolean, autoCheckDelayMs = UPDATE_AUTO_CHECK_DELAY_MS) {
  const [state, setState] = useState<UpdateState | null>(null);
  const machine = useRef<ReturnType<typeof createUpdateStatusMachine> | null>(null);
  if (!machine.current) machine.current = createUpdateStatusMachine(nativeApi, setState);
  const m = machine.current;

  useEffect(() => {
    let live = true;
    let release: (() => Promise<void>) | undefined;
    nativeApi.listenUpdateProgress((p) => m.progress(p)).then(
      (unlisten) => (live ? (release = unlisten) : void unlisten()),
      ignore,
    );
    return () => {
      live = false;
      void release?.();
    };
  }, [m]);
  useEffect(() => {
    if (!autoCheck) return;
    const timer = setTimeout(() => void m.check(false), autoCheckDelayMs);
    return () => clearTimeout(timer);
  }, [autoCheck, autoCheckDelayMs, m]);

  return { state: state ?? m.state, machine: m };
}
