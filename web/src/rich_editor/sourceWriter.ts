// Writing a document back over the source it was read from: a top-level block that is still the very node read
// from the source is written as its source bytes; only runs of new or changed blocks are written by the
// serializer. The gaps between blocks (blank lines, reference definitions, whatever the editor does not show) stay;
// a gap between blocks that were removed keeps what it held that was not blank.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import { fixTables } from "@milkdown/kit/prose/tables";
import { rewriteOver } from "./blockRewrite";
import { buildTextMap } from "./textMap";
import { findDisallowedHtml } from "./editRules";
import type { SourceBlock, SourceItem, SourceLayout } from "./sourceParse";

export interface SourceWriter {
  setLayout(layout: SourceLayout | null): void;
  write(doc: ProseNode): string;
}

const LEAD = /^\s*\n/;
const LISTS = new Set(["bullet_list", "ordered_list"]);
const TRAIL = /\n\s*$/;

export function createSourceWriter(
  writeRun: (nodes: ProseNode[], eol: string) => string,
  whole: (doc: ProseNode) => string,
  readBack: (markdown: string) => ProseNode,
): SourceWriter {
  let layout: SourceLayout | null = null;
  let seen = new WeakMap<ProseNode, { block: number; part: number }>();
  // A changed block's Markdown written over its source, by the changed node (nodes are never changed in place).
  let rewrites = new WeakMap<ProseNode, string | null>();

  // Markdown read as the editor reads it, in a document with the source's reference definitions.
  const readWithDefinitions = (text: string, eol: string) => readBack(text + eol + eol + layout!.definitions.join(eol) + eol);

  // Markdown read, with the source's reference definitions, as just these blocks?
  const readsAsNodes = (text: string, nodes: ProseNode[], eol: string): boolean => {
    try {
      const doc = readWithDefinitions(text, eol);
      // A table the editor filled as it loaded it is judged by its kind alone.
      const same = (read: ProseNode, node: ProseNode) => read.eq(node) || (node.type.name === "table" && read.type === node.type);
      return doc.childCount === nodes.length && nodes.every((node, k) => same(doc.child(k), node));
    } catch {
      return false;
    }
  };

  // What a block's Markdown reads as, in a document with the source's reference definitions: the block shown?
  const readsAs = (text: string, now: ProseNode, eol: string): boolean => {
    // Text that reads as markup to the document's own check would refuse the document.
    if (findDisallowedHtml(text) !== null) return false;
    try {
      let doc = readWithDefinitions(text, eol);
      if (doc.childCount !== 1) return false;
      if (doc.child(0).eq(now) || aroundBreaks(doc.child(0)) === aroundBreaks(now)) return true;
      if (now.type.name !== "table") return false;
      // The editor fills a table's short rows as it loads it.
      const state = EditorState.create({ doc });
      const fix = fixTables(state);
      if (fix) doc = fix.doc;
      // The cells the editor fills in are empty; their alignment is whatever the filling gave them.
      const plain = (node: ProseNode) =>
        JSON.stringify(node.toJSON()).replace(/"alignment":(?:null|"[a-z]*")\},"content":\[\{"type":"paragraph"\}\]/g, '"alignment":null},"content":[{"type":"paragraph"}]');
      return doc.childCount === 1 && plain(doc.child(0)) === plain(now);
    } catch {
      return false;
    }
  };

  // A block edited where it stands, written over what was read from `block`: the edit only, or the changed nodes
  // alone; null when neither reads back as the block shown.
  const rewrite = (now: ProseNode, block: SourceBlock): string | null => {
    const cached = rewrites.get(now);
    if (cached !== undefined) return cached;
    const { source, eol, spans } = layout!;
    const old = block.nodes[0];
    const span = spans.get(old);
    let result: string | null = null;
    if (span && block.nodes.length === 1 && old.type === now.type) {
      const writeBlock = (node: ProseNode) => {
        try {
          return writeRun([node], "\n");
        } catch {
          return null;
        }
      };
      // A block cut short (the first part of a split) first: a text edit would cut the end at the last character's
      // mapped offset, inside the markup that closes it.
      const tries = [[now.isTextblock, true, false], [false, true, false], [false, true, true], [false, false, false]];
      for (const [cuts, textEdits, escapeTyped] of tries.filter(([cuts], k) => cuts || k > 0)) {
        const inner = rewriteOver({ source, eol, spans, writeBlock, textEdits, escapeTyped, cuts }, old, now);
        if (inner === null) continue;
        const text = source.slice(block.from, span.from) + inner + source.slice(span.to, block.to);
        if (readsAs(text, now, eol)) {
          result = text;
          break;
        }
      }
    }
    rewrites.set(now, result);
    return result;
  };

  const write = (doc: ProseNode): string => {
    if (!layout) return whole(doc);
    const { source, blocks, eol } = layout;
    const n = blocks.length;
    const gap = (k: number): string =>
      n === 0 ? source : source.slice(k < 0 ? 0 : blocks[k].to, k + 1 < n ? blocks[k + 1].from : source.length);
    // Gaps met with no block between them: their blank lines are one separator, what they hold is kept.
    const joinGaps = (gaps: string[], atStart: boolean, atEnd: boolean): string => {
      const held = gaps.filter((g) => g.trim() !== "");
      if (held.length === 0) return atEnd ? gaps[gaps.length - 1] : gaps[0];
      const lead = (atStart ? gaps[0] : held[0]).match(LEAD)?.[0] ?? "";
      const trail = (atEnd ? gaps[gaps.length - 1] : held[held.length - 1]).match(TRAIL)?.[0] ?? "";
      const body = held.map((g) => g.replace(LEAD, "").replace(TRAIL, "")).join(eol + eol);
      return lead + body + trail;
    };
    // What goes between kept block `a` (-1: the start) and kept block `b` (n: the end), with `text` written there.
    const between = (a: number, b: number, text: string, split = false): string => {
      const gaps: string[] = [];
      for (let k = a; k < b; k++) gaps.push(gap(k));
      if (text === "") return gaps.length === 1 ? gaps[0] : joinGaps(gaps, a < 0, b === n);
      // The second part of a split block goes right after its first, before what the gap holds.
      if (split && gaps.length === 1 && a >= 0 && LEAD.test(gaps[0])) return eol + eol + text + gaps[0];
      if (gaps.length > 1) {
        // What the gaps held now follows written text, which may end in a paragraph: a blank line keeps it apart.
        const rest = joinGaps(gaps.slice(1), false, b === n);
        const apart = rest.trim() !== "" && ((rest.match(LEAD)?.[0] ?? "").match(/\n/g) ?? []).length < 2;
        return gaps[0] + text + (apart ? eol : "") + rest;
      }
      // A new block where there was only a gap.
      if (n === 0) return gaps[0].trim() === "" ? text + eol : gaps[0].replace(TRAIL, "") + eol + eol + text + eol;
      // A gap that holds something (a reference definition) keeps it with the block before it; the new block comes
      // after it, apart by a blank line, so the definition never becomes the new paragraph's text.
      const held = gaps[0].trim() !== "";
      if (b === n) return held ? gaps[0].replace(TRAIL, "") + eol + eol + text + (gaps[0].match(TRAIL) ? eol : "") : eol + eol + text + gaps[0];
      if (held && !/\n[ \t]*\n[ \t]*$/.test(gaps[0])) return gaps[0] + eol + text + eol + eol;
      return gaps[0] + text + eol + eol;
    };

    // Which children are written as their source: block index at a block's first node, -1 for the rest of it,
    // null for a child written anew. Of blocks met out of their order (moved), the longest run in order is kept.
    const kept: (number | null)[] = new Array(doc.childCount).fill(null);
    const found: { child: number; block: number }[] = [];
    const holds = (i: number, block: number, same: (a: ProseNode, b: ProseNode) => boolean) =>
      blocks[block].nodes.every((node, p) => i + p < doc.childCount && same(doc.child(i + p), node));
    // Lists written item by item over the list read in their place: child index to block index.
    const byItems = new Map<number, number>();
    // Blocks edited where they stand, written over their source: child index to text.
    const overwritten = new Map<number, string>();
    for (let i = 0; i < doc.childCount; ) {
      const at = seen.get(doc.child(i));
      let block = at && at.part === 0 && holds(i, at.block, (a, b) => a === b) ? at.block : -1;
      // Where a block read from the source would stand: as many blocks past the last one found as children past it.
      const last = found[found.length - 1];
      const next = last ? last.block + 1 + i - (last.child + blocks[last.block].nodes.length) : i;
      const open = !at && next >= 0 && next < n;
      // A block edited back to what was read (a letter typed and taken back) is a new node equal to the old one.
      if (block < 0 && open && holds(i, next, (a, b) => a.eq(b))) block = next;
      if (block < 0 && open) {
        const text = rewrite(doc.child(i), blocks[next]);
        if (text !== null) {
          block = next;
          overwritten.set(i, text);
        }
      }
      // A list with an item changed, added or removed, where a list of its kind was read.
      if (block < 0 && open && sameList(doc.child(i), blocks[next])) {
        block = next;
        byItems.set(i, next);
      }
      if (block >= 0) {
        found.push({ child: i, block });
        i += blocks[block].nodes.length;
      } else i++;
    }
    for (const f of increasingRun(found)) {
      kept[f.child] = f.block;
      for (let p = 1; p < blocks[f.block].nodes.length; p++) kept[f.child + p] = -1;
    }
    // Two lists of one kind that meet where they did not before would read back as one list: both are written
    // anew, as the serializer keeps such neighbours apart.
    for (let i = 1; i < kept.length; i++) {
      const a = doc.child(i - 1);
      const b = doc.child(i);
      if (a.type !== b.type || !LISTS.has(a.type.name)) continue;
      const start = (j: number) => { let k = j; while (k > 0 && kept[k] === -1) k--; return k; };
      const ka = kept[start(i - 1)];
      const kb = kept[i];
      if (ka !== null && kb !== null && kb === ka + 1) continue;
      for (const j of [i - 1, i]) {
        for (let k = start(j); k < kept.length && (k === start(j) || kept[k] === -1); k++) kept[k] = null;
      }
    }
    // Two blocks written as their source that meet where they did not before (a block between them removed) may
    // read as one: indented code after indented code or after a list. The later one is then written anew, and the
    // serializer writes it so that it stands apart.
    for (let i = 1; i < kept.length; i++) {
      const kb = kept[i];
      if (kb === null || kb < 0 || overwritten.has(i) || byItems.has(i)) continue;
      let s = i - 1;
      while (s > 0 && kept[s] === -1) s--;
      const ka = kept[s];
      if (ka === null || ka < 0 || kb === ka + 1 || overwritten.has(s) || byItems.has(s)) continue;
      const gaps: string[] = [];
      for (let k = ka; k < kb; k++) gaps.push(gap(k));
      const text = source.slice(blocks[ka].from, blocks[ka].to) + joinGaps(gaps, false, false) + source.slice(blocks[kb].from, blocks[kb].to);
      const nodes = [...blocks[ka].nodes, ...blocks[kb].nodes];
      if (readsAsNodes(text, nodes.map((_n, p) => doc.child(s + p)), eol)) continue;
      for (let k = i; k < kept.length && (k === i || kept[k] === -1); k++) kept[k] = null;
    }

    let out = "";
    let anchor = -1;
    // Nodes for the serializer, and parts already written over their source.
    let run: (ProseNode | string)[] = [];
    // The block whose second part (of a split) opens the run.
    let splitAt = -2;
    const writeParts = (): string => {
      const parts: string[] = [];
      let nodes: ProseNode[] = [];
      const flush = () => {
        if (nodes.length > 0) parts.push(writeRun(nodes, eol));
        nodes = [];
      };
      for (const part of run) {
        if (typeof part !== "string") nodes.push(part);
        else {
          flush();
          parts.push(part);
        }
      }
      flush();
      return parts.join(eol + eol);
    };
    const reach = (b: number) => {
      out += between(anchor, b, run.length > 0 ? writeParts() : "", splitAt === anchor);
      run = [];
      anchor = b;
    };
    for (let i = 0; i < doc.childCount; i++) {
      const k = kept[i];
      if (k === null) {
        const part = splitRest(doc, i, kept[i - 1] ?? null, overwritten.has(i - 1));
        if (run.length === 0 && part !== null) splitAt = kept[i - 1]!;
        run.push(part ?? doc.child(i));
      }
      else if (k >= 0) {
        const text = overwritten.has(i)
          ? overwritten.get(i)!
          : byItems.get(i) === k ? writeItems(doc.child(i), blocks[k], source, eol) : source.slice(blocks[k].from, blocks[k].to);
        if (text === null) {
          run.push(doc.child(i));
          continue;
        }
        reach(k);
        out += text;
      }
    }
    reach(n);
    return out;
  };

  // A list read from `block`, written with each item that is still the one read (or equal to it) as its source
  // lines, and each other item by the serializer under the marker of the item it stands in for.
  const writeItems = (list: ProseNode, block: SourceBlock, source: string, eol: string): string | null => {
    const items = block.items!;
    const index = new Map<ProseNode, number>();
    items.forEach((it, k) => index.set(it.node, k));
    const match: number[] = [];
    let next = 0;
    list.forEach((child) => {
      let k = index.get(child) ?? -1;
      if (k < next) k = next < items.length && child.eq(items[next].node) ? next : -1;
      match.push(k);
      if (k >= 0) next = k + 1;
    });
    const taken = new Set(match);
    const gapAt = (k: number) => source.slice(items[k].to, items[k + 1].from);
    const usual = items.length > 1 ? gapAt(0) : list.attrs.spread ? eol + eol : eol;
    let out = "";
    let prev = -1;
    let lastSlot = -2;
    let failed = false;
    list.forEach((child, _offset, c) => {
      let slot = match[c];
      let text: string | null;
      if (slot >= 0) text = source.slice(items[slot].from, items[slot].to);
      else {
        // The item this one stands in for (the next one read, if nothing else took it) lends its marker; an item
        // added after another takes the same bullet or the next number.
        let mark: string;
        if (prev + 1 < items.length && !taken.has(prev + 1)) {
          slot = prev + 1;
          taken.add(slot);
          mark = marker(source, items[slot]);
        } else mark = prev >= 0 ? following(marker(source, items[prev])) : marker(source, items[0]);
        text = underMarker(writeRun([list.type.create(list.attrs, [child])], eol), mark, eol);
      }
      if (text === null) failed = true;
      if (c > 0) out += slot >= 0 && slot === lastSlot + 1 && lastSlot >= 0 ? gapAt(lastSlot) : usual;
      out += text ?? "";
      if (slot >= 0) prev = slot;
      lastSlot = slot;
    });
    // An ordered list starts at its first marker's number: that must still be the number the editor holds.
    const start = /^ *(\d+)/.exec(out);
    if (list.type.name === "ordered_list" && (!start || Number(start[1]) !== Number(list.attrs.order ?? 1))) return null;
    return failed ? null : out;
  };

  // The second part of a paragraph split in two (Enter), the first part written over the paragraph read: the read
  // paragraph's source from the split on, when that reads as the part shown (no reference link made inline, no
  // character reference decoded). Otherwise the part for the serializer, without the blank a split after a word
  // left at its start, or the line break of a split at a line's end (no renderer shows them, and a blank would be
  // written as a character reference).
  // Null when the node is no such part.
  const splitRest = (doc: ProseNode, i: number, before: number | null, rewritten: boolean): ProseNode | string | null => {
    const node = doc.child(i);
    if (before === null || before < 0 || !rewritten || node.type.name !== "paragraph") return null;
    const read = layout!.blocks[before].nodes;
    const head = doc.child(i - 1);
    if (read.length !== 1 || head.type !== node.type || read[0].textContent !== head.textContent + node.textContent) return null;
    // What the split left at the part's start: line breaks of the source's lines, blanks.
    let lead = 0;
    const content: ProseNode[] = [];
    node.forEach((child) => {
      if (content.length > 0) content.push(child);
      else if (child.type.name === "hardbreak" && child.attrs.isInline) lead++;
      else if (child.isText) {
        const text = child.text!.replace(/^[ \t\r\n]+/, "");
        lead += child.text!.length - text.length;
        if (text !== "") content.push(node.type.schema.text(text, child.marks));
      } else content.push(child);
    });
    const rest = lead > 0 ? node.type.create(node.attrs, content, node.marks) : node;
    const old = read[0];
    const cut = head.content.size;
    const span = layout!.spans.get(old);
    if (!span || rest.content.size === 0 || !old.content.cut(cut).eq(node.content)) return rest;
    const map = buildTextMap(old, layout!.source, span.from, span.to);
    if (!map || map.start.length !== old.content.size) return rest;
    // Markup between the last blank and the first character (an opening delimiter) belongs to this part; the
    // indentation of a continuation line does not.
    const { source } = layout!;
    let from = cut + lead > 0 ? map.end[cut + lead - 1] : span.from;
    while (from < span.to && (source[from] === " " || source[from] === "\t")) from++;
    const text = source.slice(from, span.to);
    return readsAs(text, rest, layout!.eol) ? text : rest;
  };

  return {
    setLayout: (next) => {
      layout = next;
      seen = new WeakMap();
      rewrites = new WeakMap();
      next?.blocks.forEach((b, block) => b.nodes.forEach((node, part) => seen.set(node, { block, part })));
    },
    write,
  };
}

const LIST_MARK = /^( {0,3})([-+*]|\d{1,9}[.)])( +|(?=\r?\n|$))/;

// A changed list can be written item by item over the list read where it stands: same kind and looseness.
function sameList(node: ProseNode, block: SourceBlock): boolean {
  const read = block.nodes[0];
  return LISTS.has(node.type.name) && block.items !== undefined && block.nodes.length === 1 && read.type === node.type &&
    read.attrs.spread === node.attrs.spread;
}

// An item's marker as written in the source, with the spaces before its content (one, where more would make code).
function marker(source: string, item: SourceItem): string {
  const m = LIST_MARK.exec(source.slice(item.from, item.to));
  if (!m) return "- ";
  const space = m[3].length >= 1 && m[3].length <= 4 ? m[3] : " ";
  return m[1] + m[2] + space;
}

// The marker of the item after one: the same bullet, or the next number.
function following(mark: string): string {
  const m = /^( *)(\d+)([.)])( +)$/.exec(mark);
  return m ? m[1] + String(Number(m[2]) + 1) + m[3] + m[4] : mark;
}

// A one-item list as the serializer wrote it, put under `mark`: the first line's marker swapped, the lines after it
// moved to the new content column.
function underMarker(text: string, mark: string, eol: string): string | null {
  const lines = text.split(eol);
  const m = LIST_MARK.exec(lines[0]);
  if (!m) return null;
  const width = m[0].length;
  const pad = " ".repeat(mark.length);
  const from = " ".repeat(width);
  lines[0] = mark + lines[0].slice(width);
  for (let i = 1; i < lines.length; i++) {
    if (lines[i].startsWith(from)) lines[i] = pad + lines[i].slice(width);
  }
  return lines.join(eol);
}

// The longest subsequence whose blocks come in increasing order.
function increasingRun<T extends { block: number }>(items: T[]): T[] {
  const tails: number[] = [];
  const prev: number[] = new Array(items.length).fill(-1);
  for (let i = 0; i < items.length; i++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (items[tails[mid]].block < items[i].block) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) prev[i] = tails[lo - 1];
    tails[lo] = i;
  }
  const out: T[] = [];
  for (let i = tails.length > 0 ? tails[tails.length - 1] : -1; i >= 0; i = prev[i]) out.unshift(items[i]);
  return out;
}

// A block as JSON without the blanks around its soft line breaks and without their marks: the reading drops the
// blanks (and the host shows none), so a break typed beside a blank or inside bold reads back as the block shown.
function aroundBreaks(node: ProseNode): string {
  return JSON.stringify(node.toJSON(), (_key, value: unknown) => {
    if (!Array.isArray(value) || !value.some((c) => c?.type === "hardbreak" && c.attrs?.isInline)) return value;
    const out = value.map((c) => ({ ...c }));
    out.forEach((c, i) => {
      if (c.type !== "hardbreak" || !c.attrs?.isInline) return;
      // A break drawn inside bold is the break drawn beside it.
      delete c.marks;
      if (out[i - 1]?.type === "text") out[i - 1].text = out[i - 1].text.replace(/[ \t]+$/, "");
      if (out[i + 1]?.type === "text") out[i + 1].text = out[i + 1].text.replace(/^[ \t]+/, "");
    });
    return out.filter((c) => c.type !== "text" || c.text !== "");
  });
}
