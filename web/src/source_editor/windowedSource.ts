// The source editor's text area and drawn copy over a window of a long text (see textWindow.ts), outside React so
// that a key costs only the window's layout. The whole text, the selection in it and the window are kept here; the
// text area holds `text.slice(from, to)` and the room above and below stands for the other lines.
import { CopyModel, type CopyContext } from "./copyModel";
import { CopyView } from "./copyView";
import { SOURCE_HIGHLIGHT_MAX_LINES, SOURCE_TOKEN_MAX_CHARS } from "./constants";
import { changedStretch, mapOffset } from "./caret";
import { lineCount } from "./lines";
import { isFenceLine } from "./tokens";
import {
  WINDOW_MAX_CHARS,
  WHOLE_TEXT_CHARS,
  chooseWindow,
  lineAtRow,
  lineEnd,
  lineOf,
  lineStarts,
  rowOffsets,
  wholeWindow,
  type TextWindow,
} from "./textWindow";

export type SelectionDirection = "forward" | "backward" | "none";

export interface SourceSelection {
  start: number;
  end: number;
  direction: SelectionDirection;
}

export interface WindowedSourceParts {
  scroller: HTMLElement;
  above: HTMLElement;
  box: HTMLElement;
  below: HTMLElement;
  textarea: HTMLTextAreaElement;
  code: HTMLElement;
}

interface Index {
  text: string;
  columns: number;
  starts: Uint32Array;
  rows: Float64Array;
}

// Rows kept on either side of what is shown, in screens; the window moves once what is shown comes within one screen
// of its edge.
const SPARE_SCREENS = 2;
const EDGE_SCREENS = 1;

const NAVIGATION = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End"]);
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "Super", "Hyper", "OS"]);

export class WindowedSource {
  text = "";
  private win: TextWindow = { firstLine: 0, lastLine: 0, from: 0, to: 0 };
  private windowText = "";
  private before = "";
  private after = "";
  private linesBefore = 0;
  private linesAfter = 0;
  private fenceIn = false;
  // A selection the text area cannot hold (off the window, or larger than it); null while the text area's own holds.
  private logical: SourceSelection | null = null;
  // The text area's own selection when the logical one was set: once it moved (a click, a script), it holds again.
  private parkedArea: [number, number] | null = null;
  private index: Index | null = null;
  private readonly model = new CopyModel();
  private readonly view: CopyView;
  private query = "";
  private issueLine: number | null = null;
  private lineMode: boolean | null = null;
  private pointerDown = false;
  // While an input method composes, the text area's text is not replaced (that would end the composition).
  private composing = false;
  private columnsCache = 0;
  // The row height and the view's height, measured when first needed and again after a resize (a key reads them).
  private sizes: { row: number; view: number } | null = null;

  constructor(
    private readonly parts: WindowedSourceParts,
    private readonly onLineMode: (lines: boolean) => void,
  ) {
    this.view = new CopyView(parts.code);
  }

  get textarea(): HTMLTextAreaElement {
    return this.parts.textarea;
  }

  get window(): TextWindow {
    return this.win;
  }

  get windowed(): boolean {
    return this.win.from > 0 || this.win.to < this.text.length;
  }

  // --- the text ------------------------------------------------------------------------------------------

  // A text from outside (or the history): the selection is carried over the change, the lines on screen stay.
  setText(text: string, selection?: SourceSelection): void {
    if (text === this.text && selection === undefined) return;
    const before = this.text;
    const sel = this.selection();
    const stretch = changedStretch(before, text);
    const carried: SourceSelection = selection ?? {
      start: mapOffset(before, text, sel.start, stretch),
      end: mapOffset(before, text, sel.end, stretch),
      direction: sel.direction,
    };
    const live = this.held() === null;
    const anchor = this.anchor();
    const lines = this.visibleLines();
    this.text = text;
    this.index = null;
    if (anchor) anchor.offset = mapOffset(before, text, anchor.offset, stretch);
    const core = anchor ? lineOf(this.lineIndex().starts, anchor.offset) : 0;
    const span = Math.max(0, lines.last - lines.first);
    this.show(this.windowFor(core, core + span, live ? carried : null), carried, anchor);
  }

  // The text area's input: the whole text with the window's new text in its place, or null when nothing changed.
  takeInput(): string | null {
    const value = this.parts.textarea.value;
    if (value === this.windowText) return null;
    this.park(null);
    const text = this.before + value + this.after;
    this.text = text;
    this.windowText = value;
    const lines = lineCount(this.windowText);
    this.win = { ...this.win, to: this.win.from + value.length, lastLine: this.win.firstLine + lines - 1 };
    this.index = null;
    this.draw();
    // A paste that made the window large is cut back to the lines around the caret on the next frame; a caret
    // typed towards an edge takes the window along.
    if (value.length > WINDOW_MAX_CHARS && text.length > WHOLE_TEXT_CHARS) this.later(() => this.follow(true));
    else if (this.windowed && this.caretNearEdge()) this.later(() => this.follow(false));
    return text;
  }

  // Whether the caret has fewer than a screen's lines between it and an edge of the window that is not the text's.
  private caretNearEdge(): boolean {
    const t = this.parts.textarea;
    const at = t.selectionEnd ?? 0;
    const edge = this.screenRows() * EDGE_SCREENS;
    const v = this.windowText;
    const within = (from: number, to: number) => {
      let n = 0;
      for (let i = v.indexOf("\n", from); i !== -1 && i < to; i = v.indexOf("\n", i + 1)) if (++n >= edge) return false;
      return true;
    };
    return (this.win.firstLine > 0 && within(0, at)) || (this.win.to < this.text.length && within(at, v.length));
  }

  // --- the selection ----------------------------------------------------------------------------------------

  private held(): SourceSelection | null {
    const t = this.parts.textarea;
    if (this.logical && this.parkedArea && (t.selectionStart !== this.parkedArea[0] || t.selectionEnd !== this.parkedArea[1]))
      this.logical = null;
    return this.logical;
  }

  private park(sel: SourceSelection | null): void {
    const t = this.parts.textarea;
    this.logical = sel;
    this.parkedArea = sel ? [t.selectionStart, t.selectionEnd] : null;
  }

  selection(): SourceSelection {
    const logical = this.held();
    if (logical) return { ...logical };
    const t = this.parts.textarea;
    const from = this.win.from;
    const clamp = (n: number) => Math.min(this.text.length, from + Math.max(0, Math.min(n, this.windowText.length)));
    return {
      start: clamp(t.selectionStart ?? 0),
      end: clamp(t.selectionEnd ?? 0),
      direction: (t.selectionDirection as SelectionDirection) ?? "none",
    };
  }

  hasLogicalSelection(): boolean {
    return this.held() !== null;
  }

  // Selects [start, end) of the whole text and brings its focus end into view.
  select(start: number, end: number, direction: SelectionDirection = "none"): void {
    const len = this.text.length;
    const s = Math.max(0, Math.min(len, start));
    const e = Math.max(s, Math.min(len, end));
    const sel = { start: s, end: e, direction };
    if (!this.fits(sel)) {
      const { starts } = this.lineIndex();
      const focus = direction === "backward" ? s : e;
      this.show(this.windowFor(lineOf(starts, focus), lineOf(starts, focus), null), sel, null);
    } else if (!this.holds(sel)) {
      const { starts } = this.lineIndex();
      this.show(this.windowFor(lineOf(starts, s), lineOf(starts, e), sel), sel, null);
    } else {
      this.setAreaSelection(sel);
      this.park(null);
    }
    this.reveal(direction === "backward" ? s : e);
  }

  // The whole text, leaving the view where it is: a text larger than a window is selected here, and the text area
  // shows its own part of it selected.
  selectAll(): void {
    const all: SourceSelection = { start: 0, end: this.text.length, direction: "forward" };
    if (this.fits(all) && this.windowed) this.show(wholeWindow(this.text, this.lineIndex().starts), all, this.anchor());
    this.parts.textarea.setSelectionRange(0, this.windowText.length, "forward");
    this.park(this.holds(all) ? null : all);
  }

  // --- events ------------------------------------------------------------------------------------------------

  // Before the text area's default for a key: the caret is brought back into the window when it left it, and a
  // window edge is moved away from the caret before a key could reach it. Answers true when the key was handled.
  keyDown(e: KeyboardEvent): boolean {
    if (MODIFIERS.has(e.key)) return false;
    const mod = (e.ctrlKey || e.metaKey) && !e.altKey;
    if (mod && (e.key === "Home" || e.key === "End")) {
      e.preventDefault();
      const sel = this.selection();
      const target = e.key === "Home" ? 0 : this.text.length;
      if (e.shiftKey) {
        const anchor = sel.direction === "backward" ? sel.end : sel.start;
        this.select(Math.min(anchor, target), Math.max(anchor, target), target < anchor ? "backward" : "forward");
      } else this.select(target, target);
      return true;
    }
    const held = this.held();
    if (held) {
      const sel = held;
      if (NAVIGATION.has(e.key) && !e.shiftKey && sel.start !== sel.end) {
        const back = e.key === "ArrowLeft" || e.key === "ArrowUp" || e.key === "PageUp" || e.key === "Home";
        const at = back ? sel.start : sel.end;
        this.select(at, at);
        if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
          e.preventDefault();
          return true;
        }
        return false;
      }
      // Keys that edit a selection larger than the window are applied to the whole text (beforeInput).
      if (!this.fits(sel)) return false;
      this.select(sel.start, sel.end, sel.direction);
      return false;
    }
    if (NAVIGATION.has(e.key)) this.follow(false);
    return false;
  }

  // An edit of a selection the text area does not hold is made here, on the whole text. Answers the new text.
  beforeInput(e: InputEvent): string | null {
    const sel = this.held();
    if (!sel) return null;
    const type = e.inputType;
    let inserted: string | null = null;
    if (type === "insertCompositionText") {
      this.select(sel.start, sel.end, sel.direction);
      return null;
    }
    if (type.startsWith("delete")) inserted = "";
    else if (type === "insertLineBreak" || type === "insertParagraph") inserted = "\n";
    else if (type.startsWith("insert")) inserted = e.data ?? e.dataTransfer?.getData("text/plain") ?? null;
    if (inserted === null) return null;
    e.preventDefault();
    if (inserted === "" && sel.start === sel.end) {
      // A caret off the window: the key comes back to it, the deletion is not guessed.
      this.select(sel.start, sel.end);
      return null;
    }
    return this.replace(sel.start, sel.end, inserted);
  }

  // Replaces [start, end) of the whole text and puts the caret after the new text. Answers the new text.
  replace(start: number, end: number, inserted: string): string {
    const text = this.text.slice(0, start) + inserted + this.text.slice(end);
    const caret = start + inserted.length;
    this.setText(text, { start: caret, end: caret, direction: "none" });
    this.reveal(caret);
    return text;
  }

  mouseDown(): void {
    this.park(null);
    this.pointerDown = true;
    const up = () => {
      window.removeEventListener("mouseup", up, true);
      this.pointerDown = false;
      this.later(() => this.follow(false));
    };
    window.addEventListener("mouseup", up, true);
  }

  composition(active: boolean): void {
    this.composing = active;
    if (!active) this.later(() => this.follow(false));
  }

  scrolled(): void {
    if (!this.windowed && this.text.length <= WHOLE_TEXT_CHARS) return;
    if (this.pointerDown || this.composing) return;
    const { scroller } = this.parts;
    const screen = Math.max(1, scroller.clientHeight);
    const top = scroller.scrollTop;
    const boxTop = this.parts.box.offsetTop;
    const boxBottom = boxTop + this.parts.box.offsetHeight;
    const edge = EDGE_SCREENS * screen;
    const near =
      (this.win.firstLine > 0 && top < boxTop + edge * 0.5) ||
      (this.win.to < this.text.length && top + screen > boxBottom - edge * 0.5);
    if (!near) return;
    const lines = this.visibleLines();
    const anchor = this.anchor();
    const sel = this.selection();
    this.show(this.windowFor(lines.first, lines.last, null), sel, anchor);
  }

  resized(): void {
    this.sizes = null;
    const columns = this.measureColumns();
    if (columns === this.columnsCache) return;
    this.columnsCache = columns;
    this.index = null;
    if (!this.windowed) {
      this.placeSpacers();
      return;
    }
    const lines = this.visibleLines();
    this.show(this.windowFor(lines.first, lines.last, null), this.selection(), this.anchor());
  }

  setQuery(query: string): void {
    if (query === this.query) return;
    this.query = query;
    this.draw();
  }

  setIssueLine(line: number | null): void {
    this.issueLine = line;
    this.view.setIssueLine(line, this.win.firstLine);
  }

  // Puts a 1-based line a quarter of the way down the view.
  scrollToLine(line: number, smooth = false): void {
    const { starts } = this.lineIndex();
    const target = Math.max(0, Math.min(starts.length - 1, line - 1));
    if (target < this.win.firstLine || target > this.win.lastLine) {
      const sel = this.selection();
      this.show(this.windowFor(target, target, null), sel, null);
      smooth = false;
    }
    const { scroller } = this.parts;
    const y = Math.max(0, this.lineTop(target) - 0.25 * scroller.clientHeight);
    if (smooth && typeof scroller.scrollTo === "function") scroller.scrollTo({ top: y, behavior: "smooth" });
    else scroller.scrollTop = y;
  }

  // The top of a 0-based line in the scroller's content, exact inside the window and estimated outside.
  lineTop(line: number): number {
    const { above, box } = this.parts;
    if (line >= this.win.firstLine && line <= this.win.lastLine) {
      const el = this.view.lineElements[line - this.win.firstLine];
      const boxRect = box.getBoundingClientRect();
      if (el && boxRect.height > 0) return box.offsetTop + (el.getBoundingClientRect().top - boxRect.top);
      return box.offsetTop + this.rowsBetween(this.win.firstLine, line) * this.rowHeight();
    }
    if (line < this.win.firstLine) return above.offsetHeight - this.rowsBetween(line, this.win.firstLine) * this.rowHeight();
    return box.offsetTop + box.offsetHeight + this.rowsBetween(this.win.lastLine + 1, line) * this.rowHeight();
  }

  // --- the window ----------------------------------------------------------------------------------------

  private fits(sel: SourceSelection): boolean {
    return sel.end - sel.start <= WINDOW_MAX_CHARS || this.text.length <= WINDOW_MAX_CHARS;
  }

  private holds(sel: SourceSelection): boolean {
    return sel.start >= this.win.from && sel.end <= this.win.to;
  }

  // The window for lines [first, last] that also holds `sel` when it fits.
  private windowFor(first: number, last: number, sel: SourceSelection | null): TextWindow {
    const { starts, rows } = this.lineIndex();
    let a = first;
    let b = last;
    if (sel && this.fits(sel)) {
      const from = Math.min(starts[Math.max(0, Math.min(a, starts.length - 1))], sel.start);
      const to = Math.max(lineEnd(this.text, starts, Math.max(0, Math.min(b, starts.length - 1))), sel.end);
      if (to - from <= WINDOW_MAX_CHARS) {
        a = Math.min(a, lineOf(starts, sel.start));
        b = Math.max(b, lineOf(starts, sel.end));
      }
    }
    return chooseWindow(this.text, starts, rows, a, b, this.screenRows() * SPARE_SCREENS);
  }

  // Moves the window when the caret came within a screen of its edge (or the window grew too large).
  private follow(grown: boolean): void {
    if (this.composing || this.held() || !this.windowed) return;
    const sel = this.selection();
    const focus = sel.direction === "backward" ? sel.start : sel.end;
    const { starts, rows } = this.lineIndex();
    const line = lineOf(starts, focus);
    const edge = this.screenRows() * EDGE_SCREENS;
    const nearTop = this.win.firstLine > 0 && rows[line] - rows[this.win.firstLine] < edge;
    const nearBottom = this.win.to < this.text.length && rows[this.win.lastLine + 1] - rows[line + 1] < edge;
    if (!grown && !nearTop && !nearBottom) return;
    this.show(this.windowFor(line, line, sel), sel, { line, offset: starts[line], y: this.lineTop(line) - this.parts.scroller.scrollTop });
  }

  // Shows a window: the text area's text, the copy, the room around it, the selection, and the anchor line kept
  // where it was on screen.
  private show(win: TextWindow, sel: SourceSelection, anchor: Anchor | null): void {
    const { textarea, scroller } = this.parts;
    const focused = textarea.ownerDocument.activeElement === textarea;
    this.win = win;
    this.windowText = this.text.slice(win.from, win.to);
    this.before = this.text.slice(0, win.from);
    this.after = this.text.slice(win.to);
    const { starts } = this.lineIndex();
    this.linesBefore = win.firstLine;
    this.linesAfter = starts.length - 1 - win.lastLine;
    this.fenceIn = this.fenceBefore();
    if (textarea.value !== this.windowText) textarea.value = this.windowText;
    this.draw();
    this.placeSpacers();
    if (this.holds(sel)) {
      this.setAreaSelection(sel);
      this.park(null);
    } else {
      // The text area's own caret goes somewhere on screen, where showing it scrolls nothing.
      if (focused) {
        const at = anchor ? Math.max(0, Math.min(this.windowText.length, anchor.offset - win.from)) : 0;
        if (sel.end - sel.start > 0 && !this.fits(sel)) textarea.setSelectionRange(0, this.windowText.length);
        else textarea.setSelectionRange(at, at);
      }
      this.park({ ...sel });
    }
    if (anchor) {
      const line = lineOf(starts, Math.min(anchor.offset, this.text.length));
      scroller.scrollTop = Math.max(0, this.lineTop(line) - anchor.y);
    }
  }

  private setAreaSelection(sel: SourceSelection): void {
    this.parts.textarea.setSelectionRange(sel.start - this.win.from, sel.end - this.win.from, sel.direction);
  }

  // Brings an offset of the whole text into view when it is not.
  private reveal(offset: number): void {
    const { starts } = this.lineIndex();
    const line = lineOf(starts, offset);
    const { scroller } = this.parts;
    const top = this.lineTop(line);
    const h = this.rowHeight();
    if (top < scroller.scrollTop || top + h > scroller.scrollTop + scroller.clientHeight)
      scroller.scrollTop = Math.max(0, top - scroller.clientHeight / 2);
  }

  // The line at the top of the view, the offset where it starts and how far below the view's top it is.
  private anchor(): Anchor | null {
    if (this.text === "") return null;
    const lines = this.visibleLines();
    const { starts } = this.lineIndex();
    const line = lines.first;
    return { line, offset: starts[line], y: this.lineTop(line) - this.parts.scroller.scrollTop };
  }

  private visibleLines(): { first: number; last: number } {
    const { scroller } = this.parts;
    const top = scroller.scrollTop;
    return { first: this.lineAtY(top), last: this.lineAtY(top + Math.max(1, scroller.clientHeight)) };
  }

  private lineAtY(y: number): number {
    const { rows } = this.lineIndex();
    const { box, above } = this.parts;
    const h = this.rowHeight();
    const boxTop = box.offsetTop;
    const boxBottom = boxTop + box.offsetHeight;
    if (y < boxTop) return lineAtRow(rows, Math.max(0, rows[this.win.firstLine] - (above.offsetHeight - y) / h));
    if (y >= boxBottom) return lineAtRow(rows, rows[this.win.lastLine + 1] + (y - boxBottom) / h);
    const els = this.view.lineElements;
    if (els.length === 0) return lineAtRow(rows, rows[this.win.firstLine] + (y - boxTop) / h);
    const base = box.getBoundingClientRect().top - boxTop;
    let lo = 0;
    let hi = els.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (els[mid].getBoundingClientRect().top - base <= y) lo = mid;
      else hi = mid - 1;
    }
    return this.win.firstLine + lo;
  }

  private placeSpacers(): void {
    const { above, below, textarea } = this.parts;
    const h = this.rowHeight();
    const { rows, starts } = this.lineIndex();
    const up = this.win.firstLine > 0 ? rows[this.win.firstLine] * h : 0;
    const down = this.win.lastLine < starts.length - 1 ? (rows[starts.length] - rows[this.win.lastLine + 1]) * h : 0;
    above.style.height = `calc(var(--source-editor-padding-block) + ${up}px)`;
    below.style.height = `calc(var(--rich-editor-bottom-padding, 540px) + ${down}px)`;
    // At the text's end the text area reaches over the room below, so a click there puts the caret at the end.
    textarea.style.bottom = down === 0 ? `calc(-1 * var(--rich-editor-bottom-padding, 540px))` : `${-2 * h}px`;
  }

  private draw(): void {
    const lineTotal = this.linesBefore + lineCount(this.windowText) + this.linesAfter;
    const context: CopyContext = {
      mode: lineTotal > SOURCE_HIGHLIGHT_MAX_LINES ? "plain" : "lines",
      tokens: this.text.length <= SOURCE_TOKEN_MAX_CHARS,
      fenceIn: this.fenceIn,
      firstLine: this.win.firstLine,
    };
    const splice = this.model.update(this.windowText, this.query, context);
    this.view.apply(splice);
    this.view.setIssueLine(this.issueLine, this.win.firstLine);
    const lines = splice.mode === "lines";
    if (lines !== this.lineMode) {
      this.lineMode = lines;
      this.onLineMode(lines);
    }
  }

  // Whether the window's first line lies inside a fence: the fence lines above it, counted.
  private fenceBefore(): boolean {
    if (this.win.firstLine === 0) return false;
    let inside = false;
    const text = this.before;
    for (let at = 0; at < text.length; ) {
      const nl = text.indexOf("\n", at);
      const end = nl < 0 ? text.length : nl;
      if (isFenceLine(text.slice(at, end))) inside = !inside;
      if (nl < 0) break;
      at = nl + 1;
    }
    return inside;
  }

  private lineIndex(): Index {
    const columns = this.columnsCache || (this.columnsCache = this.measureColumns());
    if (this.index && this.index.text === this.text && this.index.columns === columns) return this.index;
    const starts = lineStarts(this.text);
    this.index = { text: this.text, columns, starts, rows: rowOffsets(this.text, starts, columns) };
    return this.index;
  }

  private rowsBetween(a: number, b: number): number {
    const { rows } = this.lineIndex();
    return rows[Math.min(b, rows.length - 1)] - rows[Math.min(a, rows.length - 1)];
  }

  private measured(): { row: number; view: number } {
    if (this.sizes === null) {
      const h = parseFloat(getComputedStyle(this.parts.textarea).lineHeight);
      this.sizes = { row: Number.isFinite(h) && h > 0 ? h : 22, view: this.parts.scroller.clientHeight };
    }
    return this.sizes;
  }

  private rowHeight(): number {
    return this.measured().row;
  }

  private screenRows(): number {
    const { row, view } = this.measured();
    return Math.max(10, Math.ceil(Math.max(1, view) / row));
  }

  // Columns a row holds: the text area's content width over the face's advance.
  private measureColumns(): number {
    const t = this.parts.textarea;
    const style = getComputedStyle(t);
    const width = t.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
    let advance = (parseFloat(style.fontSize) || 13) * 0.6;
    try {
      const ctx = t.ownerDocument.createElement("canvas").getContext("2d");
      if (ctx) {
        ctx.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const w = ctx.measureText("0".repeat(50)).width / 50;
        if (w > 0) advance = w;
      }
    } catch {
      // no canvas: the usual advance of a monospaced face
    }
    return width > 0 ? Math.max(8, Math.floor(width / advance)) : 60;
  }

  private later(fn: () => void): void {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
    else setTimeout(fn, 0);
  }
}

interface Anchor {
  line: number;
  offset: number; // where the line starts in the whole text
  y: number; // its top below the view's top
}
