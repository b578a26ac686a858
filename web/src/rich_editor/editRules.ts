// Which Markdown the rich editor may take: it edits only what it can show faithfully and write back unchanged.
// Pure functions, no state; they also vet AI output before it enters a document.
import { createCodeLineReader, startsBlock } from "./codeLines";

export type RichEditEligibility =
  | { eligible: true }
  | { eligible: false; reason: "tooLarge" }
  | { eligible: false; reason: "malformedFence" | "rawHtml"; detail: MarkdownIssue };

export interface MarkdownIssue {
  line: number;
  snippet: string;
}

export interface SourceSnapshot {
  source: string;
  editorValidationError: "editorInvalidMarkdown" | null;
  dirty: boolean;
}

export interface FrontMatterSplit {
  frontMatter: string | null;
  body: string;
  bodyStartLine: number;
}

export const SIZE_LIMIT = 1_000_000;
const DATA_URL_WEIGHT = 128;
const SNIPPET_LIMIT = 120;
const FRONT_MATTER_MAX_LINE = 512;

const KEY_LINE = /^[A-Za-z_][A-Za-z0-9_.-]*:/;

export function splitFrontMatter(source: string): FrontMatterSplit {
  const whole = { frontMatter: null, body: source, bodyStartLine: 1 };
  if (!source.startsWith("---\n") && !source.startsWith("---\r\n")) return whole;
  let pos = source.indexOf("\n") + 1;
  let line = 2;
  let keys = 0;
  while (pos < source.length && line <= FRONT_MATTER_MAX_LINE) {
    const nl = source.indexOf("\n", pos);
    const end = nl < 0 ? source.length : nl;
    const text = source.slice(pos, end).replace(/\r$/, "");
    const next = nl < 0 ? source.length : nl + 1;
    if (text === "---") {
      if (keys === 0) return whole;
      return { frontMatter: source.slice(0, next), body: source.slice(next), bodyStartLine: line + 1 };
    }
    if (text.trim() === "" || text.trim().startsWith("#")) {
      // blank or a comment
    } else if (/^[ \t]/.test(text)) {
      if (keys === 0) return whole;
    } else if (KEY_LINE.test(text)) {
      keys++;
    } else {
      return whole;
    }
    pos = next;
    line++;
  }
  return whole;
}

export function joinFrontMatter(frontMatter: string | null, body: string): string {
  return (frontMatter ?? "") + body;
}

const DATA_PREFIXES = ["png", "jpeg", "jpg", "gif", "webp"].map((t) => "data:image/" + t + ";base64,");
const PAYLOAD_END = /[)"'<>\s]/;

export function effectiveLength(text: string): number {
  if (text.length <= SIZE_LIMIT) return text.length;
  const lower = text.toLowerCase();
  let count = 0;
  let pos = 0;
  for (;;) {
    const at = lower.indexOf("data:image/", pos);
    if (at < 0) return count + (text.length - pos);
    count += at - pos;
    const prefix = DATA_PREFIXES.find((p) => lower.startsWith(p, at));
    if (!prefix) {
      count += 11;
      pos = at + 11;
      continue;
    }
    let end = at + prefix.length;
    while (end < text.length && !PAYLOAD_END.test(text[end])) end++;
    count += DATA_URL_WEIGHT;
    pos = end;
  }
}

export function snippetOf(text: string): string {
  const s = text.replace(/\s+/g, " ").trim();
  return s.length > SNIPPET_LIMIT ? s.slice(0, 117) + "..." : s;
}

interface Fence {
  char: string;
  run: number;
  line: number;
  text: string;
}

const FENCE_LINE = /^(?: {0,3}|\t)(`{3,}|~{3,})/;

function splitLines(text: string): string[] {
  return text.split("\n").map((l) => (l.endsWith("\r") ? l.slice(0, -1) : l));
}

function fenceOf(line: string): { char: string; run: number } | null {
  const m = FENCE_LINE.exec(line);
  return m ? { char: m[1][0], run: m[1].length } : null;
}

// Returns the new open fence (or null) after a fence line; closing ignores any info string on purpose.
function stepFence(open: Fence | null, f: { char: string; run: number }, line: number, text: string): Fence | null {
  if (!open) return { char: f.char, run: f.run, line, text: text.trim() };
  if (f.char === open.char && f.run >= open.run) return null;
  return open;
}

export function findUnclosedFence(text: string): MarkdownIssue | null {
  let open: Fence | null = null;
  splitLines(text).forEach((line, i) => {
    const f = fenceOf(line);
    if (f) open = stepFence(open, f, i + 1, line);
  });
  const o = open as Fence | null;
  return o ? { line: o.line, snippet: o.text } : null;
}

function oddBackslashesBefore(line: string, at: number): boolean {
  let n = 0;
  for (let i = at - 1; i >= 0 && line[i] === "\\"; i--) n++;
  return n % 2 === 1;
}

// End of a code span opened by the backtick run at `at`, or -1 when the run is not repeated on the line.
function codeSpanEnd(line: string, at: number): { runEnd: number; end: number } {
  let runEnd = at;
  while (line[runEnd] === "`") runEnd++;
  const run = runEnd - at;
  let i = runEnd;
  while (i < line.length) {
    if (line[i] !== "`") {
      i++;
      continue;
    }
    let j = i;
    while (line[j] === "`") j++;
    if (j - i === run) return { runEnd, end: j };
    i = j;
  }
  return { runEnd, end: -1 };
}

const INLINE_TAGS = new Set(["kbd", "mark", "sup", "sub", "u"]);

// Length of an allowed tag at `at`, or 0.
function allowedTagLength(line: string, at: number): number {
  const close = line.indexOf(">", at);
  if (close < 0) return 0;
  const inside = line.slice(at + 1, close).trim();
  if (inside === "" || inside[0] === "!" || inside[0] === "?") return 0;
  const len = close - at + 1;
  let m = /^\/\s*([A-Za-z]+)\s*$/.exec(inside);
  if (m) {
    const name = m[1].toLowerCase();
    return INLINE_TAGS.has(name) || name === "span" ? len : 0;
  }
  if (/^br\s*\/?$/i.test(inside)) return len;
  if (/^[A-Za-z]+$/.test(inside) && INLINE_TAGS.has(inside.toLowerCase())) return len;
  m = /^span\s+dir\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`/]+))$/i.exec(inside);
  if (m) {
    const value = (m[1] ?? m[2] ?? m[3]).trim().toLowerCase();
    return value === "ltr" || value === "rtl" || value === "auto" ? len : 0;
  }
  return 0;
}

const DISALLOWED_START = /<![A-Za-z]|<\?|<\/?[A-Za-z][A-Za-z0-9-]*(?:[\s>/]|$)/y;

// Tags that start an HTML block at a line's start whatever follows their name.
const BLOCK_TAGS = new Set(("address article aside base basefont blockquote body caption center col colgroup dd details " +
  "dialog dir div dl dt fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hr html " +
  "iframe legend li link main menu menuitem nav noframes ol optgroup option p param pre script search section style " +
  "summary table tbody td textarea tfoot th thead title tr track ul").split(" "));
const ATTRIBUTE = /[ \t]+[A-Za-z_:][A-Za-z0-9_.:-]*(?:[ \t]*=[ \t]*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?/y;

function disallowedAt(line: string, at: number): boolean {
  DISALLOWED_START.lastIndex = at;
  if (!DISALLOWED_START.test(line)) return false;
  const m = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)/.exec(line.slice(at));
  if (!m) return true;
  if (BLOCK_TAGS.has(m[2].toLowerCase()) && /^ {0,3}$/.test(line.slice(0, at))) return true;
  // Otherwise only a whole tag is markup, as the parser reads it: `<name (at) host>` is text. A tag left open at
  // the line's end may go on on the next line, and counts.
  let i = at + m[0].length;
  if (m[1] === "") {
    for (;;) {
      ATTRIBUTE.lastIndex = i;
      const a = ATTRIBUTE.exec(line);
      if (!a) break;
      i += a[0].length;
    }
  }
  const rest = line.slice(i);
  if (/^[ \t]*$/.test(rest) || /^[ \t]*["']/.test(rest)) return true;
  return m[1] === "" ? /^[ \t]*\/?>/.test(rest) : /^[ \t]*>/.test(rest);
}

export function findDisallowedHtml(text: string): MarkdownIssue | null {
  let comment: MarkdownIssue | null = null;
  const lines = splitLines(text);
  const reader = createCodeLineReader();
  // A code span whose closing run is on a later line of its paragraph: the line and column it ends at.
  let span: { line: number; end: number } | null = null;
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    let i = 0;
    if (span && span.line === n) {
      reader.read(line);
      i = span.end;
      span = null;
    } else if (!comment) {
      const read = reader.read(line);
      if (read.kind !== "prose") continue;
      i = read.start;
    }
    while (i < line.length) {
      if (comment) {
        const end = line.indexOf("-->", i);
        if (end < 0) break;
        comment = null;
        i = end + 3;
        continue;
      }
      const c = line[i];
      if (c === "`") {
        const close = codeSpanEnd(line, i);
        if (close.end >= 0) {
          i = close.end;
          continue;
        }
        const later = codeSpanOnLaterLine(lines, n, close.runEnd - i);
        if (later) {
          span = later;
          break;
        }
        i = close.runEnd;
        continue;
      }
      if (c !== "<" || oddBackslashesBefore(line, i)) {
        i++;
        continue;
      }
      const allowed = allowedTagLength(line, i);
      if (allowed > 0) {
        i += allowed;
        continue;
      }
      if (line.startsWith("<!--", i)) {
        const end = line.indexOf("-->", i + 4);
        if (end < 0) {
          comment = { line: n + 1, snippet: line.trim() };
          break;
        }
        i = end + 3;
        continue;
      }
      if (disallowedAt(line, i)) return { line: n + 1, snippet: line.trim() };
      i++;
    }
    // The lines a code span runs over are read as its paragraph's, for the containers they close or keep.
    for (let k = n + 1; span && k < span.line; k++) reader.read(lines[k]);
    if (span) n = span.line - 1;
  }
  return comment;
}

// A backtick run of `run` left open on line `n` closes on a later line of the same paragraph: where it ends.
function codeSpanOnLaterLine(lines: string[], n: number, run: number): { line: number; end: number } | null {
  for (let k = n + 1; k < lines.length; k++) {
    const content = lines[k].replace(/^[ \t>]*/, "");
    if (content.trim() === "" || startsBlock(content)) return null;
    for (let i = 0; i < lines[k].length; ) {
      if (lines[k][i] !== "`") {
        i++;
        continue;
      }
      let j = i;
      while (lines[k][j] === "`") j++;
      if (j - i === run) return { line: k, end: j };
      i = j;
    }
  }
  return null;
}

export function findHtmlComment(text: string): MarkdownIssue | null {
  let fence: Fence | null = null;
  const lines = splitLines(text);
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    const f = fenceOf(line);
    if (f) {
      fence = stepFence(fence, f, n + 1, line);
      continue;
    }
    if (fence) continue;
    let i = 0;
    while (i < line.length) {
      if (line[i] === "`") {
        const span = codeSpanEnd(line, i);
        i = span.end >= 0 ? span.end : span.runEnd;
        continue;
      }
      if (line.startsWith("<!--", i) && !oddBackslashesBefore(line, i)) return { line: n + 1, snippet: line.trim() };
      i++;
    }
  }
  return null;
}

// Building the editor slows down faster than linearly with the number of blocks (10,000 list items take about
// 2 s, 50,000 over a minute) and recurses once per nesting level (10,000 nested quotes overflow the stack), so
// such documents are refused as too large before any parse.
export const BLOCK_LIMIT = 10_000;
export const NESTING_LIMIT = 100;

const LIST_MARKER = /^(?:[-*+]|[0-9]{1,9}[.)])(?=[ \t]|$)/;

// Nesting of a line's container prefix: each quote or list marker is a level, and indentation other than the
// space after a marker counts a level per two columns (nested lists by indentation).
function prefixDepth(line: string): { depth: number; list: boolean } {
  let depth = 0;
  let list = false;
  let extra = 0;
  let i = 0;
  let afterMarker = false;
  for (;;) {
    let cols = 0;
    while (line[i] === " " || line[i] === "\t") {
      cols += line[i] === "\t" ? 4 : 1;
      i++;
    }
    if (i >= line.length) return { depth, list };
    extra += afterMarker ? Math.max(0, cols - 1) : cols;
    if (line[i] === ">") {
      i++;
    } else {
      const m = LIST_MARKER.exec(line.slice(i, i + 11));
      if (!m) return { depth: depth === 0 ? 0 : depth + Math.floor(extra / 2), list };
      i += m[0].length;
      list = true;
    }
    depth++;
    afterMarker = true;
  }
}

// A linear scan over the lines outside fenced code: too many blocks or too deep a nesting of quotes and lists.
export function exceedsStructureLimits(text: string): boolean {
  let fence: Fence | null = null;
  let blocks = 0;
  let prevBlank = true;
  const lines = splitLines(text);
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    const f = fenceOf(line);
    if (f) {
      if (!fence) blocks++;
      fence = stepFence(fence, f, n + 1, line);
      prevBlank = false;
      continue;
    }
    if (fence) continue;
    if (line.trim() === "") {
      prevBlank = true;
      continue;
    }
    const prefix = prefixDepth(line);
    if (prefix.depth > NESTING_LIMIT) return true;
    const first = line.trimStart()[0];
    // A quote's further lines continue its paragraph; a list marker always starts an item.
    if (prevBlank || prefix.list || first === "#" || first === "|") blocks++;
    if (blocks > BLOCK_LIMIT) return true;
    prevBlank = false;
  }
  return false;
}

export function checkRichEditEligibility(body: string, lineOffset = 0): RichEditEligibility {
  if (effectiveLength(body) > SIZE_LIMIT) return { eligible: false, reason: "tooLarge" };
  if (exceedsStructureLimits(body)) return { eligible: false, reason: "tooLarge" };
  return checkRichEditSyntax(body, lineOffset);
}

// The syntax the rich editor cannot hold, whatever the document's size.
function checkRichEditSyntax(body: string, lineOffset = 0): RichEditEligibility {
  const detail = (issue: MarkdownIssue): MarkdownIssue => ({
    line: issue.line + lineOffset,
    snippet: snippetOf(issue.snippet),
  });
  const fence = findUnclosedFence(body);
  if (fence) return { eligible: false, reason: "malformedFence", detail: detail(fence) };
  const html = findDisallowedHtml(body);
  if (html) return { eligible: false, reason: "rawHtml", detail: detail(html) };
  return { eligible: true };
}

export function validateRichEditorMarkdown(currentSource: string, editorMarkdown: string, dirty = true): SourceSnapshot {
  const split = splitFrontMatter(currentSource);
  const current = checkRichEditEligibility(split.body);
  if (!current.eligible && current.reason === "malformedFence") {
    return { source: currentSource, editorValidationError: "editorInvalidMarkdown", dirty };
  }
  // The editor's Markdown is final: blocks it kept are their source bytes, which no pass may touch.
  const body = editorMarkdown;
  const source = joinFrontMatter(split.frontMatter, body);
  // The size limits decide only where a document opens: what the editor holds is saved however far it grew.
  const ok = checkRichEditSyntax(body).eligible;
  return { source, editorValidationError: ok ? null : "editorInvalidMarkdown", dirty };
}

const CONTROL = /[\u0000-\u001f\u007f]/;

export function isSafeLink(target: string): boolean {
  const t = target.trim();
  if (t === "" || CONTROL.test(t)) return false;
  if (t.startsWith("#")) return true;
  if (/^(?:https?|mailto):/i.test(t)) {
    try {
      const url = new URL(t);
      if (url.protocol === "http:" || url.protocol === "https:" || url.protocol === "mailto:") return true;
    } catch {
      // not absolute after all; judged below
    }
  }
  if (t.startsWith("//") || t.includes("\\") || /^[A-Za-z][A-Za-z0-9+.-]*:/.test(t)) return false;
  const path = t.split("#")[0].split("?")[0];
  if (!/\.(?:md|markdown|mdown|mkd)$/i.test(path)) return false;
  const trimmed = path.trim();
  if (trimmed === "" || trimmed.startsWith("/") || trimmed.startsWith("~")) return false;
  let decoded: string;
  try {
    decoded = decodeURIComponent(trimmed);
  } catch {
    return false;
  }
  return !decoded.split("/").includes("..");
}
