// Which lines of a Markdown text are code, read the way a CommonMark parser reads them: fences and indented code
// inside quotes and list items too, so a scan for markup can skip what the parser will show as code. A plain walk
// over the lines with a small stack of open containers; it builds no syntax tree.

export type LineKind = "code" | "prose" | "blank";

export interface ReadLine {
  kind: LineKind;
  // Where the line's content starts, past its quote markers and list indentation.
  start: number;
}

interface Container {
  quote: boolean;
  // Items: the column their content starts at.
  indent: number;
}

interface OpenFence {
  char: string;
  run: number;
  depth: number;
}

const LIST_MARKER = /^(?:[-*+]|\d{1,9}[.)])(?=[ \t]|$)/;
const THEMATIC = /^(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;

export function createCodeLineReader(): { read(line: string): ReadLine } {
  const stack: Container[] = [];
  let fence: OpenFence | null = null;
  let paragraph = false;

  // Column after `cols` columns of white space from `at`, and the index reached.
  const skipSpace = (line: string, at: number, col: number, most: number): { at: number; col: number } => {
    while (at < line.length && (line[at] === " " || line[at] === "\t")) {
      const next = line[at] === "\t" ? col + 4 - (col % 4) : col + 1;
      if (next - col > most) break;
      most -= next - col;
      col = next;
      at++;
    }
    return { at, col };
  };
  const spaceCols = (line: string, at: number, col: number): number => skipSpace(line, at, col, Infinity).col - col;

  const read = (line: string): ReadLine => {
    let at = 0;
    let col = 0;
    let matched = 0;
    for (; matched < stack.length; matched++) {
      const c = stack[matched];
      if (c.quote) {
        const s = skipSpace(line, at, col, 3);
        if (line[s.at] !== ">") break;
        at = s.at + 1;
        col = s.col + 1;
        if (line[at] === " ") {
          at++;
          col++;
        }
      } else {
        if (line.slice(at).trim() === "") continue;
        if (spaceCols(line, at, col) < c.indent - col) break;
        const s = skipSpace(line, at, col, c.indent - col);
        at = s.at;
        col = s.col;
      }
    }
    const rest = line.slice(at);
    const restTrim = rest.trim();
    if (matched < stack.length) {
      // A paragraph's lazy continuation keeps its containers.
      const lazy = paragraph && fence === null && restTrim !== "" && !startsBlock(rest.trimStart());
      if (!lazy) {
        stack.length = matched;
        if (fence && fence.depth > matched) fence = null;
        paragraph = false;
      } else return { kind: "prose", start: at };
    }
    if (fence) {
      const s = skipSpace(line, at, col, 3);
      const m = /^(`{3,}|~{3,})[ \t]*$/.exec(line.slice(s.at));
      if (m && m[1][0] === fence.char && m[1].length >= fence.run) fence = null;
      return { kind: "code", start: at };
    }
    // New containers.
    for (;;) {
      const indent = spaceCols(line, at, col);
      if (indent >= 4) break;
      const s = skipSpace(line, at, col, 3);
      const text = line.slice(s.at);
      if (text[0] === ">") {
        stack.push({ quote: true, indent: 0 });
        at = s.at + 1;
        col = s.col + 1;
        if (line[at] === " ") {
          at++;
          col++;
        }
        paragraph = false;
        continue;
      }
      if (THEMATIC.test(text.trimEnd())) break;
      const m = LIST_MARKER.exec(text);
      if (!m) break;
      const afterMarker = s.at + m[0].length;
      const markerCol = s.col + m[0].length;
      const gap = spaceCols(line, afterMarker, markerCol);
      const empty = line.slice(afterMarker).trim() === "";
      // Five or more spaces after the marker: the content is indented code one column after it.
      const contentCol = empty || gap > 4 ? markerCol + 1 : markerCol + gap;
      const inner = skipSpace(line, afterMarker, markerCol, contentCol - markerCol);
      stack.push({ quote: false, indent: contentCol });
      at = inner.at;
      col = inner.col;
      paragraph = false;
      if (empty) break;
    }
    const content = line.slice(at);
    if (content.trim() === "") {
      paragraph = false;
      return { kind: "blank", start: at };
    }
    if (!paragraph && spaceCols(line, at, col) >= 4) {
      return { kind: "code", start: at };
    }
    const s = skipSpace(line, at, col, 3);
    const f = FENCE_OPEN.exec(line.slice(s.at));
    if (f && !(f[1][0] === "`" && f[2].includes("`"))) {
      fence = { char: f[1][0], run: f[1].length, depth: stack.length };
      paragraph = false;
      return { kind: "code", start: at };
    }
    const trimmed = line.slice(s.at);
    // One-line blocks hold no paragraph that a code span could run on from.
    paragraph = !(trimmed.startsWith("#") || THEMATIC.test(trimmed.trimEnd()));
    return { kind: "prose", start: at };
  };

  return { read };
}

// A line that starts a block of its own rather than going on with a paragraph.
export function startsBlock(text: string): boolean {
  return text.startsWith(">") || text.startsWith("#") || THEMATIC.test(text.trimEnd()) || LIST_MARKER.test(text) ||
    /^(?:`{3,}|~{3,})/.test(text);
}
