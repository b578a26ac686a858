// Parsing that remembers where each top-level block came from: the lines of the source each block was read from,
// so that a save can write an untouched block back as those very bytes. Whatever lies between blocks (blank lines,
// reference definitions, anything the editor does not show) stays in the gaps between them.
import { ParserState } from "@milkdown/kit/transformer";
import { parserMatchError } from "@milkdown/kit/exception";
import { Fragment, type Node as ProseNode, type Schema } from "@milkdown/kit/prose/model";
import { prePassWithLines } from "./markdownPasses";

type Remark = Parameters<typeof ParserState.create>[1];
type TreeInput = Parameters<ParserState["next"]>[0];
interface ReaderTarget {
  spec: { parseMarkdown: { match: (node: unknown) => boolean; runner: (state: ParserState, node: unknown, type: ReaderTarget) => void } };
}

// The framework's reader, without its per-node rebuild of the schema's node and mark list (an object of every type
// made for each tree node, most of a list document's garbage): the list is built once, in the same order, and
// searched the same way.
const readerTargets = new WeakMap<Schema, ReaderTarget[]>();
class SourceParserState extends ParserState {
  constructor(schema: Schema) {
    super(schema);
    let targets = readerTargets.get(schema);
    if (!targets) {
      targets = Object.values({ ...schema.nodes, ...schema.marks }) as unknown as ReaderTarget[];
      readerTargets.set(schema, targets);
    }
    const list = targets;
    this.next = (nodes: TreeInput = []) => {
      for (const node of [nodes].flat()) {
        const type = list.find((x) => x.spec.parseMarkdown.match(node));
        if (!type) throw parserMatchError(node);
        type.spec.parseMarkdown.runner(this, node, type);
      }
      return this;
    };
  }
}

interface Point {
  line: number;
  column: number;
  offset?: number;
}
interface TreeNode {
  type: string;
  children?: TreeNode[];
  position?: { start: Point; end: Point };
}

// Where a node inside a block was read from: the source's characters [from, to).
export interface SourceSpan {
  from: number;
  to: number;
}

// One or more top-level nodes read from the source's characters [from, to), whole lines without the last line end.
export interface SourceBlock {
  from: number;
  to: number;
  nodes: ProseNode[];
  // A block that is one list: where each of its items was read from, in the same terms.
  items?: SourceItem[];
}

export interface SourceItem {
  from: number;
  to: number;
  node: ProseNode;
}

export interface SourceLayout {
  source: string;
  eol: "\n" | "\r\n";
  blocks: SourceBlock[];
  // Nodes inside the blocks (and the blocks' own nodes) with the source characters they were read from, where
  // the pre-pass left their lines as they were.
  spans: WeakMap<ProseNode, SourceSpan>;
  // The reference definitions, as written: text read without them would lose its reference links.
  definitions: string[];
}

const layouts = new WeakMap<ProseNode, SourceLayout>();

// The layout of a document this parser produced, or null (a lone carriage return, a node without a position).
export const layoutOf = (doc: ProseNode): SourceLayout | null => layouts.get(doc) ?? null;

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

export function createSourceParser(schema: Schema, remark: Remark): (markdown: string) => ProseNode {
  return (markdown: string): ProseNode => {
    const { text, origin } = prePassWithLines(markdown);
    const parsedTree = remark.parse(text) as unknown as TreeNode;
    const definitions: string[] = [];
    collectDefinitions(parsedTree, text, definitions);
    const tree = remark.runSync(parsedTree as never, text) as unknown as TreeNode;
    const state = new SourceParserState(schema);
    // As the document node's own reader does, one child at a time, to see which nodes each child gave.
    state.openNode(schema.topNodeType);
    const top = state.top() as unknown as { content: ProseNode[] };
    const starts = lineStarts(markdown);
    const lineCount = starts.length;
    // Lines of the pre-passed text back to lines of the source.
    const firstLine = (line: number) => (origin ? origin[line] : line);
    const lastLine = (line: number) => (origin ? (line + 1 < origin.length ? origin[line + 1] - 1 : lineCount - 1) : line);
    let placeable = tree.type === "root" && !/\r(?!\n)/.test(markdown);
    const groups: { first: number; last: number; nodes: ProseNode[]; items?: { first: number; last: number }[] }[] = [];
    const blank = (line: number) => markdown.slice(starts[line], line + 1 < lineCount ? starts[line + 1] : markdown.length).trim() === "";
    // Nodes whose tree node lost its position to a rewrite: they own the lines between their neighbours.
    let unplaced: ProseNode[] = [];
    const place = (before: number) => {
      if (unplaced.length === 0) return;
      let first = groups.length > 0 ? groups[groups.length - 1].last + 1 : 0;
      let last = before - 1;
      while (first <= last && blank(first)) first++;
      while (last >= first && blank(last)) last--;
      if (first > last) placeable = false;
      else groups.push({ first, last, nodes: unplaced });
      unplaced = [];
    };
    const textStarts = lineStarts(text);
    const spans = new WeakMap<ProseNode, SourceSpan>();
    // A point of the pre-passed text in the source, where its line is the source's line unchanged.
    const toSource = (p: Point): number | null => {
      const line = p.line - 1;
      const at = origin ? origin[line] : line;
      if (at === undefined || line >= textStarts.length || at >= lineCount) return null;
      const lineOf = (t: string, st: number[], k: number) => t.slice(st[k], k + 1 < st.length ? st[k + 1] : t.length);
      if (lineOf(text, textStarts, line) !== lineOf(markdown, starts, at)) return null;
      return starts[at] + p.column - 1;
    };
    const spanOf = (m: TreeNode): SourceSpan | null => {
      if (!m.position) return null;
      const from = toSource(m.position.start);
      const to = toSource(m.position.end);
      return from === null || to === null || to < from ? null : { from, to };
    };
    const noteSpans = (m: TreeNode, node: ProseNode) => {
      const span = spanOf(m);
      if (span) spans.set(node, span);
      if (node.isTextblock || node.isLeaf) return;
      const kids = m.children ?? [];
      // A table cell holds its text in a paragraph the tree does not have.
      if (m.type === "tableCell") {
        // The cell's text: what stands between its pipes, without the blanks around it.
        if (!span || node.childCount !== 1 || kids.length === 0) return;
        const written = markdown.slice(span.from, span.to);
        const lead = /^\|?[ \t]*/.exec(written)![0].length;
        let end = written.length;
        if (end > lead && written[end - 1] === "|" && written[end - 2] !== "\\") end--;
        while (end > lead && (written[end - 1] === " " || written[end - 1] === "\t")) end--;
        if (end > lead) spans.set(node.child(0), { from: span.from + lead, to: span.from + end });
        return;
      }
      const count = Math.min(kids.length, node.childCount);
      if (kids.length !== node.childCount && !/^table/.test(node.type.name)) return;
      for (let k = 0; k < count; k++) noteSpans(kids[k], node.child(k));
    };
    for (const child of tree.children ?? []) {
      const before = top.content.length;
      state.next(child as never);
      const nodes = top.content.slice(before);
      if (nodes.length === 1) noteSpans(child, nodes[0]);
      const pos = child.position;
      if (!pos) {
        unplaced.push(...nodes);
        continue;
      }
      const lines = (p: { start: Point; end: Point }) => {
        const endLine = p.end.column === 1 && p.end.line > p.start.line ? p.end.line - 1 : p.end.line;
        const first = firstLine(p.start.line - 1);
        return { first, last: Math.max(first, lastLine(endLine - 1)) };
      };
      const { first, last } = lines(pos);
      place(first);
      const prev = groups[groups.length - 1];
      // Children that share a line are one block.
      if (prev && first <= prev.last) {
        prev.last = Math.max(prev.last, last);
        prev.nodes.push(...nodes);
        prev.items = undefined;
      } else {
        // A list's items, each on lines of its own, when every item kept its place and gave one node.
        const kids = child.type === "list" ? child.children ?? [] : [];
        const items = kids.every((k) => k.position) ? kids.map((k) => lines(k.position!)) : [];
        const apart = items.every((it, k) => k === 0 || it.first > items[k - 1].last);
        const whole = items.length > 0 && items[0].first === first && items[items.length - 1].last === last;
        const fits = nodes.length === 1 && nodes[0].childCount === items.length && apart && whole;
        groups.push({ first, last, nodes, items: fits ? items : undefined });
      }
    }
    place(lineCount);
    const doc = state.toDoc();
    if (!placeable) return doc;
    const lineEnd = (line: number) => {
      const end = line + 1 < lineCount ? starts[line + 1] - 1 : markdown.length;
      return end > starts[line] && markdown[end - 1] === "\r" ? end - 1 : end;
    };
    const blocks = groups
      .filter((g) => g.nodes.length > 0)
      .map((g) => ({
        from: starts[g.first],
        to: lineEnd(g.last),
        nodes: g.nodes,
        ...(g.items && { items: g.items.map((it, k) => ({ from: starts[it.first], to: lineEnd(it.last), node: g.nodes[0].child(k) })) }),
      }));
    layouts.set(doc, { source: markdown, eol: markdown.includes("\r\n") ? "\r\n" : "\n", blocks, spans, definitions });
    return doc;
  };
}

function collectDefinitions(node: TreeNode, text: string, out: string[]): void {
  for (const child of node.children ?? []) {
    const p = child.position;
    if (child.type === "definition" && p?.start.offset !== undefined && p.end.offset !== undefined) {
      out.push(text.slice(p.start.offset, p.end.offset).replace(/^[ \t>]*/gm, ""));
    } else if (child.children) collectDefinitions(child, text, out);
  }
}

// The top-level range of `before` to replace so that it reads as `after`: the blocks equal at both ends are kept.
export function changedSpan(before: ProseNode, after: ProseNode): { from: number; to: number } {
  let from = 0;
  let head = 0;
  while (head < before.childCount && head < after.childCount && before.child(head).eq(after.child(head))) {
    from += before.child(head).nodeSize;
    head++;
  }
  let to = before.content.size;
  let tail = 0;
  while (
    tail < before.childCount - head && tail < after.childCount - head &&
    before.child(before.childCount - 1 - tail).eq(after.child(after.childCount - 1 - tail))
  ) {
    to -= before.child(before.childCount - 1 - tail).nodeSize;
    tail++;
  }
  return { from, to };
}

// The nodes that replace `changedSpan(before, after)`. A text read again by its changed blocks keeps the unchanged
// blocks' nodes, and one of them may also match an equal block before it (a thematic break typed above another):
// such a node is put in as a copy, so that no node stands twice in the document and each keeps its own source.
export function changedContent(before: ProseNode, after: ProseNode, span: { from: number; to: number }): Fragment {
  const kept = new Set<ProseNode>();
  before.forEach((node, offset) => {
    if (offset < span.from || offset >= span.to) kept.add(node);
  });
  const cut = after.content.cut(span.from, span.to + after.content.size - before.content.size);
  const nodes: ProseNode[] = [];
  cut.forEach((node) => nodes.push(kept.has(node) ? copyBlocks(node) : node));
  return Fragment.fromArray(nodes);
}

// A node and the blocks inside it as new objects (their inline content is shared: no source is noted inside it).
function copyBlocks(node: ProseNode): ProseNode {
  if (node.isLeaf || node.isTextblock) return node.type.create(node.attrs, node.content, node.marks);
  const kids: ProseNode[] = [];
  node.forEach((child) => kids.push(copyBlocks(child)));
  return node.type.create(node.attrs, Fragment.fromArray(kids), node.marks);
}

// A layout read with `parsed`, moved onto `shown`: the document as loaded, block for block the parsed one (some
// of its blocks the older equal nodes, some fixed up by the editor as it loaded them).
export function layoutAcross(layout: SourceLayout | null, parsed: ProseNode, shown: ProseNode): SourceLayout | null {
  if (!layout || parsed.childCount !== shown.childCount) return null;
  const index = new Map<ProseNode, number>();
  parsed.forEach((node, _offset, i) => index.set(node, i));
  const blocks: SourceBlock[] = [];
  for (const block of layout.blocks) {
    const nodes: ProseNode[] = [];
    for (const node of block.nodes) {
      const i = index.get(node);
      // The shown node may be the one the editor's own fix-ups made of it while loading (a table's missing cells).
      if (i === undefined || shown.child(i).type !== node.type) return null;
      nodes.push(shown.child(i));
    }
    const list = nodes[0];
    const items = block.items && list.childCount === block.items.length
      ? block.items.map((it, k) => ({ ...it, node: list.child(k) }))
      : undefined;
    blocks.push({ ...block, nodes, items });
  }
  const spans = new WeakMap<ProseNode, SourceSpan>();
  parsed.forEach((node, _offset, i) => moveSpans(layout.spans, node, shown.child(i), spans));
  return { ...layout, blocks, spans };
}

// The layout a shown document is written over (the parsed one moved onto it).
export function noteLayout(doc: ProseNode, layout: SourceLayout | null): void {
  if (layout) layouts.set(doc, layout);
}

// Spans of a parsed node's tree onto the shown node's tree, as far as the two are built alike.
function moveSpans(from: WeakMap<ProseNode, SourceSpan>, parsed: ProseNode, shown: ProseNode, to: WeakMap<ProseNode, SourceSpan>): void {
  if (parsed.type !== shown.type) return;
  const span = from.get(parsed);
  if (span) to.set(shown, span);
  if (parsed.isTextblock || parsed.isLeaf) return;
  const count = Math.min(parsed.childCount, shown.childCount);
  for (let k = 0; k < count; k++) moveSpans(from, parsed.child(k), shown.child(k), to);
}
