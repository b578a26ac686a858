// Line and list conversions of the rich editor: the pure state-to-transaction half of the editing commands and the
// typed prefixes. Each function answers null when it does not apply, and then changes nothing.
import { Fragment, type Node as ProseNode, type ResolvedPos, type Schema } from "@milkdown/kit/prose/model";
import { Selection, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";

export type BlockTarget =
  | { kind: "heading"; level: number }
  | { kind: "blockquote" }
  | { kind: "bullet" }
  | { kind: "ordered"; start: number }
  | { kind: "task"; checked: boolean }
  | { kind: "code" };

export type ListTarget = "bullet" | "ordered" | "task";

export interface Line {
  start: number; // content offsets inside the paragraph
  end: number;
}

const LINE_BLOCKERS = new Set(["blockquote", "bullet_list", "code_block", "list_item", "ordered_list", "table", "table_cell", "table_header"]);

// The paragraph both ends of the selection lie in, when it may take line conversions.
export function qualifyingParagraph(state: EditorState): { node: ProseNode; pos: number; $from: ResolvedPos } | null {
  const { $from, $to } = state.selection;
  if (!$from.sameParent($to) || $from.parent.type.name !== "paragraph") return null;
  for (let d = $from.depth - 1; d > 0; d--) if (LINE_BLOCKERS.has($from.node(d).type.name)) return null;
  return { node: $from.parent, pos: $from.before(), $from };
}

export function paragraphLines(paragraph: ProseNode): Line[] {
  const lines: Line[] = [];
  let start = 0;
  paragraph.forEach((child, offset) => {
    if (child.type.name === "hardbreak") {
      lines.push({ start, end: offset });
      start = offset + child.nodeSize;
    }
  });
  lines.push({ start, end: paragraph.content.size });
  return lines;
}

export function lineAt(lines: Line[], offset: number): number {
  const i = lines.findIndex((l) => l.start <= offset && offset <= l.end);
  return i < 0 ? lines.length - 1 : i;
}

// The lines around the converted ones stay one paragraph each, with their own line breaks between them (cut in
// one piece: a cut per line would be quadratic in a paragraph of thousands of lines). Null when only empty lines.
function joinLines(schema: Schema, paragraph: ProseNode, lines: Line[]): ProseNode | null {
  if (lines.length === 0) return null;
  const content = paragraph.content.cut(lines[0].start, lines[lines.length - 1].end);
  let text = false;
  content.forEach((n) => {
    if (n.type.name !== "hardbreak") text = true;
  });
  return text ? schema.nodes.paragraph.create(null, content) : null;
}

function itemAttrs(target: ListTarget, index: number, start: number) {
  if (target === "ordered") return { label: `${start + index}.`, listType: "ordered", checked: null };
  return { label: "•", listType: "bullet", checked: target === "task" ? false : null };
}

function buildTargets(schema: Schema, target: BlockTarget, contents: Fragment[]): ProseNode[] {
  const n = schema.nodes;
  const para = (c: Fragment) => n.paragraph.create(null, c);
  const items = (list: ListTarget, start: number, checked?: boolean) =>
    contents.map((c, i) => {
      const attrs = { ...itemAttrs(list, i, start), spread: false };
      if (list === "task" && checked !== undefined) attrs.checked = checked;
      return n.list_item.create(attrs, para(c));
    });
  switch (target.kind) {
    case "heading":
      return contents.map((c) => n.heading.create({ level: target.level }, c));
    case "blockquote":
      return [n.blockquote.create(null, contents.map(para))];
    case "bullet":
      return [n.bullet_list.create({ spread: false }, items("bullet", 1))];
    case "ordered":
      return [n.ordered_list.create({ order: target.start, spread: false }, items("ordered", target.start))];
    case "task":
      return [n.bullet_list.create({ spread: false }, items("task", 1, target.checked))];
    case "code": {
      const text = contents.map((c) => textOf(c)).join("\n");
      return [n.code_block.create({ language: "" }, text ? schema.text(text) : null)];
    }
  }
}

function textOf(fragment: Fragment): string {
  let text = "";
  fragment.forEach((n) => {
    text += n.isText ? n.text! : n.textContent;
  });
  return text;
}

export interface LineConversionOptions {
  // A typed prefix: only the cursor's line converts, and what precedes the cursor on it is dropped.
  typedPrefix?: boolean;
  // Only a collapsed cursor or exactly one whole selected line (the code-block command).
  singleLineOnly?: boolean;
}

export function lineConversion(state: EditorState, target: BlockTarget, options: LineConversionOptions = {}): Transaction | null {
  const found = qualifyingParagraph(state);
  if (!found) return null;
  const { node: paragraph, pos } = found;
  const schema = state.schema;
  if (target.kind === "code" && !schema.nodes.code_block) return null;
  const contentStart = pos + 1;
  const fromOff = state.selection.from - contentStart;
  const toOff = state.selection.to - contentStart;
  const lines = paragraphLines(paragraph);
  let first: number;
  let last: number;
  if (options.typedPrefix) {
    first = last = lineAt(lines, fromOff);
  } else {
    first = lineAt(lines, fromOff);
    last = lineAt(lines, toOff);
    if (options.singleLineOnly && !state.selection.empty) {
      const l = lines[first];
      if (first !== last || l.start !== fromOff || l.end !== toOff) return null;
    }
  }
  const contents = lines.slice(first, last + 1).map((l, i) => {
    const start = options.typedPrefix && i === 0 ? fromOff : l.start;
    return paragraph.content.cut(start, l.end);
  });
  let blocks: ProseNode[];
  try {
    blocks = buildTargets(schema, target, contents);
  } catch {
    return null;
  }
  const before = joinLines(schema, paragraph, lines.slice(0, first));
  const after = joinLines(schema, paragraph, lines.slice(last + 1));
  const all = [before, ...blocks, after].filter((b): b is ProseNode => b !== null);
  const tr = state.tr.replaceWith(pos, pos + paragraph.nodeSize, all);
  const start = pos + (before ? before.nodeSize : 0);
  const end = start + blocks.reduce((s, b) => s + b.nodeSize, 0);
  const empty = contents.every((c) => c.size === 0);
  const cursor = Selection.findFrom(tr.doc.resolve(start), 1, true);
  if (empty || options.typedPrefix) {
    if (cursor) tr.setSelection(cursor);
  } else {
    const tail = Selection.findFrom(tr.doc.resolve(end), -1, true);
    if (cursor && tail) tr.setSelection(TextSelection.between(cursor.$from, tail.$to));
  }
  return tr.scrollIntoView();
}

function isList(node: ProseNode): boolean {
  return node.type.name === "bullet_list" || node.type.name === "ordered_list";
}

function listTypeFor(schema: Schema, target: ListTarget) {
  return target === "ordered" ? schema.nodes.ordered_list : schema.nodes.bullet_list;
}

function relabel(item: ProseNode, target: ListTarget, index: number, start: number): ProseNode {
  return item.type.create({ ...item.attrs, ...itemAttrs(target, index, start) }, item.content, item.marks);
}

function selectInside(tr: Transaction, from: number, to: number): Transaction {
  const a = Selection.findFrom(tr.doc.resolve(from), 1, true);
  const b = Selection.findFrom(tr.doc.resolve(to), -1, true);
  if (a && b) tr.setSelection(TextSelection.between(a.$from, b.$to));
  return tr.scrollIntoView();
}

export function listConversion(state: EditorState, target: ListTarget): Transaction | null {
  const schema = state.schema;
  const { $from, $to } = state.selection;
  const inList = $from.blockRange($to, isList);
  if (inList) {
    const list = inList.parent;
    if (!list.type.name.endsWith("_list")) return null;
    for (let i = inList.startIndex; i < inList.endIndex; i++) if (list.child(i).type.name !== "list_item") return null;
    const listPos = inList.$from.before(inList.depth);
    const targetType = listTypeFor(schema, target);
    if (list.type === targetType) {
      const tr = state.tr;
      const start = list.attrs.order ?? 1;
      let changed = false;
      let offset = listPos + 1;
      for (let i = 0; i < list.childCount; i++) {
        const item = list.child(i);
        if (i >= inList.startIndex && i < inList.endIndex) {
          const attrs: Record<string, unknown> = { ...item.attrs, ...itemAttrs(target, i, start) };
          if (Object.keys(attrs).some((k) => attrs[k] !== item.attrs[k])) {
            tr.setNodeMarkup(offset, undefined, attrs, item.marks);
            changed = true;
          }
        }
        offset += item.nodeSize;
      }
      return changed ? tr.scrollIntoView() : tr;
    }
    // Split: the items before, the selected items as a new list, the items after.
    const items: ProseNode[] = [];
    list.forEach((c) => items.push(c));
    const head = items.slice(0, inList.startIndex);
    const picked = items.slice(inList.startIndex, inList.endIndex).map((it, i) => relabel(it, target, i, 1));
    const tailStart = (list.attrs.order ?? 1) + inList.endIndex;
    const tail = items.slice(inList.endIndex).map((it, i) =>
      list.type.name === "ordered_list" ? relabel(it, "ordered", i, tailStart) : it,
    );
    const made: ProseNode[] = [];
    if (head.length) made.push(list.type.create(list.attrs, head));
    const targetAttrs = target === "ordered" ? { order: 1, spread: list.attrs.spread } : { spread: list.attrs.spread };
    const middle = targetType.create(targetAttrs, picked);
    made.push(middle);
    if (tail.length) {
      made.push(list.type.create(list.type.name === "ordered_list" ? { ...list.attrs, order: tailStart } : list.attrs, tail));
    }
    const tr = state.tr.replaceWith(listPos, listPos + list.nodeSize, made);
    const start = listPos + (head.length ? made[0].nodeSize : 0);
    return selectInside(tr, start, start + middle.nodeSize);
  }
  const range = $from.blockRange($to);
  if (!range) return null;
  const picked: ProseNode[] = [];
  for (let i = range.startIndex; i < range.endIndex; i++) {
    const block = range.parent.child(i);
    if (isList(block)) {
      block.forEach((item) => picked.push(relabel(item, target, picked.length, 1)));
    } else if (block.isTextblock && block.type.name !== "code_block") {
      const attrs = { ...itemAttrs(target, picked.length, 1), spread: false };
      picked.push(schema.nodes.list_item.create(attrs, schema.nodes.paragraph.create(null, block.content)));
    } else {
      return null;
    }
  }
  if (!picked.length) return null;
  let made: ProseNode;
  try {
    made = listTypeFor(schema, target).create(target === "ordered" ? { order: 1, spread: false } : { spread: false }, picked);
    made.check();
  } catch {
    return null;
  }
  const tr = state.tr.replaceWith(range.start, range.end, made);
  return selectInside(tr, range.start, range.start + made.nodeSize);
}

// The list items holding the ends of the selection and every one inside it become task items. Null when none was
// found; a transaction (perhaps without steps) when at least one was.
export function makeTaskItems(state: EditorState): Transaction | null {
  const { from, to, $from, $to } = state.selection;
  const found = new Map<number, ProseNode>();
  const holder = ($p: ResolvedPos) => {
    for (let d = $p.depth; d > 0; d--) if ($p.node(d).type.name === "list_item") return found.set($p.before(d), $p.node(d));
  };
  holder($from);
  holder($to);
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === "list_item") found.set(pos, node);
  });
  if (found.size === 0) return null;
  const tr = state.tr;
  for (const [pos, node] of found) {
    if (typeof node.attrs.checked !== "boolean") tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked: false }, node.marks);
  }
  return tr;
}
