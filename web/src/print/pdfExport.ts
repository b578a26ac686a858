// Builds a print-only copy of what the document surface shows, sized to the paper's printable width, and runs an
// export or print while it is attached. Loaded on first use.
import "./pdfExport.css";
import { recordDuration } from "../index/performance";
import type { AppSettings } from "../index/native/records";
import {
  clearPageBreakLabels,
  convertPageBreakComments,
  decorateCallouts,
  frameTablesForPrint,
  isRemoteImageSource,
  needsNoLocalResolution,
} from "../tableFrames";
import { buildPrintPageCss, printContentWidthPx, type PrintLayoutOptions } from "./print";

export const MATERIALIZE_TIMEOUT_MS = 10_000;
export const EXPORT_WAIT_TIMEOUT_MS = 10_000;
export const EXPORT_SURFACE_LIMIT_MS = 300_000;
export const PRINT_START_GRACE_MS = 1_500;
export const PRINT_LIFECYCLE_LIMIT_MS = 300_000;

export const EXPORT_ROOT_ID = "tolv-pdf-export-root";
export const PAGE_STYLE_ID = "tolv-pdf-export-page-style";
const EXPORTING_CLASS = "is-pdf-exporting";
const EDITING_ELEMENT = ".ProseMirror";

type Progress = (report: { messageKey: string }) => void;

export interface ExportOptions {
  readyMessageKey?: string;
  // The document's text, for a document shown in the source view: its text area, or its view of only the lines on
  // screen, would print as one screenful.
  sourceText?: string;
  cleanupOnResolve?: boolean;
}

let pendingCleanup: (() => void) | null = null;
// This module's own elements, held by reference and never looked up by id: a document can hold an element with
// either id (a heading named like one, an id in the preview's HTML), which would be taken for ours.
let pageStyle: HTMLStyleElement | null = null;
const attachedRoots = new Set<Element>();

function layoutOf(settings: AppSettings): PrintLayoutOptions {
  return { paper: settings.print_paper, orientation: settings.print_orientation, margin: settings.print_margin };
}

function chooseSurface(container: Element): Element {
  for (const selector of [".rich-editor-live-surface.is-ready", ".rich-editor-preview-surface"]) {
    if (container.matches(selector)) return container;
    const inner = container.querySelector(selector);
    if (inner) return inner;
  }
  return container;
}

export function canExportCurrentSurfacePdf(container: Element, settings: AppSettings): boolean {
  if (settings.allow_remote_images) return true;
  const surface = chooseSurface(container);
  return !Array.from(surface.querySelectorAll("img")).some((img) => {
    const src = img.getAttribute("src");
    return src !== null && isRemoteImageSource(src);
  });
}

const isEditorSurface = (surface: Element) =>
  surface.querySelector(".rich-editor-root, .source-fallback-shell textarea") !== null;

function isReady(surface: Element): boolean {
  if (surface.querySelector(".source-fallback-shell textarea")) return true;
  const root = surface.querySelector(".rich-editor-root");
  return !!root && root.getAttribute("data-ready") !== "false" && root.querySelector(EDITING_ELEMENT) !== null;
}

const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });

function waitFor(surface: Element, condition: () => boolean, onTimeout: () => boolean): Promise<void> {
  return new Promise((resolve, reject) => {
    let done = false;
    let observer: MutationObserver | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (error?: Error) => {
      if (done) return;
      done = true;
      observer?.disconnect();
      clearTimeout(timer);
      if (error) reject(error);
      else resolve();
    };
    const check = () => {
      if (done) return true;
      if (surface.querySelector(".rich-editor-error")) finish(new Error("Rich editor failed to load."));
      else if (condition()) finish();
      return done;
    };
    if (check()) return;
    observer = new MutationObserver(() => void check());
    observer.observe(surface, {
      attributes: true,
      attributeFilter: ["class", "src", "data-ready", "data-tolv-original-src", "data-tolv-resolved-key"],
      childList: true,
      subtree: true,
    });
    void nextFrame().then(check);
    timer = setTimeout(() => {
      if (onTimeout()) finish();
      else finish(new Error("Rich editor is not ready for PDF export."));
    }, EXPORT_WAIT_TIMEOUT_MS);
  });
}

async function materialize(surface: Element): Promise<boolean> {
  const host = surface.querySelector(".rich-editor-root, .document-preview-surface") ?? surface;
  const hook = (host as unknown as { __tolvMaterializeDeferredContent?: () => unknown }).__tolvMaterializeDeferredContent;
  if (typeof hook !== "function") return true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const work = Promise.resolve().then(() => hook.call(host));
  work.catch(() => undefined);
  const timeout = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => resolve(false), MATERIALIZE_TIMEOUT_MS);
  });
  try {
    return await Promise.race([work.then(() => true), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

function copyFormState(source: Element, clone: Element) {
  const from = source.querySelectorAll("input, textarea, select");
  const to = clone.querySelectorAll("input, textarea, select");
  for (let i = 0; i < Math.min(from.length, to.length); i++) {
    const a = from[i];
    const b = to[i];
    if (a.tagName !== b.tagName) continue;
    if (a instanceof HTMLInputElement && b instanceof HTMLInputElement) {
      b.checked = a.checked;
      b.value = a.value;
      if (a.checked) b.setAttribute("checked", "");
      else b.removeAttribute("checked");
      b.setAttribute("value", a.value);
    } else if (a instanceof HTMLTextAreaElement && b instanceof HTMLTextAreaElement) {
      b.value = a.value;
      b.textContent = a.value;
    } else if (a instanceof HTMLSelectElement && b instanceof HTMLSelectElement) {
      b.value = a.value;
      for (const option of Array.from(b.options)) option.selected = option.value === a.value;
    }
  }
}

function clearEditingState(root: Element) {
  for (const el of Array.from(root.querySelectorAll(".ProseMirror-selectednode, .selectedCell"))) {
    el.classList.remove("ProseMirror-selectednode", "selectedCell");
  }
  for (const el of Array.from(root.querySelectorAll(".column-resize-handle"))) el.remove();
  for (const el of Array.from(root.querySelectorAll("[contenteditable]"))) el.removeAttribute("contenteditable");
}

function writePageStyle(css: string) {
  if (!pageStyle || !pageStyle.isConnected) {
    pageStyle = document.createElement("style");
    pageStyle.id = PAGE_STYLE_ID;
    document.head.appendChild(pageStyle);
  }
  pageStyle.textContent = css;
}

export async function exportCurrentSurfacePdf(
  container: Element,
  settings: AppSettings,
  action: () => Promise<unknown> = async () => window.print(),
  onProgress?: Progress,
  options: ExportOptions = {},
): Promise<void> {
  const readyMessageKey = options.readyMessageKey ?? "pdfSavingOutput";
  const previous = pendingCleanup;
  pendingCleanup = null;
  previous?.();
  onProgress?.({ messageKey: "pdfPreparingOutput" });

  const surface = chooseSurface(container);
  const editor = isEditorSurface(surface);
  if (editor) await waitFor(surface, () => isReady(surface), () => isReady(surface));

  const started = performance.now();
  const materialized = await materialize(surface);
  recordDuration("live-pdf-materialize-deferred", started, () => ({
    imageCount: surface.querySelectorAll("img").length,
    mermaidCount: surface.querySelectorAll(".mermaid-rendered, pre > code.language-mermaid").length,
    mathCount: surface.querySelectorAll(".tolv-math-rendered, .tolv-math-source, pre > code.language-math").length,
    tableCount: surface.querySelectorAll("table").length,
  }));

  if (editor) {
    const settled = () => isReady(surface) && !surface.querySelector(".mermaid-loading");
    const imagesResolved = () =>
      !materialized ||
      !Array.from(surface.querySelectorAll("img")).some((img) => {
        const src = (img.getAttribute("src") ?? "").trim();
        return src !== "" && !needsNoLocalResolution(src);
      });
    await waitFor(surface, () => settled() && imagesResolved(), settled);
  } else {
    // The preview surface too: a diagram still loading after a slow materialisation would print as its
    // "Loading diagram..." placeholder.
    const drawn = () => !surface.querySelector(".mermaid-loading");
    await waitFor(surface, drawn, drawn);
  }

  const layout = layoutOf(settings);
  const width = printContentWidthPx(layout);
  const pageCss = buildPrintPageCss(layout);

  const sources: Element[] = [];
  let sourceText: HTMLElement | null = null;
  const root = surface.querySelector(".rich-editor-root");
  if (root) {
    const front = surface.querySelector(".frontmatter-panel");
    if (front) sources.push(front);
    sources.push(root);
  } else if (surface.querySelector(".source-fallback-shell") && options.sourceText !== undefined) {
    sourceText = document.createElement("pre");
    sourceText.className = "pdf-source-text";
    sourceText.textContent = options.sourceText;
  } else {
    sources.push(surface.querySelector(".source-fallback-shell") ?? surface);
  }

  const exportRoot = document.createElement("div");
  exportRoot.id = EXPORT_ROOT_ID;
  exportRoot.className = "pdf-export-root is-live-editor-surface";
  exportRoot.setAttribute("data-pdf-export-surface", "live-editor");
  exportRoot.setAttribute("aria-hidden", "true");
  exportRoot.style.setProperty("--pdf-live-surface-width", `${width}px`);
  for (const source of sources) {
    const clone = source.cloneNode(true) as Element;
    copyFormState(source, clone);
    exportRoot.appendChild(clone);
  }
  if (sourceText) exportRoot.appendChild(sourceText);
  decorateCallouts(exportRoot);
  frameTablesForPrint(exportRoot);
  convertPageBreakComments(exportRoot);
  clearPageBreakLabels(exportRoot);
  clearEditingState(exportRoot);
  writePageStyle(pageCss);

  let cleaned = false;
  let guard: ReturnType<typeof setTimeout> | undefined;
  const cleanup = () => {
    if (cleaned) return;
    cleaned = true;
    clearTimeout(guard);
    if (pendingCleanup === cleanup) pendingCleanup = null;
    exportRoot.remove();
    attachedRoots.delete(exportRoot);
    if (![...attachedRoots].some((r) => r.isConnected)) document.body.classList.remove(EXPORTING_CLASS);
  };

  attachedRoots.add(exportRoot);
  document.body.appendChild(exportRoot);
  document.body.classList.add(EXPORTING_CLASS);
  try {
    onProgress?.({ messageKey: readyMessageKey });
    exportRoot.getBoundingClientRect();
    await nextFrame();
    exportRoot.getBoundingClientRect();
    await nextFrame();
    guard = setTimeout(cleanup, EXPORT_SURFACE_LIMIT_MS);
    pendingCleanup = cleanup;
    await action();
    if (options.cleanupOnResolve) cleanup();
  } catch (error) {
    cleanup();
    throw error;
  }
}

export function runPrintWithLifecycle(printCall: () => Promise<unknown>): Promise<void> {
  return new Promise((resolve, reject) => {
    let settled = false;
    let started = false;
    let grace: ReturnType<typeof setTimeout> | undefined;
    const media = typeof window.matchMedia === "function" ? window.matchMedia("print") : null;
    const onBefore = () => {
      started = true;
      clearTimeout(grace);
    };
    const onAfter = () => finish();
    const onMedia = (event: { matches: boolean }) => {
      if (event.matches) onBefore();
      else if (started) finish();
    };
    const hard = setTimeout(() => finish(), PRINT_LIFECYCLE_LIMIT_MS);
    const teardown = () => {
      clearTimeout(hard);
      clearTimeout(grace);
      window.removeEventListener("beforeprint", onBefore);
      window.removeEventListener("afterprint", onAfter);
      if (media) {
        if (typeof media.removeEventListener === "function") media.removeEventListener("change", onMedia);
        else media.removeListener?.(onMedia);
      }
    };
    function finish(error?: unknown) {
      if (settled) return;
      settled = true;
      teardown();
      if (error !== undefined) reject(error);
      else resolve();
    }
    window.addEventListener("beforeprint", onBefore);
    window.addEventListener("afterprint", onAfter);
    if (media) {
      if (typeof media.addEventListener === "function") media.addEventListener("change", onMedia);
      else media.addListener?.(onMedia);
    }
    let call: Promise<unknown>;
    try {
      call = Promise.resolve(printCall());
    } catch (error) {
      finish(error ?? new Error("print failed"));
      return;
    }
    call.then(
      () => {
        if (settled || started) return;
        grace = setTimeout(() => {
          if (!started) finish();
        }, PRINT_START_GRACE_MS);
      },
      (error) => finish(error ?? new Error("print failed")),
    );
  });
}
