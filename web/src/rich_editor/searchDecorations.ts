// In-document search: every occurrence of the tool bar's query is marked in the rich editor's text. The marks are
// decorations only; the selection, the document and its Markdown never see them.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";

export const searchKey = new PluginKey<string>("tolv-search");

export const SEARCH_DELAY_MS = 80;
export const LARGE_SEARCH_DELAY_MS = 180;
export const LARGE_SEARCH_CHARS = 180_000;
// Above this size every state would recompute thousands of one-character hits.
export const SHORT_QUERY_DOC_LIMIT = 250_000;

export interface LoweredText {
  text: string;
  // Offset in the original text of each lowered code unit, plus one entry for the end.
  map: Int32Array | null;
}

// Only Lithuanian, Turkish and Azeri have language-sensitive lower-casing; elsewhere the plain rule is the
// locale's rule, and much cheaper in the engine.
const SPECIAL_CASING = /^(?:lt|tr|az)\b/i;
let pageLower: ((text: string) => string) | null = null;
function lower(text: string): string {
  if (!pageLower) {
    let tag = "";
    try {
      tag = new Intl.Collator().resolvedOptions().locale;
    } catch {
      tag = typeof navigator === "undefined" ? "" : navigator.language;
    }
    pageLower = SPECIAL_CASING.test(tag) ? (t) => t.toLocaleLowerCase() : (t) => t.toLowerCase();
  }
  return pageLower(text);
}

const pointCache = new Map<number, string>();
function lowerPoint(cp: number): string {
  let low = pointCache.get(cp);
  if (low === undefined) {
    low = lower(String.fromCodePoint(cp));
    pointCache.set(cp, low);
  }
  return low;
}

// Lower-cases and remembers where each lowered unit came from, because lower-casing may change the length
// ("İ" becomes two units) and hits must land on the original text.
export function lowerWithMap(text: string): LoweredText {
  const lowered = lower(text);
  // A length-preserving lower-casing maps unit to unit unless a contraction (which needs U+0307) met an expansion.
  if (lowered.length === text.length && !text.includes("\u0307")) return { text: lowered, map: null };
  const parts: string[] = [];
  const map: number[] = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i)!;
    const low = lowerPoint(cp);
    for (let k = 0; k < low.length; k++) map.push(i);
    parts.push(low);
    i += cp > 0xffff ? 2 : 1;
  }
  map.push(text.length);
  return { text: parts.join(""), map: Int32Array.from(map) };
}

// Text nodes are shared between states, so a node is lowered once however often the marks are recomputed.
const loweredNodes = new WeakMap<ProseNode, LoweredText>();
function loweredNode(node: ProseNode): LoweredText {
  let low = loweredNodes.get(node);
  if (!low) {
    low = lowerWithMap(node.text!);
    loweredNodes.set(node, low);
  }
  return low;
}

// Non-overlapping hits of an already lowered query, as [start, end) offsets in the original text.
export function findHits(text: string, loweredQuery: string, low: LoweredText = lowerWithMap(text)): Array<[number, number]> {
  const hits: Array<[number, number]> = [];
  if (loweredQuery === "" || text === "") return hits;
  const length = loweredQuery.length;
  for (let at = low.text.indexOf(loweredQuery); at >= 0; at = low.text.indexOf(loweredQuery, at + length)) {
    if (!low.map) {
      hits.push([at, at + length]);
      continue;
    }
    const start = low.map[at];
    // An end inside one character's expansion takes the whole character.
    let endIndex = at + length;
    while (endIndex < low.text.length && low.map[endIndex] === low.map[endIndex - 1]) endIndex++;
    const end = low.map[endIndex];
    if (end > start) hits.push([start, end]);
  }
  return hits;
}

function isCodeText(node: ProseNode): boolean {
  return node.marks.some((mark) => mark.type.name === "inlineCode" || mark.type.spec.code === true);
}

// The view's own set builder compares every hit with every top-level block, which takes tens of milliseconds
// for thousands of hits in a long document; built per block and joined, the cost follows the hits. (The join is
// the set's constructor, which takes its local decorations and [start, end, child set] triples.)
const JoinedSet = DecorationSet as unknown as new (local: Decoration[], children: Array<number | DecorationSet>) => DecorationSet;

function blockHits(block: ProseNode, lowered: string): Decoration[] {
  const decorations: Decoration[] = [];
  block.descendants((node, pos) => {
    if (node.type.spec.code || node.type.name === "code_block") return false;
    if (node.isText) {
      if (isCodeText(node)) return false;
      for (const [start, end] of findHits(node.text!, lowered, loweredNode(node))) {
        decorations.push(Decoration.inline(pos + start, pos + end, { class: "search-mark" }));
      }
      return false;
    }
    // Math, images, raw HTML and other atoms hold no searchable text.
    return !node.isAtom;
  });
  return decorations;
}

export function searchDecorationSet(doc: ProseNode, rawQuery: string): DecorationSet {
  const query = rawQuery.trim();
  if (query === "") return DecorationSet.empty;
  if (query.length < 2 && doc.content.size > SHORT_QUERY_DOC_LIMIT) return DecorationSet.empty;
  const lowered = lower(query);
  const children: Array<number | DecorationSet> = [];
  doc.forEach((block, offset) => {
    if (block.isAtom || block.type.spec.code || block.type.name === "code_block") return;
    if (block.isText) return;
    const decorations = blockHits(block, lowered);
    if (decorations.length > 0) children.push(offset, offset + block.nodeSize, DecorationSet.create(block, decorations));
  });
  return children.length === 0 ? DecorationSet.empty : new JoinedSet([], children);
}

export function searchPlugin(): Plugin<string> {
  // Recomputed for every state; a state with the same document and query reuses the last set.
  let lastDoc: ProseNode | null = null;
  let lastQuery = "";
  let lastSet = DecorationSet.empty;
  return new Plugin<string>({
    key: searchKey,
    state: {
      init: () => "",
      apply: (tr, value) => {
        const meta = tr.getMeta(searchKey);
        return typeof meta === "string" ? meta : value;
      },
    },
    props: {
      decorations(state: EditorState) {
        const query = searchKey.getState(state) ?? "";
        if (state.doc !== lastDoc || query !== lastQuery) {
          lastSet = searchDecorationSet(state.doc, query);
          lastDoc = state.doc;
          lastQuery = query;
        }
        return lastSet;
      },
    },
  });
}

export interface SearchScheduler {
  schedule(query: string): void;
  destroy(): void;
}

// Each new query replaces a pending one; long documents wait longer, because every state recomputes all hits.
export function createSearchScheduler(reportedLength: () => number, apply: (query: string) => void): SearchScheduler {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const clear = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    schedule(query) {
      clear();
      const delay = reportedLength() > LARGE_SEARCH_CHARS ? LARGE_SEARCH_DELAY_MS : SEARCH_DELAY_MS;
      timer = setTimeout(() => {
        timer = null;
        apply(query.trim());
      }, delay);
    },
    destroy: clear,
  };
}
