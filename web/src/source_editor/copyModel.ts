// The drawn copy as a list of line models, kept between changes so that only the lines a change touched are
// tokenised again. `update` answers the splice that turns the previous list into the new one.
import { SOURCE_HIGHLIGHT_MAX_LINES, SOURCE_TOKEN_MAX_CHARS } from "./constants";
import { codeLine, isFenceLine, normaliseQuery, plainLine, tokeniseLine, type Segment } from "./tokens";

export interface LineModel {
  text: string;
  fenceIn: boolean;
  fenceOut: boolean;
  segments: Segment[];
}

export type CopyMode = "lines" | "plain";

export interface CopySplice {
  mode: CopyMode;
  full: boolean; // every line (or the plain block) is new
  start: number;
  removed: number;
  inserted: LineModel[];
  lineCount: number;
  firstLine: number; // 0-based line of the whole text that the first drawn line is
  plainText: string; // the text, in plain mode
}

// What the drawn text is of the whole: its first line's number and fence state, and the whole text's modes.
export interface CopyContext {
  mode: CopyMode;
  tokens: boolean;
  fenceIn: boolean;
  firstLine: number;
}

export function wholeTextContext(text: string): CopyContext {
  const mode = countLinesUpTo(text, SOURCE_HIGHLIGHT_MAX_LINES) > SOURCE_HIGHLIGHT_MAX_LINES ? "plain" : "lines";
  return { mode, tokens: text.length <= SOURCE_TOKEN_MAX_CHARS, fenceIn: false, firstLine: 0 };
}

export function copyMode(lineTotal: number): CopyMode {
  return lineTotal > SOURCE_HIGHLIGHT_MAX_LINES ? "plain" : "lines";
}

function countLinesUpTo(text: string, limit: number): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1 && n <= limit; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

export class CopyModel {
  lines: LineModel[] = [];
  mode: CopyMode = "lines";
  private query = "";
  private tokens = true;
  private fenceIn = false;
  private firstLine = 0;

  private model(text: string, fenceIn: boolean): LineModel {
    if (!this.tokens) return { text, fenceIn, fenceOut: false, segments: plainLine(text, this.query) };
    if (isFenceLine(text)) return { text, fenceIn, fenceOut: !fenceIn, segments: codeLine(text, this.query) };
    if (fenceIn) return { text, fenceIn, fenceOut: true, segments: codeLine(text, this.query) };
    return { text, fenceIn, fenceOut: false, segments: tokeniseLine(text, this.query) };
  }

  update(text: string, searchQuery: string, context: CopyContext = wholeTextContext(text)): CopySplice {
    const oldLen = this.lines.length;
    const { firstLine } = context;
    if (context.mode === "plain") {
      this.lines = [];
      this.mode = "plain";
      return { mode: "plain", full: true, start: 0, removed: oldLen, inserted: [], lineCount: 0, firstLine, plainText: text };
    }
    const query = normaliseQuery(searchQuery);
    const tokens = context.tokens;
    const texts = text.split("\n");
    const full =
      this.mode !== "lines" ||
      query !== this.query ||
      tokens !== this.tokens ||
      context.fenceIn !== this.fenceIn ||
      firstLine !== this.firstLine;
    this.mode = "lines";
    this.query = query;
    this.tokens = tokens;
    this.fenceIn = context.fenceIn;
    this.firstLine = firstLine;
    const old = this.lines;
    const newLen = texts.length;
    let start = 0;
    let suffix = 0;
    if (!full) {
      const limit = Math.min(oldLen, newLen);
      while (start < limit && old[start].text === texts[start]) start++;
      while (suffix < limit - start && old[oldLen - 1 - suffix].text === texts[newLen - 1 - suffix]) suffix++;
    }
    const inserted: LineModel[] = [];
    let fence = start > 0 ? old[start - 1].fenceOut : context.fenceIn;
    let end = newLen - suffix; // new lines [start, end) are drawn again
    for (let i = start; i < end; i++) {
      const m = this.model(texts[i], fence);
      inserted.push(m);
      fence = m.fenceOut;
    }
    // A fence opened or closed by the change flips the kept lines below it, up to where the states agree again.
    let oldEnd = oldLen - suffix;
    while (end < newLen && oldEnd < oldLen && old[oldEnd].fenceIn !== fence) {
      const m = this.model(texts[end], fence);
      inserted.push(m);
      fence = m.fenceOut;
      end++;
      oldEnd++;
    }
    const removed = full ? oldLen : oldEnd - start;
    if (full) start = 0;
    this.lines = full ? inserted : [...old.slice(0, start), ...inserted, ...old.slice(oldEnd)];
    return { mode: "lines", full, start, removed, inserted, lineCount: newLen, firstLine, plainText: "" };
  }
}
