// The source editor's text area and drawn copy over a window of a long text (see textWindow.ts), outside React so
// that a key costs only the window's layout. The whole text, the selection in it and the window are kept here; the
// text area holds `text.slice(from, to)` and the room above and below stands for the other lines.
//
// The text is kept in the text area's own form (line breaks as LF), so the text area's offsets plus the window's
// start are offsets of the whole text. Keys and the mouse act as in a plain text area of the editor's size: the
// engine's own handling where the window holds what they act on, and where it may not (vertical moves, which keep a
// column across rows that may lie past the window; a selection whose anchor lies outside the window) the same
// rules here, measured on the copy.
import { CopyModel, type CopyContext } from "./copyModel";
import { CopyView } from "./copyView";
import { CopyGeometry, type CaretPlace, type WindowLines } from "./copyGeometry";
import { SOURCE_HIGHLIGHT_MAX_LINES, SOURCE_TOKEN_MAX_CHARS } from "./constants";
import { changedStretch, mapOffset } from "./caret";
import { verticalKey, type VerticalKey } from "./keys";
import { lineCount, textAreaForm } from "./lines";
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

// A selection the text area cannot hold (an end off the window, or larger than a window), and what the text area
// was given in its place: the part inside the window, its fixed end (the base) on the side of the selection's
// anchor. While the text area keeps that base, its moving end moves the selection's focus.
interface Parked {
  sel: SourceSelection;
  area: [number, number, SelectionDirection];
}

// What the last vertical move left: the column it keeps (none after a page move) and the selection, for as long as
// that selection stands; and whether the caret sits at the end of the upper row where its line wraps. A page up
// that finds no row leaves a selection's ends on the upper rows (`rangeUp`): the engine sets that side before it
// looks for a row, and only a change of the selection or another page move clears it.
interface Vertical {
  x: number | null;
  sel: SourceSelection;
  upstream: boolean;
  rangeUp?: boolean;
}

// Rows kept on either side of what is shown, in screens; the window moves once what is shown comes within one screen
// of its edge.
const SPARE_SCREENS = 2;
const EDGE_SCREENS = 1;
// A page key moves the caret by this part of the view's height, as the engine pages a text area.
const PAGE_FRACTION = 0.8;

const NAVIGATION = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End"]);
const SIDEWAYS = new Set(["ArrowLeft", "ArrowRight", "Home", "End"]);
// Keys that change neither the text nor the caret in a text area (an edit of a selection off the window is made in
// beforeInput, whatever the key).
function still(e: KeyboardEvent): boolean {
  if (e.key === "Escape" || e.key === "ContextMenu" || /^F\d{1,2}$/.test(e.key)) return true;
  return (e.ctrlKey || e.metaKey) && !NAVIGATION.has(e.key) && e.key !== "Backspace" && e.key !== "Delete";
}
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "Super", "Hyper", "OS"]);

const anchorOf = (sel: SourceSelection) => (sel.direction === "backward" ? sel.end : sel.start);
const focusOf = (sel: SourceSelection) => (sel.direction === "backward" ? sel.start : sel.end);
const same = (a: SourceSelection, b: SourceSelection) => a.start === b.start && a.end === b.end;

function between(anchor: number, focus: number): SourceSelection {
  return focus < anchor
    ? { start: focus, end: anchor, direction: "backward" }
    : { start: anchor, end: focus, direction: "forward" };
}

export class WindowedSource {
  text = "";
  private win: TextWindow = { firstLine: 0, lastLine: 0, from: 0, to: 0 };
  private windowText = "";
  private before = "";
  private after = "";
  private linesBefore = 0;
  private linesAfter = 0;
  private fenceIn = false;
  private parked: Parked | null = null;
  private vertical: Vertical | null = null;
  private index: Index | null = null;
  private readonly model = new CopyModel();
  private readonly view: CopyView;
  private readonly geometry: CopyGeometry;
  private query = "";
  private issueLine: number | null = null;
  private lineMode: boolean | null = null;
  // While an input method composes, the text area's text is not replaced (that would end the composition).
  private composing = false;
  // A composition replaced a selection larger than the window: the text around the window was cut to match, and
  // the window is chosen again when the composition ends.
  private cutAround = false;
  // The text area's own edit replaces a selection (see layOutAnew).
  private replacing = false;
  // A scroll to a line in progress (a smooth one takes frames): the window stays until it has arrived.
  private scrollTarget: number | null = null;
  private columnsCache = 0;
  // The row height and the view's height, measured when first needed and again after a resize (a key reads them).
  private sizes: { row: number; view: number } | null = null;

  constructor(
    private readonly parts: WindowedSourceParts,
    private readonly onLineMode: (lines: boolean) => void,
  ) {
    this.view = new CopyView(parts.code);
    this.geometry = new CopyGeometry(parts.code, this.view);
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
  setText(given: string, selection?: SourceSelection): void {
    const text = textAreaForm(given);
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
    this.vertical = null;
    if (anchor) anchor.offset = mapOffset(before, text, anchor.offset, stretch);
    const core = anchor ? lineOf(this.lineIndex().starts, anchor.offset) : 0;
    const span = Math.max(0, lines.last - lines.first);
    this.show(this.windowFor(core, core + span, live ? carried : null), carried, anchor);
  }

  // The text area's input: the whole text with the window's new text in its place, or null when nothing changed.
  takeInput(): string | null {
    const value = this.parts.textarea.value;
    if (value === this.windowText) return null;
    this.parked = null;
    const text = this.before + value + this.after;
    this.text = text;
    this.windowText = value;
    const lines = lineCount(this.windowText);
    this.win = { ...this.win, to: this.win.from + value.length, lastLine: this.win.firstLine + lines - 1 };
    this.index = null;
    this.draw();
    if (this.replacing) this.layOutAnew();
    // A paste that made the window large is cut back to the lines around the caret on the next frame; a caret
    // typed towards an edge takes the window along.
    if (value.length > WINDOW_MAX_CHARS && text.length > WHOLE_TEXT_CHARS) this.later(() => this.follow(true));
    else if (this.windowed && this.caretNearEdge()) this.later(() => this.follow(false));
    return text;
  }

  // Text typed over a selection leaves the engine's rows above the edit as they were: a word that now fits on the
  // row above stays below it, and the caret is drawn and a click lands by those rows while the copy shows the word
  // above. A width changed for a moment lays the text area's text out anew.
  private layOutAnew(): void {
    this.replacing = false;
    const area = this.parts.textarea;
    const width = area.style.width;
    area.style.width = area.offsetWidth - 1 + "px";
    void area.offsetWidth;
    area.style.width = width;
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

  // The text area's own selection in offsets of the whole text.
  private areaSelection(): SourceSelection {
    const t = this.parts.textarea;
    const from = this.win.from;
    const clamp = (n: number) => Math.min(this.text.length, from + Math.max(0, Math.min(n, this.windowText.length)));
    const direction = (t.selectionDirection as SelectionDirection) ?? "none";
    return { start: clamp(t.selectionStart ?? 0), end: clamp(t.selectionEnd ?? 0), direction };
  }

  private held(): SourceSelection | null {
    const p = this.parked;
    if (!p) return null;
    const t = this.parts.textarea;
    if (t.selectionStart === p.area[0] && t.selectionEnd === p.area[1]) return p.sel;
    // The text area's selection moved: by its moving end (a Shift key, a Shift+click, a drag) while its base still
    // stands for an anchor outside the window, or anew.
    const anchor = anchorOf(p.sel);
    const outside = anchor < this.win.from || anchor > this.win.to;
    const base = p.area[2] === "backward" ? p.area[1] : p.area[0];
    const now = this.areaSelection();
    const nowBase = now.direction === "backward" ? now.end : now.start;
    if (outside && nowBase - this.win.from === base) {
      const sel = between(anchor, focusOf(now));
      this.parked = { sel, area: [t.selectionStart, t.selectionEnd, t.selectionDirection as SelectionDirection] };
      return sel;
    }
    this.parked = null;
    return null;
  }

  selection(): SourceSelection {
    const held = this.held();
    return held ? { ...held } : this.areaSelection();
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
    this.vertical = null;
    this.bring(sel);
    this.reveal(focusOf(sel));
  }

  // Makes the window hold `sel` when it fits, else the selection's focus with the part of it around.
  private bring(sel: SourceSelection, upstream = false): void {
    const { starts } = this.lineIndex();
    if (!this.fits(sel)) {
      const focus = focusOf(sel);
      if (focus < this.win.from || focus > this.win.to)
        this.show(this.windowFor(lineOf(starts, focus), lineOf(starts, focus), null), sel, null);
      else this.placeSelection(sel, upstream);
    } else if (!this.holds(sel)) {
      this.show(this.windowFor(lineOf(starts, sel.start), lineOf(starts, sel.end), sel), sel, null);
    } else this.placeSelection(sel, upstream);
  }

  // The whole text, leaving the view where it is: a text larger than a window is selected here, and the text area
  // shows its own part of it selected.
  selectAll(): void {
    const all: SourceSelection = { start: 0, end: this.text.length, direction: "forward" };
    this.vertical = null;
    if (this.fits(all) && this.windowed) this.show(wholeWindow(this.text, this.lineIndex().starts), all, this.anchor());
    else this.placeSelection(all);
  }

  // Gives the text area a selection: its own when the window holds it, else the part inside the window with its
  // base on the anchor's side (a collapsed caret at the nearer edge when none of it is inside).
  private placeSelection(sel: SourceSelection, upstream = false): void {
    const t = this.parts.textarea;
    const len = this.windowText.length;
    const local = (n: number) => Math.max(0, Math.min(len, n - this.win.from));
    const a = local(anchorOf(sel));
    const f = local(focusOf(sel));
    t.setSelectionRange(Math.min(a, f), Math.max(a, f), f < a ? "backward" : "forward");
    const focus = focusOf(sel);
    if (upstream && focus > this.win.from && focus <= this.win.to) this.markUpstream(a, f);
    this.parked = this.holds(sel)
      ? null
      : { sel: { ...sel }, area: [t.selectionStart, t.selectionEnd, t.selectionDirection as SelectionDirection] };
  }

  // Puts the moving end of the text area's selection at the end of the row above a wrap, not the start of the one
  // below (the same offset): the engine does it for the end of a row.
  private markUpstream(base: number, focus: number): void {
    const t = this.parts.textarea;
    const doc = t.ownerDocument;
    const selection = doc.getSelection?.();
    if (!selection || typeof selection.modify !== "function" || doc.activeElement !== t || focus < 1) return;
    const prior = focus - 1;
    t.setSelectionRange(Math.min(base, prior), Math.max(base, prior), prior < base ? "backward" : "forward");
    selection.modify(base === focus ? "move" : "extend", "forward", "lineboundary");
    const end = t.selectionDirection === "backward" ? t.selectionStart : t.selectionEnd;
    if (end !== focus) t.setSelectionRange(Math.min(base, focus), Math.max(base, focus), focus < base ? "backward" : "forward");
  }

  // Whether the text area's caret sits at the end of the row above a wrap (from a vertical move, or asked of the
  // engine: moving it to its row's start tells which row it is on). A selection has no side of its own: the engine
  // takes the row below for its ends, or the one above for its end, by what it does.
  private focusUpstream(): boolean {
    const sel = this.selection();
    if (sel.start !== sel.end) return false;
    if (this.vertical && same(this.vertical.sel, sel)) return this.vertical.upstream;
    const focus = focusOf(sel);
    if (focus < this.win.from || focus > this.win.to) return false;
    const t = this.parts.textarea;
    const doc = t.ownerDocument;
    const selection = doc.getSelection?.();
    if (!selection || typeof selection.modify !== "function" || doc.activeElement !== t) return false;
    const local = focus - this.win.from;
    if (!this.geometry.isWrap(this.windowLines(), local)) return false;
    const [s, e, d] = [t.selectionStart, t.selectionEnd, t.selectionDirection as SelectionDirection];
    selection.modify("move", "backward", "lineboundary");
    const upstream = t.selectionStart < local;
    t.setSelectionRange(s, e, d);
    if (upstream) this.markUpstream(local, local);
    return upstream;
  }

  // --- events ------------------------------------------------------------------------------------------------

  // Before the text area's default for a key: vertical moves are made here; the caret is brought back into the
  // window when it left it, and a window edge is moved away from the caret before a key could reach it. Answers
  // true when the key was handled (its default prevented).
  keyDown(e: KeyboardEvent): boolean {
    if (MODIFIERS.has(e.key)) return false;
    const vertical = verticalKey(e);
    // The x that vertical moves go down (or up) at is kept until the selection changes: a move that leaves the
    // caret where it is (End at a line's end, Right at the text's end) and an edit that does (Delete) keep it.
    if (this.vertical && !same(this.vertical.sel, this.selection())) this.vertical = null;
    if (!vertical && !this.vertical && SIDEWAYS.has(e.key)) this.startX(e);
    if (vertical) {
      if (!this.moveVertically(vertical)) return false;
      e.preventDefault();
      return true;
    }
    const mod = (e.ctrlKey || e.metaKey) && !e.altKey;
    if (mod && (e.key === "Home" || e.key === "End")) {
      e.preventDefault();
      const sel = this.selection();
      const target = e.key === "Home" ? 0 : this.text.length;
      const kept = this.vertical;
      if (e.shiftKey) this.select(...ordered(anchorOf(sel), target));
      else this.select(target, target);
      // Already there: the engine keeps the x of vertical moves.
      if (kept && same(kept.sel, this.selection())) this.vertical = kept;
      return true;
    }
    // A key that leaves the text and the caret as they are does not scroll a text area to its caret either: the
    // window stays with the view.
    if (still(e)) return false;
    const held = this.held();
    if (held) {
      const sel = held;
      if (SIDEWAYS.has(e.key) && !e.shiftKey && sel.start !== sel.end) {
        // Left and Right collapse a selection to its start and end; Home, End and the word keys move from its
        // moving end. (Ctrl+Up and Ctrl+Down only scroll: the selection stays.)
        if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && !mod) {
          const at = e.key === "ArrowLeft" ? sel.start : sel.end;
          this.select(at, at);
          e.preventDefault();
          return true;
        }
        if (!this.fits(sel)) {
          const at = focusOf(sel);
          this.select(at, at);
          // Home and End act on the row of the moving end, which is the upper one where its line wraps when it is
          // the selection's end.
          const local = at - this.win.from;
          if ((e.key === "Home" || e.key === "End") && at === sel.end && sel.direction !== "backward" &&
              local > 0 && local < this.windowText.length && this.geometry.isWrap(this.windowLines(), local))
            this.placeSelection({ start: at, end: at, direction: "none" }, true);
          return false;
        }
      }
      // Other keys act where the text area now holds the selection (or, for one larger than the window, the part
      // of it around its focus: an edit of it is made on the whole text, see beforeInput).
      this.bring(sel);
      return false;
    }
    if (NAVIGATION.has(e.key)) this.follow(false);
    return false;
  }

  // Before a sideways move the engine takes the x of the selection's start for vertical moves (where none is kept);
  // a move that leaves the selection as it was (Shift+End at a line's end) keeps it. For a caret that x is its own.
  private startX(e: KeyboardEvent): void {
    const sel = this.selection();
    if (sel.start === sel.end) return;
    // A character move past the text's first or last character has no place to go, and the engine takes no x (a
    // word move there stays where it is, and takes it).
    const focus = focusOf(sel);
    const char = !(e.ctrlKey || e.metaKey);
    if (char && ((e.key === "ArrowLeft" && focus === 0) || (e.key === "ArrowRight" && focus === this.text.length))) return;
    const x = this.columnX(this.windowLines(), sel.start, false);
    if (x === null) return;
    this.vertical = { x: x - this.parts.code.getBoundingClientRect().left, sel: { ...sel }, upstream: false };
  }

  // An edit of a selection the text area does not hold is made here, on the whole text. Answers the new text.
  beforeInput(e: InputEvent): string | null {
    const sel = this.held();
    const type = e.inputType;
    if (!sel) {
      const area = this.parts.textarea;
      this.replacing = type.startsWith("insert") && area.selectionStart !== area.selectionEnd;
      return null;
    }
    let inserted: string | null = null;
    if (type === "insertCompositionText") {
      // The composition replaces the part of the selection the text area holds; the rest goes with it, without a
      // change to the text area (which would end the composition).
      this.cutAroundWindow(sel);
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

  // The text outside the window that a selection covers is left out of the whole text around the window.
  private cutAroundWindow(sel: SourceSelection): void {
    const start = Math.min(sel.start, this.win.from);
    const end = Math.max(sel.end, this.win.to);
    this.before = this.text.slice(0, start);
    this.after = this.text.slice(end);
    this.text = this.before + this.windowText + this.after;
    this.index = null;
    const firstLine = lineCount(this.before) - 1;
    this.win = { firstLine, lastLine: firstLine + lineCount(this.windowText) - 1, from: start, to: start + this.windowText.length };
    this.linesBefore = firstLine;
    this.linesAfter = lineCount(this.after) - 1;
    this.parked = null;
    this.cutAround = true;
  }

  // Replaces [start, end) of the whole text and puts the caret after the new text. Answers the new text.
  replace(start: number, end: number, given: string): string {
    const inserted = textAreaForm(given);
    const text = this.text.slice(0, start) + inserted + this.text.slice(end);
    const caret = start + inserted.length;
    this.setText(text, { start: caret, end: caret, direction: "none" });
    this.reveal(caret);
    return text;
  }

  // A press in the text area: a plain one puts the caret where it is (the engine's own), a Shift one extends the
  // selection from its anchor, which the text area's base stands for when it lies outside the window. The x of
  // vertical moves goes with the selection: a press that leaves it as it was keeps it, as the engine does.
  mouseDown(e?: { shiftKey: boolean }): void {
    if (!e?.shiftKey) this.parked = null;
    const up = () => {
      window.removeEventListener("mouseup", up, true);
      this.later(() => this.follow(false));
    };
    window.addEventListener("mouseup", up, true);
  }

  // The text area takes focus: as a text area does, it shows its selection, which the window must then hold.
  focused(): void {
    // The engine forgets the x of vertical moves when its text area is focused anew.
    this.vertical = null;
    const held = this.held();
    if (held) this.bring(held);
  }

  composition(active: boolean): void {
    this.composing = active;
    if (active) return;
    const grown = this.cutAround;
    this.cutAround = false;
    this.later(() => this.follow(grown));
  }

  scrolled(): void {
    if (!this.windowed && this.text.length <= WHOLE_TEXT_CHARS) return;
    if (this.composing) return;
    const { scroller } = this.parts;
    if (this.scrollTarget !== null) {
      if (Math.abs(scroller.scrollTop - this.scrollTarget) > 1) return;
      this.scrollTarget = null;
    }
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
    // A drag goes on from the selection's base: the window moves under it, as far as the drag goes.
    const upstream = this.focusUpstream();
    this.show(this.windowFor(lines.first, lines.last, null), sel, anchor, upstream);
  }

  // The user takes over a scroll to a line (a wheel, a key, a press) or it has arrived.
  userScroll(): void {
    this.scrollTarget = null;
  }

  resized(): void {
    this.sizes = null;
    this.geometry.invalidate();
    const columns = this.measureColumns();
    if (columns === this.columnsCache) return;
    this.columnsCache = columns;
    this.index = null;
    if (!this.windowed) {
      this.placeSpacers();
      return;
    }
    const lines = this.visibleLines();
    this.show(this.windowFor(lines.first, lines.last, null), this.selection(), this.anchor(), this.focusUpstream());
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
      this.show(this.windowFor(target, target, null), sel, null, this.focusUpstream());
      smooth = false;
    }
    const { scroller } = this.parts;
    const y = Math.max(0, this.lineTop(target) - 0.25 * scroller.clientHeight);
    if (smooth && typeof scroller.scrollTo === "function") {
      // The window stays while a smooth scroll is on its way: moving it would move the line away from the target.
      const max = scroller.scrollHeight - scroller.clientHeight;
      this.scrollTarget = max > 0 ? Math.round(Math.min(y, max)) : null;
      scroller.scrollTo({ top: y, behavior: "smooth" });
    } else scroller.scrollTop = y;
  }

  // The top of a 0-based line in the scroller's content, exact inside the window and estimated outside.
  lineTop(line: number): number {
    const { above, box } = this.parts;
    if (line >= this.win.firstLine && line <= this.win.lastLine) {
      const el = this.view.lineElements[line - this.win.firstLine];
      const boxRect = box.getBoundingClientRect();
      if (el && boxRect.height > 0) return box.offsetTop + (el.getBoundingClientRect().top - boxRect.top);
      if (boxRect.height > 0) {
        // Drawn as one text: the line's first glyph, as a line of its own is measured.
        const lines = this.windowLines();
        const c = this.geometry.caretBox(lines, { offset: lines.lineStart(line - this.win.firstLine), upstream: false });
        if (c) return box.offsetTop + (c.box.top - boxRect.top);
      }
      return box.offsetTop + this.rowsBetween(this.win.firstLine, line) * this.rowHeight();
    }
    if (line < this.win.firstLine) return above.offsetHeight - this.rowsBetween(line, this.win.firstLine) * this.rowHeight();
    return box.offsetTop + box.offsetHeight + this.rowsBetween(this.win.lastLine + 1, line) * this.rowHeight();
  }

  // --- vertical moves ------------------------------------------------------------------------------------

  // A row, a page or a paragraph up or down, by the engine's rules for a text area: a move starts from the
  // selection's moving end (a page move without Shift from its end going down, its start going up) and keeps the
  // column of the first of a run of row moves; past the first or last row it goes to the text's start or end; a
  // page is the part of the view's height that the engine pages by, in whole rows. Answers false when nothing
  // moves (the key's default then scrolls).
  private moveVertically(key: VerticalKey): boolean {
    const sel = this.selection();
    const anchor = anchorOf(sel);
    const focus = focusOf(sel);
    const memory = this.vertical;
    // Where the move starts and whose x it keeps: an extending move from the moving end; a page from the
    // selection's end (down) or start (up); a line from the moving end, at the x of the selection's start.
    let origin: number;
    let column: number;
    if (key.extend) origin = column = focus;
    else if (key.unit === "page") origin = column = key.down ? sel.end : sel.start;
    else {
      origin = focus;
      column = sel.start;
    }
    // Which row a place where a line wraps is on: a caret's own side; for a selection the lower row, except that
    // a line move (not extending) starts from the upper one when the selection's moving end is its end.
    const collapsed = sel.start === sel.end;
    const caretUp = collapsed && this.focusUpstream();
    const p = this.geometry.pitch;
    const view = this.parts.scroller.clientHeight;
    const height = Math.min(view > 0 ? view : this.rowHeight() * 10, window.innerHeight || view);
    const distance = Math.max(1, Math.round(PAGE_FRACTION * height));
    const pageRows = Math.ceil(distance / p) + 1;
    this.holdRows(origin, key.unit === "page" ? pageRows : 2, key.down, sel, caretUp);
    if (key.unit === "paragraph") this.holdLine(origin, key.down, sel, caretUp);
    const lines = this.windowLines();
    const from = this.win.from;
    const endUp =
      !collapsed && !key.extend && key.unit === "line" && focus === sel.end && focus > from && focus < this.win.to
        ? this.geometry.isWrap(lines, focus - from)
        : false;
    // A page down from a selection whose end is left on the upper row starts from that row.
    const endLeftUp =
      !collapsed && !key.extend && key.unit === "page" && key.down && memory?.rangeUp === true &&
      sel.end > from && sel.end < this.win.to && this.geometry.isWrap(lines, sel.end - from);
    const originUp = collapsed ? caretUp : endUp || endLeftUp;
    const atStart = this.win.firstLine === 0;
    const atEnd = this.win.to === this.text.length;
    const local: CaretPlace = { offset: origin - from, upstream: originUp };
    const row = this.geometry.rowOf(lines, local);
    const last = this.geometry.lastRow(lines);
    const codeLeft = this.parts.code.getBoundingClientRect().left;
    const x = memory?.x ?? (this.columnX(lines, column, collapsed && caretUp) ?? codeLeft) - codeLeft;
    const at = (r: number) => this.geometry.placeAt(lines, r, x + codeLeft);
    const textStart: CaretPlace = { offset: -from, upstream: false };
    const textEnd: CaretPlace = { offset: this.text.length - from, upstream: false };
    let target: CaretPlace | null = null;
    if (key.unit === "line") {
      if (key.down && !key.extend && !collapsed && !endUp && this.rowStartAt(lines, focus - from))
        target = { offset: focus - from, upstream: false };
      else if (key.down) target = atEnd && row >= last ? textEnd : at(row + 1);
      else target = atStart && row <= 0 ? textStart : at(row - 1);
    } else if (key.unit === "paragraph") {
      const line = lines.lineOf(origin - from);
      if (key.down) target = atEnd && line >= lines.lineCount - 1 ? textEnd : at(this.geometry.lineRows(lines, line + 1)[0]);
      else target = atStart && line <= 0 ? textStart : at(this.geometry.lineRows(lines, line - 1)[1]);
    } else {
      // The engine measures a row's distance between the caret's middles; the text's first row has its caret box
      // lowered by half the leading, so a page from or to it reaches that much further.
      const lead = Math.max(0, (p - this.geometry.textHeight(lines)) / 2);
      if (key.down) {
        const k = Math.floor((distance + (atStart && row === 0 ? lead : 0)) / p);
        // From the upper row where a line wraps, the first row down at the kept x may be the same place on the row
        // below: the engine takes that for the last row and finds none (and going up from the lower row alike).
        if (originUp && at(row + 1).offset === origin - from) target = null;
        else if (atEnd && row + k >= last) target = textEnd;
        else if (k >= 1) target = at(row + k);
      } else if (!originUp && row > 0 && at(row - 1).offset === origin - from) target = null;
      else if (atStart && (row === 0 || row * p - lead <= distance)) target = textStart;
      else {
        const k = Math.floor(distance / p);
        if (k >= 1) target = at(row - k);
      }
    }
    // A page key at the text's end (or start) finds no row to go to: the view scrolls instead. The engine keeps the
    // x it looked at, and a page up leaves a selection's side up.
    const none = () => {
      this.vertical = { x, sel: { ...sel }, upstream: caretUp, rangeUp: key.unit === "page" && !collapsed && !key.extend && !key.down };
      return false;
    };
    if (target === null) return none();
    const offset = target.offset + from;
    if (key.unit === "page" && offset === origin && target.upstream === originUp) return none();
    const next = key.extend ? between(anchor, offset) : between(offset, offset);
    const up = target.upstream && next.start === next.end;
    this.placeSelection(next, up);
    this.vertical = { x: key.unit === "page" ? null : x, sel: { ...next }, upstream: up };
    this.revealRow(this.geometry.rowOf(this.windowLines(), target), key.unit === "page" && !key.extend);
    this.later(() => this.follow(false));
    return true;
  }

  // The x of a caret at an offset of the whole text: on the copy, or for one outside the window (the start of a
  // selection larger than it), on its line drawn for a moment.
  private columnX(lines: WindowLines, offset: number, upstream: boolean): number | null {
    const from = this.win.from;
    if (offset >= from && offset <= this.win.to) return this.geometry.caretBox(lines, { offset: offset - from, upstream })?.x ?? null;
    const { starts } = this.lineIndex();
    const line = lineOf(starts, offset);
    const end = line + 1 < starts.length ? starts[line + 1] - 1 : this.text.length;
    return this.geometry.caretXOutside(this.text.slice(starts[line], end), offset - starts[line]);
  }

  // Whether a window offset begins a row (a line's start, or where its line wraps).
  private rowStartAt(lines: WindowLines, offset: number): boolean {
    const line = lines.lineOf(offset);
    return offset === lines.lineStart(line) || this.geometry.isWrap(lines, offset);
  }

  // Makes the window hold `rows` rows past an offset in the direction of a move (the window's own edge being the
  // text's), moving it around the offset when it does not.
  private holdRows(offset: number, rows: number, down: boolean, sel: SourceSelection, upstream: boolean): void {
    const fits = () => {
      if (offset < this.win.from || offset > this.win.to) return false;
      const lines = this.windowLines();
      const row = this.geometry.rowOf(lines, { offset: offset - this.win.from, upstream });
      if (down) return this.win.to === this.text.length || this.geometry.lastRow(lines) - row > rows;
      return this.win.firstLine === 0 || row > rows;
    };
    if (fits()) return;
    const { starts } = this.lineIndex();
    const line = lineOf(starts, offset);
    this.show(this.windowFor(line, line, this.fits(sel) ? sel : null), sel, this.anchor(), upstream);
  }

  // Makes the window hold the line after (or before) the one an offset is on, where the text has one.
  private holdLine(offset: number, down: boolean, sel: SourceSelection, upstream: boolean): void {
    const { starts } = this.lineIndex();
    const line = lineOf(starts, offset);
    const next = down ? line + 1 : line - 1;
    if (next < 0 || next >= starts.length || (next >= this.win.firstLine && next <= this.win.lastLine)) return;
    this.show(this.windowFor(Math.min(line, next), Math.max(line, next), this.fits(sel) ? sel : null), sel, this.anchor(), upstream);
  }

  // Scrolls a row of the window into view: to the view's top (a page move), or just enough.
  private revealRow(row: number, top: boolean): void {
    const { scroller, box } = this.parts;
    const p = this.geometry.pitch;
    const y = box.offsetTop + row * p;
    if (top) scroller.scrollTop = y;
    else if (y < scroller.scrollTop) scroller.scrollTop = y;
    else if (y + p > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = y + p - scroller.clientHeight;
  }

  // --- the window ----------------------------------------------------------------------------------------

  private fits(sel: SourceSelection): boolean {
    return sel.end - sel.start <= WINDOW_MAX_CHARS || this.text.length <= WINDOW_MAX_CHARS;
  }

  private holds(sel: SourceSelection): boolean {
    return sel.start >= this.win.from && sel.end <= this.win.to;
  }

  // The window's lines, in its own offsets.
  private windowLines(): WindowLines {
    const { starts } = this.lineIndex();
    const { firstLine, lastLine, from } = this.win;
    const text = this.text;
    return {
      length: this.windowText.length,
      lineCount: lastLine - firstLine + 1,
      lineStart: (i) => starts[firstLine + i] - from,
      lineEnd: (i) => lineEnd(text, starts, firstLine + i) - from,
      lineOf: (offset) => lineOf(starts, offset + from) - firstLine,
    };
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
    const focus = focusOf(sel);
    const { starts, rows } = this.lineIndex();
    const line = lineOf(starts, focus);
    const edge = this.screenRows() * EDGE_SCREENS;
    const nearTop = this.win.firstLine > 0 && rows[line] - rows[this.win.firstLine] < edge;
    const nearBottom = this.win.to < this.text.length && rows[this.win.lastLine + 1] - rows[line + 1] < edge;
    if (!grown && !nearTop && !nearBottom) return;
    const upstream = this.focusUpstream();
    const anchor = { line, offset: starts[line], y: this.lineTop(line) - this.parts.scroller.scrollTop };
    this.show(this.windowFor(line, line, sel), sel, anchor, upstream);
  }

  // Shows a window: the text area's text, the copy, the room around it, the selection (where the caret sits at a
  // wrap kept on its row), and the anchor line kept where it was on screen.
  private show(win: TextWindow, sel: SourceSelection, anchor: Anchor | null, upstream = false): void {
    const { textarea, scroller } = this.parts;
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
    this.placeSelection(sel, upstream);
    if (anchor) {
      const line = lineOf(starts, Math.min(anchor.offset, this.text.length));
      scroller.scrollTop = Math.max(0, this.lineTop(line) - anchor.y);
    }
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
    let lo = 0;
    let hi = this.win.lastLine - this.win.firstLine;
    if (els.length === 0) {
      // One plain block: the lines' tops measured on it.
      if (box.getBoundingClientRect().height === 0) return lineAtRow(rows, rows[this.win.firstLine] + (y - boxTop) / h);
      const lines = this.windowLines();
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (boxTop + this.geometry.rowTop(lines, lines.lineStart(mid)) <= y) lo = mid;
        else hi = mid - 1;
      }
      return this.win.firstLine + lo;
    }
    const base = box.getBoundingClientRect().top - boxTop;
    hi = els.length - 1;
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
    // At the text's start and end the text area reaches over the room above and below (its text staying where it
    // is), so that a press there lands on the first or last row, as one in a text area's own padding does.
    textarea.style.top = up === 0 ? "calc(-1 * var(--source-editor-padding-block))" : "0";
    textarea.style.paddingTop = up === 0 ? "var(--source-editor-padding-block)" : "0";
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

  // The row height (the engine lays rows out at a whole number of pixels) and the view's height.
  private measured(): { row: number; view: number } {
    if (this.sizes === null) {
      const laid = this.parts.box.getBoundingClientRect().height > 0 ? this.geometry.pitch : NaN;
      const h = Number.isFinite(laid) ? laid : parseFloat(getComputedStyle(this.parts.textarea).lineHeight);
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

function ordered(anchor: number, target: number): [number, number, SelectionDirection] {
  return target < anchor ? [target, anchor, "backward"] : [anchor, target, "forward"];
}

interface Anchor {
  line: number;
  offset: number; // where the line starts in the whole text
  y: number; // its top below the view's top
}
