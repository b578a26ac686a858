// Where the text area puts each character of the window, read from the drawn copy: the copy lays the window's text
// out exactly as the text area does (same face, width and wrapping) and, unlike the text area's own text, can be
// measured with ranges. Offsets are the window's; rows are counted from the copy's top.
import type { CopyView } from "./copyView";

export interface WindowLines {
  readonly length: number; // of the window's text
  readonly lineCount: number;
  lineStart(line: number): number;
  lineEnd(line: number): number; // before the line's "\n"
  lineOf(offset: number): number;
}

// A caret place: the offset, and at a soft wrap whether it is the end of the upper row (upstream) or the start of
// the lower one.
export interface CaretPlace {
  offset: number;
  upstream: boolean;
}

export class CopyGeometry {
  private rangeCache: Range | null = null;
  private pitchCache = 0;

  constructor(
    private readonly code: HTMLElement,
    private readonly view: CopyView,
  ) {}

  // The height of one row: the engine lays every row out at the same whole number of pixels.
  get pitch(): number {
    if (this.pitchCache > 0) return this.pitchCache;
    const doc = this.code.ownerDocument;
    const probe = doc.createElement("span");
    probe.style.cssText = "position:absolute;visibility:hidden;left:0;top:0;white-space:pre;display:block";
    probe.textContent = "x\nx\nx\nx";
    this.code.appendChild(probe);
    const h = probe.getBoundingClientRect().height / 4;
    probe.remove();
    this.pitchCache = h > 0 ? h : 20;
    return this.pitchCache;
  }

  invalidate(): void {
    this.pitchCache = 0;
  }

  private get range(): Range {
    return (this.rangeCache ??= this.code.ownerDocument.createRange());
  }

  // The text node and offset in it where `col` of a line's drawn content is (the content may end in one space
  // more than the line has, and in its "\n").
  private place(line: number, lines: WindowLines, col: number): { node: Text; at: number } | null {
    const els = this.view.lineElements;
    if (els.length === 0) {
      const node = this.code.firstChild;
      if (!node || node.nodeType !== 3) return null;
      return { node: node as Text, at: Math.min(lines.lineStart(line) + col, (node as Text).length) };
    }
    const el = els[line];
    if (!el) return null;
    const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const numbers = el.firstChild;
    let left = col;
    let last: Text | null = null;
    for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null) {
      if (numbers && numbers.contains(n)) continue;
      if (left < n.length) return { node: n, at: left };
      left -= n.length;
      last = n;
    }
    return last ? { node: last, at: last.length } : null;
  }

  // The box of the drawn character at `col` of a line (the line's "\n", or its drawn space, at its end).
  private charBox(line: number, lines: WindowLines, col: number): DOMRect | null {
    const p = this.place(line, lines, col);
    if (!p) return null;
    const r = this.range;
    if (p.at < p.node.length) {
      r.setStart(p.node, p.at);
      r.setEnd(p.node, p.at + 1);
    } else {
      r.setStart(p.node, p.at);
      r.setEnd(p.node, p.at);
    }
    const rects = r.getClientRects();
    // A character that starts a row also reports an empty box at the end of the row above: its box is the one
    // with a width.
    for (let i = rects.length - 1; i >= 0; i--) if (rects[i].width > 0) return rects[i];
    return rects.length > 0 ? rects[rects.length - 1] : r.getBoundingClientRect();
  }

  private get top(): number {
    return this.code.getBoundingClientRect().top;
  }

  private rowOfBox(box: DOMRect, top: number): number {
    return Math.floor((box.top + box.height / 2 - top) / this.pitch);
  }

  // The caret's box: the character after it, or before it for an upstream place or a place at a line's end.
  caretBox(lines: WindowLines, place: CaretPlace): { box: DOMRect; x: number } | null {
    const line = lines.lineOf(place.offset);
    const col = place.offset - lines.lineStart(line);
    const len = lines.lineEnd(line) - lines.lineStart(line);
    if ((place.upstream || col === len) && col > 0) {
      const box = this.charBox(line, lines, col - 1);
      return box ? { box, x: box.right } : null;
    }
    const box = this.charBox(line, lines, col);
    return box ? { box, x: box.left } : null;
  }

  // The x of a caret at `col` of a line that the window does not hold (not upstream), as the text area would draw
  // it: the line is drawn for a moment before the copy's first line, as a line of its own.
  caretXOutside(text: string, col: number): number | null {
    const doc = this.code.ownerDocument;
    const line = doc.createElement("span");
    line.className = "markdown-source-line";
    const number = this.view.lineElements[0]?.firstChild;
    if (number) line.appendChild(number.cloneNode(true));
    const node = doc.createTextNode(text + "\n");
    line.appendChild(node);
    this.code.insertBefore(line, this.code.firstChild);
    try {
      const r = this.range;
      const before = col === text.length && col > 0;
      r.setStart(node, before ? col - 1 : col);
      r.setEnd(node, before ? col : col + 1);
      const rects = r.getClientRects();
      let box: DOMRect | null = null;
      for (let i = rects.length - 1; i >= 0 && !box; i--) if (rects[i].width > 0) box = rects[i];
      box ??= rects.length > 0 ? rects[rects.length - 1] : r.getBoundingClientRect();
      return before ? box.right : box.left;
    } finally {
      line.remove();
    }
  }

  // The row a caret place is drawn on, counted from the window's first row.
  rowOf(lines: WindowLines, place: CaretPlace, top = this.top): number {
    const c = this.caretBox(lines, place);
    return c ? this.rowOfBox(c.box, top) : 0;
  }

  // Whether an offset is where a line wraps: its character starts a row that its line began above.
  isWrap(lines: WindowLines, offset: number): boolean {
    const line = lines.lineOf(offset);
    const col = offset - lines.lineStart(line);
    if (col === 0 || offset >= lines.lineEnd(line)) return false;
    const top = this.top;
    const a = this.charBox(line, lines, col - 1);
    const b = this.charBox(line, lines, col);
    return a !== null && b !== null && this.rowOfBox(a, top) !== this.rowOfBox(b, top);
  }

  // The first offset drawn on row `row` or below (the window's length plus one when there is none).
  private firstOnRow(lines: WindowLines, row: number, top: number): number {
    let lo = 0;
    let hi = lines.length + 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.rowOf(lines, { offset: mid, upstream: false }, top) >= row) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  lastRow(lines: WindowLines): number {
    return this.rowOf(lines, { offset: lines.length, upstream: false });
  }

  // The first and last row of a line.
  lineRows(lines: WindowLines, line: number): [number, number] {
    const top = this.top;
    return [
      this.rowOf(lines, { offset: lines.lineStart(line), upstream: false }, top),
      this.rowOf(lines, { offset: lines.lineEnd(line), upstream: false }, top),
    ];
  }

  // The caret place on a row nearest to x, as a vertical move finds it: before the first character whose middle
  // is not left of x (an x right at a middle goes before that character, as the engine has it); past the row's
  // end, its end (upstream where the line wraps there).
  placeAt(lines: WindowLines, row: number, x: number): CaretPlace {
    const top = this.top;
    const a = this.firstOnRow(lines, row, top);
    const b = this.firstOnRow(lines, row + 1, top);
    const start = Math.min(a, lines.length);
    const line = lines.lineOf(start);
    const wraps = b <= lines.length && lines.lineOf(b) === line && b > lines.lineStart(line);
    const end = wraps ? b : Math.min(lines.lineEnd(line), lines.length);
    const lineStart = lines.lineStart(line);
    let lo = start;
    let hi = end;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const box = this.charBox(line, lines, mid - lineStart);
      if (box && x <= box.left + box.width / 2) hi = mid;
      else lo = mid + 1;
    }
    return { offset: lo, upstream: wraps && lo === end };
  }

  // The top of a window offset's row below the copy's top, in pixels.
  rowTop(lines: WindowLines, offset: number): number {
    return this.rowOf(lines, { offset, upstream: false }) * this.pitch;
  }

  // The text box height of the face (a row holds it with the leading shared above and below).
  textHeight(lines: WindowLines): number {
    const c = this.caretBox(lines, { offset: 0, upstream: false });
    return c ? c.box.height : this.pitch;
  }
}
