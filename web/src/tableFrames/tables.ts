// Table frames: each table sits in a horizontally scrolling frame with scroll shadows and state classes.
import { createScrollShadows, measureScrollport, type ScrollMeasurement } from "./scrollShadows";

const FRAME = "markdown-table-frame";
const WRAPPER = "tableWrapper";
const FRAMES = `.${FRAME}, .${WRAPPER}`;

const isFrame = (el: Element | null) => !!el && (el.classList.contains(FRAME) || el.classList.contains(WRAPPER));
const directTable = (el: Element) => Array.from(el.children).find((c) => c.tagName === "TABLE") ?? null;

export function wrapTables(root: Element) {
  for (const table of Array.from(root.querySelectorAll("table"))) {
    if (isFrame(table.parentElement)) continue;
    const frame = root.ownerDocument.createElement("div");
    frame.className = FRAME;
    table.parentNode?.insertBefore(frame, table);
    frame.appendChild(table);
  }
}

function framesOf(root: HTMLElement): HTMLElement[] {
  const frames = Array.from(root.querySelectorAll<HTMLElement>(FRAMES));
  if (isFrame(root)) frames.unshift(root);
  return frames.filter((f) => directTable(f) !== null);
}

function setState(frame: Element, m: ScrollMeasurement) {
  frame.classList.toggle("has-horizontal-overflow", m.overflow);
  frame.classList.toggle("can-scroll-left", m.canScrollLeft);
  frame.classList.toggle("can-scroll-right", m.canScrollRight);
}

export function attachTableFrames(root: HTMLElement, options: { wrapTables?: boolean } = {}): () => void {
  const wrap = options.wrapTables ?? true;
  return createScrollShadows({
    root,
    classNames: { base: "markdown-table-scroll-shadow", left: "is-left", right: "is-right" },
    getScrollports: () => framesOf(root),
    observeContent: directTable,
    onScrollState: setState,
    syncBeforeMeasure: wrap ? () => wrapTables(root) : undefined,
  });
}

// Printing: frames and state classes once, no shadows.
export function frameTablesForPrint(root: HTMLElement): void {
  wrapTables(root);
  for (const frame of framesOf(root)) setState(frame, measureScrollport(frame));
}
