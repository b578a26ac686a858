// What the chrome takes from the document's scroll position: whether it moved, the heading that has gone under the
// toolbar, and the contents entry to mark.
import type { Heading } from "../native/records";

export interface ScrollRecord {
  scrolled: boolean;
  title: string | null;
  line: number | null;
}

export const EMPTY_SCROLL_RECORD: Readonly<ScrollRecord> = Object.freeze({ scrolled: false, title: null, line: null });
export const TOOLBAR_HEIGHT_FALLBACK = 44;
export const ACTIVE_HEADING_OFFSET = 24;

// A heading is known by where its source starts.
export function flattenHeadingLines(headings: readonly Heading[]): number[] {
  const lines: number[] = [];
  const walk = (list: readonly Heading[]) => {
    for (const h of list) {
      lines.push(h.source_start);
      walk(h.children ?? []);
    }
  };
  walk(headings);
  return lines;
}

interface Box {
  top: number;
  bottom: number;
}

// Heading elements are paired with the document's headings by position.
export function computeScrollRecord(input: {
  scrollTop: number;
  surfaceTop: number;
  toolbarHeight: number;
  headingBoxes: Box[];
  headingTexts: string[];
  headingLines: number[];
}): ScrollRecord {
  const scrolled = input.scrollTop > 0;
  const first = input.headingBoxes[0];
  const title = scrolled && first && first.top <= input.surfaceTop ? input.headingTexts[0]?.trim() || null : null;
  const threshold = input.surfaceTop + (input.toolbarHeight || TOOLBAR_HEIGHT_FALLBACK) + ACTIVE_HEADING_OFFSET;
  let line: number | null = null;
  input.headingBoxes.forEach((box, i) => {
    const l = input.headingLines[i];
    if (l !== undefined && box.top <= threshold) line = l;
  });
  if (line === null) {
    const i = input.headingBoxes.findIndex((box) => box.bottom >= input.surfaceTop);
    if (i >= 0 && input.headingLines[i] !== undefined) line = input.headingLines[i];
  }
  return { scrolled, title, line };
}

// Only the values that changed are passed on.
export function scrollChanges(previous: ScrollRecord, next: ScrollRecord): Partial<ScrollRecord> {
  const out: Partial<ScrollRecord> = {};
  if (previous.scrolled !== next.scrolled) out.scrolled = next.scrolled;
  if (previous.title !== next.title) out.title = next.title;
  if (previous.line !== next.line) out.line = next.line;
  return out;
}
