// The token rules of the drawn copy: line rules first, inline rules for the rest, search marks inside each piece.

export type TokenName =
  | "heading-marker"
  | "heading-text"
  | "quote-marker"
  | "list-marker"
  | "code"
  | "link"
  | "emphasis";

export interface Part {
  text: string;
  mark: boolean;
}

// A run of the line in one token (or plain, token null), cut into marked and unmarked parts.
export interface Segment {
  token: TokenName | null;
  parts: Part[];
}

const FENCE = /^\s*(?:```|~~~)/;
// "s": the rest of a line may hold a CR (a CRLF document split at LF), which "." would not match.
const HEADING = /^(\s{0,3})(#{1,6})((?:\s.*)?)$/s;
const QUOTE = /^(\s*>+)(.*)$/s;
const LIST = /^(\s*)([-+*]|\d+\.)((?:\s+\[[ xX]\])?)(\s.*)$/s;
// Alternation order is the precedence at one position; the global scan gives the leftmost match first.
const INLINE = /`[^`]+`|\*\*[^*]+\*\*|__[^_]+__|\*[^*]+\*|_[^_]+_|\[[^\]]*\]\([^)]*\)/g;

export function isFenceLine(line: string): boolean {
  return FENCE.test(line);
}

// Occurrences of an already lower-cased, trimmed query, left to right without overlap.
export function markParts(text: string, query: string): Part[] {
  if (query === "" || text.length < query.length) return [{ text, mark: false }];
  const lower = text.toLowerCase();
  const parts: Part[] = [];
  let from = 0;
  for (let at = lower.indexOf(query); at !== -1; at = lower.indexOf(query, at + query.length)) {
    if (at > from) parts.push({ text: text.slice(from, at), mark: false });
    parts.push({ text: text.slice(at, at + query.length), mark: true });
    from = at + query.length;
  }
  if (from < text.length || parts.length === 0) parts.push({ text: text.slice(from), mark: false });
  return parts;
}

export function normaliseQuery(query: string): string {
  return query.trim().toLowerCase();
}

function push(out: Segment[], token: TokenName | null, text: string, query: string) {
  if (text !== "") out.push({ token, parts: markParts(text, query) });
}

function inline(out: Segment[], text: string, query: string) {
  if (text === "") {
    out.push({ token: null, parts: [{ text: " ", mark: false }] });
    return;
  }
  let from = 0;
  INLINE.lastIndex = 0;
  for (let m = INLINE.exec(text); m !== null; m = INLINE.exec(text)) {
    push(out, null, text.slice(from, m.index), query);
    const first = m[0][0];
    push(out, first === "`" ? "code" : first === "[" ? "link" : "emphasis", m[0], query);
    from = m.index + m[0].length;
  }
  push(out, null, text.slice(from), query);
}

// One line outside a fence (fence lines are drawn by `codeLine`).
export function tokeniseLine(line: string, query: string): Segment[] {
  const out: Segment[] = [];
  let m = HEADING.exec(line);
  if (m) {
    push(out, null, m[1], query);
    push(out, "heading-marker", m[2], query);
    push(out, "heading-text", m[3], query);
    return out;
  }
  m = QUOTE.exec(line);
  if (m) {
    push(out, "quote-marker", m[1], query);
    inline(out, m[2], query);
    return out;
  }
  m = LIST.exec(line);
  if (m) {
    push(out, null, m[1], query);
    push(out, "list-marker", m[2], query);
    push(out, "list-marker", m[3], query);
    inline(out, m[4], query);
    return out;
  }
  inline(out, line, query);
  return out;
}

export function codeLine(line: string, query: string): Segment[] {
  return [{ token: "code", parts: markParts(line === "" ? " " : line, query) }];
}

export function plainLine(line: string, query: string): Segment[] {
  return [{ token: null, parts: markParts(line === "" ? " " : line, query) }];
}
