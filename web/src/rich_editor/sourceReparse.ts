// Reading a changed text again by the blocks it changed. A text that comes in from outside (the source panel, most
// often one key apart from the one shown) is read whole only where a local reading cannot be shown to give the
// same document: the reader goes line by line, so from a top-level block that starts on an unchanged line after
// unchanged lines it reads as it did before, and once it starts a block again on an unchanged line where it
// started one before, everything after reads as before too. What reads across the whole text (reference
// definitions, footnotes, display formulas, the pre-pass's own fences) sends the text to the whole reading.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { fenceLineCount, prePassInFence } from "./markdownPasses";
import { layoutOf, noteLayout, type SourceBlock, type SourceLayout, type SourceSpan } from "./sourceParse";

// Constructs a changed region may hold only when the whole text is read: a definition or footnote is seen from
// anywhere, a display formula's lines may close far after the region.
const READ_WHOLE = /\]:|\[\^|\$\$|\\\[|\\\]/;
// What the pre-pass changes in a line outside its fences: images, formulas and line breaks.
const PRE_PASSED = /!\[|[$\\]|<br/i;

export interface Reparse {
  doc: ProseNode;
  // How many characters were read: the whole text, or the changed blocks with one block on either side.
  read: number;
}

export function reparse(shown: ProseNode, markdown: string, parse: (markdown: string) => ProseNode): Reparse {
  const whole = (): Reparse => ({ doc: parse(markdown), read: markdown.length });
  const layout = layoutOf(shown);
  if (!layout || layout.definitions.length > 0 || markdown.includes("[^") || /\r(?!\n)/.test(markdown)) return whole();
  const old = layout.source;
  if ((markdown.includes("\r\n") ? "\r\n" : "\n") !== layout.eol) return whole();
  const blocks = layout.blocks;
  // The changed characters: old [start, oldEnd) became new [start, newEnd).
  const limit = Math.min(old.length, markdown.length);
  let start = 0;
  while (start < limit && old.charCodeAt(start) === markdown.charCodeAt(start)) start++;
  let tail = 0;
  while (tail < limit - start && old.charCodeAt(old.length - 1 - tail) === markdown.charCodeAt(markdown.length - 1 - tail)) tail++;
  const oldEnd = old.length - tail;
  const delta = markdown.length - old.length;

  // From the block before the first one the change reaches (its first line is unchanged, and a change below it can
  // still join it to what follows) ...
  let first = 0;
  while (first < blocks.length && blocks[first].to < start) first++;
  const from = first > 0 ? first - 1 : -1;
  const regionStart = from >= 0 ? blocks[from].from : 0;
  // ... to the first block wholly after it, whose line end before it is unchanged too: read again, it must come
  // out as it was, where it was.
  let after = first;
  while (after < blocks.length && blocks[after].from - 1 < oldEnd) after++;
  const overlap = after < blocks.length ? blocks[after] : null;
  const regionEnd = overlap ? overlap.to + delta : markdown.length;
  const oldRegion = old.slice(regionStart, overlap ? overlap.to : old.length);
  const region = markdown.slice(regionStart, regionEnd);
  if (READ_WHOLE.test(oldRegion) || READ_WHOLE.test(region)) return whole();
  // The pre-pass keeps its own count of fences from the text's start: the text after the region must stand where it
  // stood before, and the region itself, where the pre-pass stands in a fence, must hold nothing it would change.
  if (fenceLineCount(oldRegion) % 2 !== fenceLineCount(region) % 2) return whole();
  if (PRE_PASSED.test(region) && prePassInFence(old.slice(0, regionStart))) return whole();

  const read = parse(region);
  const readLayout = layoutOf(read);
  if (!readLayout) return whole();
  const readBlocks = readLayout.blocks;
  if (overlap) {
    const last = readBlocks[readBlocks.length - 1];
    const same =
      last !== undefined && last.from + regionStart === overlap.from + delta && last.to + regionStart === overlap.to + delta &&
      last.nodes.length === overlap.nodes.length && last.nodes.every((node, k) => node.eq(overlap.nodes[k]));
    if (!same) return whole();
  }

  const spans = new WeakMap<ProseNode, SourceSpan>();
  const keep = (block: SourceBlock, by: number): SourceBlock => {
    for (const node of block.nodes) copySpans(layout.spans, node, by, spans);
    return by === 0 ? block : shiftBlock(block, by);
  };
  const fresh = overlap ? readBlocks.slice(0, -1) : readBlocks;
  const newBlocks: SourceBlock[] = [
    ...blocks.slice(0, Math.max(from, 0)).map((b) => keep(b, 0)),
    ...fresh.map((b) => {
      for (const node of b.nodes) copySpans(readLayout.spans, node, regionStart, spans);
      return shiftBlock(b, regionStart);
    }),
    ...blocks.slice(after).map((b) => keep(b, delta)),
  ];
  const nodes = newBlocks.flatMap((b) => b.nodes);
  let doc: ProseNode;
  try {
    doc = shown.type.create(shown.attrs, nodes);
    doc.check();
  } catch {
    return whole();
  }
  const next: SourceLayout = { source: markdown, eol: layout.eol, blocks: newBlocks, spans, definitions: [] };
  noteLayout(doc, next);
  return { doc, read: region.length };
}

function shiftBlock(block: SourceBlock, by: number): SourceBlock {
  return {
    from: block.from + by,
    to: block.to + by,
    nodes: block.nodes,
    ...(block.items && { items: block.items.map((it) => ({ from: it.from + by, to: it.to + by, node: it.node })) }),
  };
}

function copySpans(from: WeakMap<ProseNode, SourceSpan>, node: ProseNode, by: number, to: WeakMap<ProseNode, SourceSpan>): void {
  const span = from.get(node);
  if (span) to.set(node, by === 0 ? span : { from: span.from + by, to: span.to + by });
  if (node.isTextblock || node.isLeaf) return;
  node.forEach((child) => copySpans(from, child, by, to));
}
