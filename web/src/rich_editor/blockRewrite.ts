// Writing a changed block over the source it was read from, as little as its change needs: text typed, deleted or
// replaced inside a text block is written into the block's source bytes at the place it was read from; a node whose
// structure or marks changed is written by the serializer, but only that node (a table row, a list item, a
// paragraph of a quote or callout), under the markers of the containers around it. Whatever else the block held
// keeps its bytes.
import type { Mark, Node as ProseNode } from "@milkdown/kit/prose/model";
import type { SourceSpan } from "./sourceParse";
import { buildTextMap } from "./textMap";

export interface RewriteContext {
  source: string;
  eol: string;
  spans: WeakMap<ProseNode, SourceSpan>;
  // The serializer's Markdown of one block standing alone (no final line end), or null.
  writeBlock(node: ProseNode): string | null;
  // Typed text written with the escapes it needs (false: as typed).
  escapeTyped: boolean;
  // Text edits written into the source; false: every changed text block is written by the serializer.
  textEdits: boolean;
  // A text block cut short is written as its source up to the cut, and no other text edit is tried.
  cuts?: boolean;
}

const LIST_MARK = /^( {0,3})([-+*]|\d{1,9}[.)])( +|(?=\r?\n|$))/;

export function rewriteOver(ctx: RewriteContext, old: ProseNode, now: ProseNode): string | null {
  const span = ctx.spans.get(old);
  if (!span) return null;
  const src = ctx.source.slice(span.from, span.to);
  if (old === now || old.eq(now)) return src;
  if (old.type !== now.type || !sameAttrs(old, now)) return null;
  if (now.isTextblock) {
    if (!ctx.textEdits) return null;
    if (ctx.cuts) return headEdit(ctx, old, now, span);
    return textEdit(ctx, old, now, span) ?? markEdit(ctx, old, now, span);
  }
  if (now.isLeaf) return null;
  return containerOver(ctx, old, now, span);
}

function sameAttrs(a: ProseNode, b: ProseNode): boolean {
  const ka = Object.keys(a.attrs);
  return ka.length === Object.keys(b.attrs).length && ka.every((k) => a.attrs[k] === b.attrs[k]);
}

function containerOver(ctx: RewriteContext, old: ProseNode, now: ProseNode, span: SourceSpan): string | null {
  const { source, spans } = ctx;
  const oldKids: ProseNode[] = [];
  old.forEach((c) => oldKids.push(c));
  const index = new Map<ProseNode, number>();
  oldKids.forEach((c, k) => index.set(c, k));
  const claimed = new Set<number>();
  now.forEach((c) => {
    const k = index.get(c);
    if (k !== undefined) claimed.add(k);
  });
  // Each child of `now` paired with the old child it stands for (the same node, or one edited in its place).
  const pairs: { now: ProseNode; old: number }[] = [];
  let next = 0;
  now.forEach((c) => {
    let k = index.get(c) ?? -1;
    if (k < next) k = -1;
    if (k < 0 && next < oldKids.length && !claimed.has(next) && oldKids[next].type === c.type) k = next;
    pairs.push({ now: c, old: k });
    if (k >= 0) next = k + 1;
  });
  const spanned = oldKids.map((c) => spans.get(c) ?? null);
  const firstSpan = spanned.find((s) => s !== null);
  const lastSpan = [...spanned].reverse().find((s) => s !== null);
  if (!firstSpan || !lastSpan) return null;
  let out = source.slice(span.from, firstSpan.from);
  const gapBefore = (k: number): string | null => {
    for (let j = k - 1; j >= 0; j--) if (spanned[j]) return source.slice(spanned[j]!.to, spanned[k]!.from);
    return null;
  };
  const gapAfter = (k: number): string | null => {
    for (let j = k + 1; j < oldKids.length; j++) if (spanned[j]) return source.slice(spanned[k]!.to, spanned[j]!.from);
    return null;
  };
  // The old child written last, or the first one while none is.
  let last = spanned.findIndex((x) => x !== null);
  let wrote = false;
  for (const pair of pairs) {
    const k = pair.old;
    let text: string | null;
    let sep: string | null;
    if (k >= 0 && !spanned[k]) {
      // A node the editor made up while loading (a table's missing cell or row): not in the source, not written.
      if (pair.now !== oldKids[k]) return null;
      continue;
    }
    if (k >= 0) {
      text = rewriteOver(ctx, oldKids[k], pair.now) ?? writeAnew(ctx, now, pair.now, oldKids[k], spanned[k]!);
      // Old children between the last one written and this one were removed, with the gaps before them.
      sep = gapBefore(k) ?? gapAfter(k);
      last = k;
    } else {
      // A new child: after the one before it, apart from it as that one was from its next sibling.
      text = writeAnew(ctx, now, pair.now, oldKids[last], spanned[last]!);
      sep = gapAfter(last) ?? gapBefore(last);
    }
    if (text === null || (wrote && sep === null)) return null;
    out += wrote ? sep + text : text;
    wrote = true;
  }
  if (!wrote) return null;
  return out + source.slice(lastSpan.to, span.to);
}

// A child written by the serializer, put where `old` (at `at`) stood: its marker if it is a list item, the quote
// markers and indentation of that place on every line after the first.
function writeAnew(ctx: RewriteContext, parent: ProseNode, node: ProseNode, old: ProseNode, at: SourceSpan): string | null {
  if (parent.type.name === "table_cell" || parent.type.name === "table_header") return node.type.name === "paragraph" ? cellText(ctx, node) : null;
  if (node.type.name === "table_row" || node.type.name === "table_header_row") return rowText(ctx, node);
  if (/^table/.test(node.type.name) || /^table/.test(parent.type.name)) return null;
  let text: string | null;
  if (node.type.name === "list_item") {
    text = ctx.writeBlock(parent.type.create(parent.attrs, [node]));
    if (text === null) return null;
    const mark = LIST_MARK.exec(ctx.source.slice(at.from, at.to));
    const written = LIST_MARK.exec(text);
    if (!mark || !written) return null;
    const wanted = mark[1] + mark[2] + (mark[3].length >= 1 && mark[3].length <= 4 ? mark[3] : " ");
    const width = written[0].length;
    const lines = text.split("\n");
    lines[0] = wanted.trimStart() + lines[0].slice(width);
    for (let i = 1; i < lines.length; i++) {
      if (lines[i].startsWith(" ".repeat(width))) lines[i] = " ".repeat(wanted.trimStart().length) + lines[i].slice(width);
    }
    text = lines.join("\n");
    // An ordered item keeps the number it was read with only when the editor holds that number too.
    if (old.attrs.label !== node.attrs.label && /\d/.test(mark[2])) return null;
  } else text = ctx.writeBlock(node);
  if (text === null) return null;
  const prefix = linePrefix(ctx.source, at.from);
  const lines = text.split("\n");
  for (let i = 1; i < lines.length; i++) lines[i] = lines[i] === "" ? prefix.trimEnd() : prefix + lines[i];
  return lines.join(ctx.eol);
}

// A cell's text on one line, its pipes escaped.
function cellText(ctx: RewriteContext, paragraph: ProseNode): string | null {
  const text = paragraph.content.size === 0 ? "" : ctx.writeBlock(paragraph);
  if (text === null || text.includes("\n")) return null;
  return text.replace(/(^|[^\\])\|/g, "$1\\|").replace(/(^|[^\\])\|/g, "$1\\|");
}

// A table row written anew, each cell as written alone (no padding to the other rows' widths).
function rowText(ctx: RewriteContext, row: ProseNode): string | null {
  const cells: string[] = [];
  let failed = false;
  row.forEach((cell) => {
    const text = cell.childCount === 1 ? cellText(ctx, cell.child(0)) : null;
    if (text === null) failed = true;
    else cells.push(text);
  });
  return failed || cells.length === 0 ? null : "| " + cells.join(" | ") + " |";
}

const sameMarks = (a: readonly Mark[], b: readonly Mark[]) => a.length === b.length && a.every((m, i) => m.eq(b[i]));

function marksAt(node: ProseNode, pos: number): { marks: readonly Mark[]; text: boolean } {
  const child = node.childAfter(pos).node!;
  return { marks: child.marks, text: child.isText };
}

// Text typed, deleted or replaced within a text block, written at its place in the block's source.
function textEdit(ctx: RewriteContext, old: ProseNode, now: ProseNode, span: SourceSpan): string | null {
  const { source } = ctx;
  const start = old.content.findDiffStart(now.content);
  if (start === null) return source.slice(span.from, span.to);
  const diffEnd = old.content.findDiffEnd(now.content)!;
  let a = diffEnd.a;
  let b = diffEnd.b;
  if (a < start) {
    b += start - a;
    a = start;
  }
  if (b < start) {
    a += start - b;
    b = start;
  }
  // Only text on both sides of the change, the typed text under one set of marks; a line break typed (Enter in a
  // paragraph) is written as a line end.
  let onlyText = true;
  const typedMarks: (readonly Mark[])[] = [];
  old.nodesBetween(start, a, (n) => {
    if (!n.isText) onlyText = false;
  });
  now.nodesBetween(start, b, (n) => {
    if (n.isText) typedMarks.push(n.marks);
    else if (n.type.name !== "hardbreak" || !n.attrs.isInline) onlyText = false;
  });
  if (!onlyText || typedMarks.some((m) => !sameMarks(m, typedMarks[0]))) return null;
  const map = buildTextMap(old, source, span.from, span.to);
  if (!map || map.start.length !== old.content.size) return null;
  const typed = now.textBetween(start, b, undefined, "\n");
  // Line breaks alone go beside text of any marks.
  const breaksOnly = typed !== "" && typedMarks.length === 0;
  const marks = typedMarks[0] ?? [];
  const fits = (side: { marks: readonly Mark[]; text: boolean } | null) =>
    side !== null && side.text && (breaksOnly || sameMarks(side.marks, marks));
  let from: number;
  let to: number;
  if (a > start) {
    if (typed !== "" && !fits(marksAt(old, start))) return null;
    from = map.start[start];
    to = map.end[a - 1];
  } else {
    const size = old.content.size;
    const before = start > 0 ? marksAt(old, start - 1) : null;
    const after = start < size ? marksAt(old, start) : null;
    if (fits(before)) from = map.end[start - 1];
    else if (fits(after)) from = map.start[start];
    else if (marks.length === 0 && start === size) from = trimmedEnd(source, span);
    else if (marks.length === 0 && start === 0) from = span.from;
    else return null;
    to = from;
  }
  const code = marks.some((m) => m.type.name === "inlineCode");
  const atLineStart = from === 0 || /\n[ \t>]*$/.test(source.slice(Math.max(0, from - 40), from)) || from === span.from;
  const escape = (part: string, lineStart: boolean, next: string) =>
    ctx.escapeTyped && !code ? escapeTyped(part, lineStart, next) : part;
  const prefix = linePrefix(source, span.from);
  const parts = typed.split("\n");
  const written = parts
    .map((part, i) => escape(part, i === 0 ? atLineStart : true, i === parts.length - 1 ? (source[to] ?? "") : ""))
    .join(ctx.eol + prefix);
  let head = source.slice(span.from, from);
  // Two spaces before a line end would make it a hard break.
  if (typed.startsWith("\n")) head = head.replace(/[ \t]{2,}$/, "");
  return head + written + source.slice(to, span.to);
}

// The delimiters of a mark written around text, or null for a mark that is not written by delimiters alone.
function delimiterOf(mark: Mark): string | null {
  const marker = mark.attrs.marker === "_" ? "_" : "*";
  if (mark.type.name === "strong") return marker + marker;
  if (mark.type.name === "emphasis") return marker;
  if (mark.type.name === "strike_through") return "~~";
  return null;
}

// A mark put on a run of text whose characters and other marks stay: its delimiters written around the run's
// source, at the mapped offsets.
function markEdit(ctx: RewriteContext, old: ProseNode, now: ProseNode, span: SourceSpan): string | null {
  if (old.content.size !== now.content.size || old.textContent !== now.textContent) return null;
  const size = old.content.size;
  const marksOf = (node: ProseNode): (readonly Mark[] | null)[] => {
    const out: (readonly Mark[] | null)[] = [];
    node.forEach((child) => {
      // A leaf stands for one position and must stay what it was.
      if (!child.isText) out.push(null);
      else for (let k = 0; k < child.text!.length; k++) out.push(child.marks);
    });
    return out;
  };
  const before = marksOf(old);
  const after = marksOf(now);
  if (before.length !== size || after.length !== size) return null;
  let from = -1;
  let to = -1;
  let added: Mark | null = null;
  for (let i = 0; i < size; i++) {
    const a = before[i];
    const b = after[i];
    if (a === null || b === null) {
      if (a !== b || !old.childAfter(i).node!.eq(now.childAfter(i).node!)) return null;
      continue;
    }
    if (sameMarks(a, b)) continue;
    // Exactly one mark more here, the same one all along one run.
    const extra = b.filter((m) => !m.isInSet(a));
    if (extra.length !== 1 || b.length !== a.length + 1 || (added && !extra[0].eq(added))) return null;
    if (to >= 0 && to !== i) return null;
    if (from < 0) from = i;
    added = extra[0];
    to = i + 1;
  }
  if (!added || from < 0) return null;
  const delimiter = delimiterOf(added);
  if (delimiter === null || before.slice(from, to).some((m) => m!.some((x) => x.type.name === "inlineCode"))) return null;
  const map = buildTextMap(old, ctx.source, span.from, span.to);
  if (!map || map.start.length !== size) return null;
  const open = map.start[from];
  const close = map.end[to - 1];
  const { source } = ctx;
  return source.slice(span.from, open) + delimiter + source.slice(open, close) + delimiter + source.slice(close, span.to);
}

// The first part of a block split in two (Enter): the read block's source up to the split, with the markup
// between its last character and the next one (a link's destination, closing delimiters).
function headEdit(ctx: RewriteContext, old: ProseNode, now: ProseNode, span: SourceSpan): string | null {
  const cut = now.content.size;
  if (cut === 0 || cut >= old.content.size || !old.content.cut(0, cut).eq(now.content)) return null;
  const map = buildTextMap(old, ctx.source, span.from, span.to);
  if (!map || map.start.length !== old.content.size) return null;
  const { source } = ctx;
  let to = map.start[cut];
  while (to > map.end[cut - 1] && /[ \t\r\n]/.test(source[to - 1])) to--;
  return source.slice(span.from, to);
}

// The end of a block's text: before the closing hashes of a heading and trailing blanks.
// What a new line of a block starting at `from` begins with: the markers of the containers around the block's first
// line (quote markers kept, the rest as spaces).
function linePrefix(source: string, from: number): string {
  const lineStart = source.lastIndexOf("\n", from - 1) + 1;
  return source.slice(lineStart, from).replace(/[^>\s]/g, " ");
}

function trimmedEnd(source: string, span: SourceSpan): number {
  let end = span.to;
  while (end > span.from && /[ \t]/.test(source[end - 1])) end--;
  return end;
}

// The backslashes typed text needs to stay text where it is written.
export function escapeTyped(typed: string, atLineStart: boolean, next: string): string {
  let out = typed.replace(/[\\`*_[\]<$~|]/g, "\\$&").replace(/&(?=#?[A-Za-z0-9]+;)/g, "\\&").replace(/!(?=\\\[)/g, "\\!");
  if (next === "[" || next === "(") out = out.replace(/!$/, "\\!");
  if (atLineStart) {
    out = out
      .replace(/^([ \t]*)([#>])/, "$1\\$2")
      .replace(/^([ \t]*)([-+])(?=[ \t]|$)/, "$1\\$2")
      .replace(/^([ \t]*)(\d{1,9})([.)])(?=[ \t]|$)/, "$1$2\\$3")
      .replace(/^([ \t]*)(=+|-+)[ \t]*$/, (m) => m.replace(/[=-]/, "\\$&"));
  }
  return out;
}
