// Rows of a text too large for a text area: each row ends at a line break or after ROW_CHARS characters, so a
// window can draw just the rows it shows, however long the text or its lines.

// Beyond this many characters no text area stays responsive (laying out 5,000,000 characters took 4 to 6 s).
export const LARGE_SOURCE_CHARS = 2_000_000;
export const ROW_CHARS = 1_000;

// The start of every row (the first is 0).
export function rowStarts(text: string): Uint32Array {
  let starts = new Uint32Array(Math.max(16, Math.ceil(text.length / 40)));
  let count = 0;
  const push = (at: number) => {
    if (count === starts.length) {
      const grown = new Uint32Array(starts.length * 2);
      grown.set(starts);
      starts = grown;
    }
    starts[count++] = at;
  };
  let at = 0;
  for (;;) {
    push(at);
    const nl = text.indexOf("\n", at);
    const end = nl < 0 ? text.length : nl;
    while (end - at > ROW_CHARS) {
      at += ROW_CHARS;
      push(at);
    }
    if (nl < 0) break;
    at = nl + 1;
  }
  return starts.subarray(0, count);
}

// The text of rows [first, last), one row a line (a long line's rows are broken apart).
export function rowsText(text: string, starts: Uint32Array, first: number, last: number): string {
  const out: string[] = [];
  for (let i = first; i < last; i++) {
    const end = i + 1 < starts.length ? starts[i + 1] : text.length;
    const row = text.slice(starts[i], end);
    out.push(row.endsWith("\n") ? row.slice(0, -1) : row);
  }
  return out.join("\n");
}

// Which rows a scroll position shows. Tall texts are scrolled through a box of at most `maxHeight` pixels (the
// engine's layout stops near 33,000,000), its positions mapped in proportion onto the rows.
export interface RowWindow {
  boxHeight: number;
  first: number;
  last: number;
  offset: number; // where the first row is drawn, in the box
}

export function rowWindow(rowCount: number, rowHeight: number, scrollTop: number, viewHeight: number,
  maxHeight = 16_000_000, spare = 20): RowWindow {
  const full = rowCount * rowHeight;
  const shown = Math.ceil(viewHeight / rowHeight);
  if (full <= maxHeight) {
    const first = Math.max(0, Math.floor(scrollTop / rowHeight) - spare);
    const last = Math.min(rowCount, Math.ceil((scrollTop + viewHeight) / rowHeight) + spare);
    return { boxHeight: full, first, last, offset: first * rowHeight };
  }
  const range = Math.max(1, maxHeight - viewHeight);
  const top = Math.min(1, Math.max(0, scrollTop / range));
  const at = Math.round(top * Math.max(0, rowCount - shown));
  const first = Math.max(0, at - spare);
  const last = Math.min(rowCount, at + shown + spare);
  return { boxHeight: maxHeight, first, last, offset: scrollTop - (at - first) * rowHeight };
}
