// Which lines of a long text the source editor holds in its text area. A text area lays out its whole text again on
// every key (150 ms at 180,000 characters), so a long text is given to it as a window of whole lines around what is
// on screen and the caret; the lines outside are room of an estimated height above and below.

// Texts up to this length are held whole.
export const WHOLE_TEXT_CHARS = 12_000;
// A window grown past this by typing or pasting is chosen again around the caret.
export const WINDOW_MAX_CHARS = 40_000;

// The start of every line (the first is 0).
export function lineStarts(text: string): Uint32Array {
  let starts = new Uint32Array(Math.max(16, (text.length >> 5) + 1));
  let count = 0;
  for (let at = 0; ; ) {
    if (count === starts.length) {
      const grown = new Uint32Array(starts.length * 2);
      grown.set(starts);
      starts = grown;
    }
    starts[count++] = at;
    const nl = text.indexOf("\n", at);
    if (nl < 0) break;
    at = nl + 1;
  }
  return starts.subarray(0, count);
}

// The 0-based line holding an offset.
export function lineOf(starts: Uint32Array, offset: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The end of a line: before its "\n", or the text's end.
export function lineEnd(text: string, starts: Uint32Array, line: number): number {
  return line + 1 < starts.length ? starts[line + 1] - 1 : text.length;
}

// Columns a code point takes in the monospaced face: wide East Asian characters and emoji take two, a tab two.
function columns(code: number): number {
  if (code === 9) return 2;
  if (code < 0x1100) return 1;
  if (
    code <= 0x115f ||
    (code >= 0x2e80 && code <= 0xa4cf) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xfe30 && code <= 0xfe4f) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0xffe0 && code <= 0xffe6) ||
    code >= 0x1f000
  )
    return 2;
  return 1;
}

// Rows a line wraps into at `rowColumns` columns a row (at least one).
export function estimatedRows(text: string, from: number, to: number, rowColumns: number): number {
  if (to - from <= rowColumns) {
    // Mostly narrow: exact enough without looking at each character, unless wide ones are there.
    let wide = false;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0x1100 || c === 9) {
        wide = true;
        break;
      }
    }
    if (!wide) return 1;
  }
  let width = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < to) {
      width += columns(((c - 0xd800) << 10) + (text.charCodeAt(i + 1) - 0xdc00) + 0x10000);
      i++;
    } else width += columns(c);
  }
  return Math.max(1, Math.ceil(width / Math.max(1, rowColumns)));
}

// Estimated rows before each line: `rowsBefore[i]` rows lie above line i, the last entry is the whole text's.
export function rowOffsets(text: string, starts: Uint32Array, rowColumns: number): Float64Array {
  const out = new Float64Array(starts.length + 1);
  for (let i = 0; i < starts.length; i++)
    out[i + 1] = out[i] + estimatedRows(text, starts[i], lineEnd(text, starts, i), rowColumns);
  return out;
}

// The line at an estimated row (clamped to the text's lines).
export function lineAtRow(rowsBefore: Float64Array, row: number): number {
  let lo = 0;
  let hi = rowsBefore.length - 2;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rowsBefore[mid] <= row) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export interface TextWindow {
  firstLine: number; // 0-based, inclusive
  lastLine: number; // inclusive
  from: number; // offset of the first line's start
  to: number; // offset of the last line's end (before its "\n")
}

export function wholeWindow(text: string, starts: Uint32Array): TextWindow {
  return { firstLine: 0, lastLine: starts.length - 1, from: 0, to: text.length };
}

// The window holding lines [coreFirst, coreLast] and `spareRows` estimated rows on either side (fewer at the text's
// ends). Short texts are held whole.
export function chooseWindow(
  text: string,
  starts: Uint32Array,
  rowsBefore: Float64Array,
  coreFirst: number,
  coreLast: number,
  spareRows: number,
): TextWindow {
  if (text.length <= WHOLE_TEXT_CHARS) return wholeWindow(text, starts);
  const last = starts.length - 1;
  const a = Math.max(0, Math.min(last, Math.min(coreFirst, coreLast)));
  const b = Math.max(0, Math.min(last, Math.max(coreFirst, coreLast)));
  const first = lineAtRow(rowsBefore, Math.max(0, rowsBefore[a] - spareRows));
  const end = lineAtRow(rowsBefore, rowsBefore[b + 1] + spareRows);
  const lastLine = Math.max(b, Math.min(last, end));
  return { firstLine: first, lastLine, from: starts[first], to: lineEnd(text, starts, lastLine) };
}

export function sameWindow(a: TextWindow, b: TextWindow): boolean {
  return a.firstLine === b.firstLine && a.lastLine === b.lastLine && a.from === b.from && a.to === b.to;
}
