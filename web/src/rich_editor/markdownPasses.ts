// String passes around the framework's parser and serializer. The pre-pass protects what the parser's own passes
// would drop; the post-pass turns the serializer's output into the forms the program writes.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { prepareImageTargets } from "../EditorScreen/images/imageTargets";
import { inlineMathToPlaceholders, matchDisplayMath, placeholderHtml, placeholdersToMarkdown, type DisplayMatch } from "./constructs/mathScan";

const FENCE_TOGGLE = /^ {0,3}(?:```|~~~)/;
const FENCE_LINES = new RegExp(FENCE_TOGGLE.source, "gm");
const INDENTED = /^(?:\t| {4})/;
const BR_TAG = /<br\s*\/?>/gi;
const PRESERVED_BR = /<br data-tolv-preserve="true"\s*\/?>/gi;

function lineEnd(text: string): "\r\n" | "\n" {
  return text.includes("\r\n") ? "\r\n" : "\n";
}

// Applies `fn` to the parts of a line outside code spans.
function outsideCodeSpans(line: string, fn: (part: string, offset: number) => string): string {
  let out = "";
  let i = 0;
  let plainStart = 0;
  while (i < line.length) {
    if (line[i] !== "`") {
      i++;
      continue;
    }
    let runEnd = i;
    while (line[runEnd] === "`") runEnd++;
    const run = runEnd - i;
    let j = runEnd;
    let close = -1;
    while (j < line.length) {
      if (line[j] !== "`") {
        j++;
        continue;
      }
      let k = j;
      while (line[k] === "`") k++;
      if (k - j === run) {
        close = k;
        break;
      }
      j = k;
    }
    if (close < 0) {
      i = runEnd;
      continue;
    }
    out += fn(line.slice(plainStart, i), plainStart) + line.slice(i, close);
    i = close;
    plainStart = close;
  }
  return out + fn(line.slice(plainStart), plainStart);
}

function escapedAt(text: string, at: number): boolean {
  let n = 0;
  for (let i = at - 1; i >= 0 && text[i] === "\\"; i--) n++;
  return n % 2 === 1;
}

// Runs `fn` on every line outside fences (and, with `skipIndented`, outside indented lines).
function mapPlainLines(text: string, skipIndented: boolean, fn: (line: string) => string): string {
  const lines = text.split("\n");
  let inFence = false;
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    if (FENCE_TOGGLE.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || (skipIndented && INDENTED.test(line))) continue;
    lines[n] = fn(line);
  }
  return lines.join("\n");
}

// The serializer's own mark of an empty paragraph inside a quote; it must read back as that empty paragraph.
const QUOTED_EMPTY_PARAGRAPH = /^\s*(?:>\s*)+<br \/>\s*$/;

// Formulas become placeholder spans, which the parser keeps as raw HTML for the math pass to read. `origin`, when
// given, gets the input line each output line starts at (a display formula's lines become one).
function mathToPlaceholders(markdown: string, origin?: number[]): string {
  if (!/[$\\]/.test(markdown)) return markdown;
  const out: string[] = [];
  walkMathLines(markdown.split("\n"), (lines, i, display) => {
    origin?.push(i);
    const line = lines[i];
    if (display === undefined) out.push(line);
    else if (display === null) out.push(inlineMathToPlaceholders(line));
    else {
      const lead = /^\s*/.exec(line)![0];
      const cr = lines[display.endLine].endsWith("\r") ? "\r" : "";
      // Inside a list item the formula's lines carry the item's indentation; it is not part of the TeX.
      const source = display.source
        .split("\n")
        .map((l) => (lead !== "" && l.startsWith(lead) ? l.slice(lead.length) : l).replace(/\r$/, ""))
        .join("\n");
      out.push(lead + placeholderHtml("display", display.delimiter, display.format, source) + cr);
    }
  });
  return out.join("\n");
}

// The math pass's walk: each line it keeps as it is (`display` undefined: a fence's, code's), each it reads for
// formulas inside it (null), and each display formula from its first line on. Gives whether it ends in a fence.
function walkMathLines(
  lines: readonly string[],
  visit: (lines: readonly string[], i: number, display: DisplayMatch | null | undefined) => void,
): boolean {
  let inFence = false;
  const missing = new Set<string>();
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (FENCE_TOGGLE.test(line)) inFence = !inFence;
    if (FENCE_TOGGLE.test(line) || inFence || INDENTED.test(line)) {
      visit(lines, i, undefined);
      continue;
    }
    const display = /[$\\]/.test(line) ? matchDisplayMath(lines, i, missing) : null;
    visit(lines, i, display);
    if (display) i = display.endLine;
  }
  return inFence;
}

// Whether the pre-pass's passes stand in a fence after `text` (whole lines): text cut at that place and passed
// as two parts is passed as the whole only when none does.
export function prePassInFence(text: string): boolean {
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return fenceLineCount(text) % 2 !== 0 || walkMathLines(lines, () => {});
}

// How many lines of `text` open or close a fence as the pre-pass counts them.
export function fenceLineCount(text: string): number {
  return text.match(FENCE_LINES)?.length ?? 0;
}

export function prePass(input: string): string {
  return prePassWithLines(input).text;
}

// The pre-pass, with the input line each output line starts at (null when every line maps onto itself).
export function prePassWithLines(input: string): { text: string; origin: number[] | null } {
  const origin: number[] = [];
  const images = imageTargets(input);
  const markdown = mathToPlaceholders(images, origin);
  const text = brToPreserved(markdown);
  return { text, origin: markdown === images ? null : origin };
}

// Local image paths with blanks become one target here, on the way in, so that the source a save keeps is the
// file's own (each line stays one line; code keeps its text).
function imageTargets(markdown: string): string {
  if (!markdown.includes("![")) return markdown;
  return mapPlainLines(markdown, true, (line) => (line.includes("![") ? outsideCodeSpans(line, (part) => prepareImageTargets(part)) : line));
}

function brToPreserved(markdown: string): string {
  if (!/<br/i.test(markdown)) return markdown;
  return mapPlainLines(markdown, true, (line) =>
    QUOTED_EMPTY_PARAGRAPH.test(line) ? line : outsideCodeSpans(line, (part) =>
      part.replace(BR_TAG, (tag, at: number) =>
        escapedAt(part, at) || /data-tolv-preserve/i.test(tag) ? tag : '<br data-tolv-preserve="true">',
      ),
    ),
  );
}

const LIST_BR_LINE = /^((?:\s*>)*\s*(?:[-+*]|\d+[.)])(?:\s+\[[ xX]\])?)\s+<br\s*\/?>\s*$/i;
const QUOTED_BLANK = /^[ \t>]*$/;
const ONLY_BR = /^<br\s*\/?>$/i;
const LIST_ITEM_LINE = /^ {0,12}(?:[-+*]|\d+[.)])(?:\s+\[[ xX]\])?(?:\s+\S|\s*$)/;
const CALLOUT_ESCAPE = /^(\s*>\s*)\\(\[![A-Za-z][A-Za-z0-9_-]*\])/;

// A line inside the item whose marker line is `marker`: under the same quote markers, indented to its content.
function continuesItem(marker: string, line: string): boolean {
  const lead = line.slice(0, marker.length + 1);
  return line.length > lead.length && /^[ >]*$/.test(lead) && lead.replace(/[^>]/g, " ") === (marker + " ").replace(/[^>]/g, " ");
}

function cleanBreaks(lines: string[]): string[] {
  const out: string[] = [];
  let inFence = false;
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    if (FENCE_TOGGLE.test(line)) {
      inFence = !inFence;
      out.push(line);
      continue;
    }
    if (inFence) {
      out.push(line);
      continue;
    }
    const marker = LIST_BR_LINE.exec(line);
    if (marker) {
      out.push(marker[1]);
      // The item's first block follows its bare marker with no blank line: after one, the item would end empty.
      let next = n + 1;
      while (next < lines.length && QUOTED_BLANK.test(lines[next]) && lines[next].replace(/[^>]/g, "") === marker[1].replace(/[^>]/g, "")) next++;
      if (next > n + 1 && next < lines.length && continuesItem(marker[1], lines[next])) n = next - 1;
      continue;
    }
    if (ONLY_BR.test(line.trim())) {
      const prev = out.length > 0 ? out[out.length - 1] : null;
      if (prev !== null && prev.trim() !== "") out.push("");
      else if (n + 1 < lines.length && lines[n + 1].trim() === "") n++;
      continue;
    }
    out.push(line);
  }
  return out;
}

function tightenLists(lines: string[]): string[] {
  const fenced: boolean[] = [];
  let inFence = false;
  for (const line of lines) {
    if (FENCE_TOGGLE.test(line)) {
      fenced.push(true);
      inFence = !inFence;
    } else fenced.push(inFence);
  }
  const isItem = (i: number) => i >= 0 && i < lines.length && !fenced[i] && LIST_ITEM_LINE.test(lines[i]);
  const out: string[] = [];
  for (let n = 0; n < lines.length; n++) {
    if (!fenced[n] && lines[n].trim() === "") {
      let before = n - 1;
      while (before >= 0 && lines[before].trim() === "") before--;
      let after = n + 1;
      while (after < lines.length && lines[after].trim() === "") after++;
      if (isItem(before) && isItem(after)) continue;
    }
    out.push(lines[n]);
  }
  return out;
}

export function postPass(markdown: string, tighten = true): string {
  const eol = lineEnd(markdown);
  let text = markdown.replace(/\u0000/g, "");
  if (eol === "\r\n") text = text.replace(/\r\n/g, "\n");
  let lines = text.split("\n");
  if (/<br/i.test(text)) lines = cleanBreaks(lines);
  if (tighten) lines = tightenLists(lines);
  text = lines.join("\n");
  if (text.includes("\\[!")) text = mapPlainLines(text, false, (line) => line.replace(CALLOUT_ESCAPE, "$1$2"));
  if (/data-tolv-preserve/i.test(text)) {
    text = mapPlainLines(text, true, (line) => outsideCodeSpans(line, (part) => part.replace(PRESERVED_BR, "<br>")));
  }
  if (text.includes("data-tolv-math")) {
    text = mapPlainLines(text, true, (line) => {
      // A formula of several lines keeps the line's indentation or quote markers on each of them.
      const prefix = /^[ \t>]*/.exec(line)![0];
      return outsideCodeSpans(line, (part, at) => placeholdersToMarkdown(part, line.slice(0, at)).replace(/\n/g, "\n" + prefix));
    });
  }
  return eol === "\r\n" ? text.replace(/\n/g, "\r\n") : text;
}

// A list read as loose (blank lines between its items or inside one) is written loose; only tight ones lose the
// blank lines the writer puts around nested blocks of new items.
export function hasLooseList(doc: ProseNode): boolean {
  let loose = false;
  doc.descendants((node) => {
    if (loose) return false;
    const list = node.type.name === "bullet_list" || node.type.name === "ordered_list";
    // An item with a blank line between its blocks makes its list loose (the writer writes it so).
    if ((list || node.type.name === "list_item") && node.attrs.spread === true) loose = true;
    return !node.isTextblock;
  });
  return loose;
}
