// Emphasis next to CJK text that CommonMark refuses (for example `**「強調」**です`) is repaired in the syntax tree.
import { $remark } from "@milkdown/kit/utils";
import type { PhrasingContent, Text } from "mdast";
import { eachParent, type AnyNode } from "./shared";

const CJK_RANGES: [number, number][] = [
  [0x1100, 0x11ff], [0x3040, 0x30ff], [0x3130, 0x318f], [0x3400, 0x4dbf], [0x4e00, 0x9fff], [0xa960, 0xa97f],
  [0xac00, 0xd7ff], [0xf900, 0xfaff], [0x20000, 0x2a6df], [0x2a700, 0x2ebef], [0x30000, 0x3134f],
];
const OPENING = new Set([..."'\"‘“‹«([{<〈《「『（［｛"]);
const CLOSING = new Set([..."'\"’”›»)]}>〉》」』）］｝.,!?;:…。、，！？；："]);
const MARKERS: [string, "strong" | "emphasis" | "delete"][] = [
  ["**", "strong"], ["__", "strong"], ["~~", "delete"], ["*", "emphasis"], ["_", "emphasis"],
];
const CJK_TEST = /[\u1100-\u11ff\u3040-\u30ff\u3130-\u318f\u3400-\u4dbf\u4e00-\u9fff\ua960-\ua97f\uac00-\ud7ff\uf900-\ufaff]|[\ud840-\ud87f\ud880-\ud88d][\udc00-\udfff]/;

export function isCjk(ch: string | undefined): boolean {
  if (ch === undefined) return false;
  const cp = ch.codePointAt(0)!;
  return CJK_RANGES.some(([lo, hi]) => cp >= lo && cp <= hi);
}

function firstCore(text: string): string | undefined {
  for (const ch of text) if (!OPENING.has(ch)) return ch;
  return undefined;
}

function lastCore(text: string): string | undefined {
  const chars = [...text];
  for (let i = chars.length - 1; i >= 0; i--) if (!CLOSING.has(chars[i])) return chars[i];
  return undefined;
}

function firstChar(text: string): string | undefined {
  for (const ch of text) return ch;
  return undefined;
}

function valueOf(node: AnyNode): string {
  if (node.type === "image") return (node as { alt?: string }).alt ?? "";
  return typeof node.value === "string" ? node.value : "";
}

function deepText(nodes: AnyNode[]): string {
  let s = "";
  for (const n of nodes) s += valueOf(n) + (n.children ? deepText(n.children as AnyNode[]) : "");
  return s;
}

// A text node counts only when its source is its value: escapes or entities in it mean a marker may be escaped.
function plainText(node: AnyNode, source: string | null): node is AnyNode & Text {
  if (node.type !== "text" || source === null) return false;
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  return start !== undefined && end !== undefined && source.slice(start, end) === node.value;
}

function text(value: string): Text {
  return { type: "text", value };
}

// The content of a repaired run: inline code, links, images and text, nothing else.
export function parseRunContent(value: string): PhrasingContent[] {
  const out: PhrasingContent[] = [];
  const pattern = /(`+)([^`]|[^`][\s\S]*?[^`])\1(?!`)|(!?)\[((?:\\.|[^\]\\])*)\]\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)(?:\s+("[^"]*"|'[^']*'|\([^)]*\)))?\s*\)/g;
  let last = 0;
  for (const m of value.matchAll(pattern)) {
    if (m.index! > last) out.push(text(value.slice(last, m.index)));
    if (m[1]) out.push({ type: "inlineCode", value: m[2] });
    else {
      let url = m[5];
      if (url.startsWith("<")) url = url.slice(1, -1);
      const title = m[6] ? m[6].slice(1, -1) : null;
      const label = m[4].replace(/\\([[\]\\])/g, "$1");
      if (m[3]) out.push({ type: "image", url, alt: label, title });
      else out.push({ type: "link", url, title, children: [text(label)] });
    }
    last = m.index! + m[0].length;
  }
  if (last < value.length) out.push(text(value.slice(last)));
  return out;
}

function markerAt(value: string, at: number): [string, "strong" | "emphasis" | "delete"] | null {
  if (escaped(value, at)) return null;
  for (const m of MARKERS) if (value.startsWith(m[0], at)) return m;
  return null;
}

function escaped(value: string, at: number): boolean {
  let n = 0;
  for (let i = at - 1; i >= 0 && value[i] === "\\"; i--) n++;
  return n % 2 === 1;
}

function findMarker(value: string, marker: string, from: number): number {
  let i = value.indexOf(marker, from);
  while (i >= 0 && escaped(value, i)) i = value.indexOf(marker, i + 1);
  return i;
}

function accepted(inner: string, after: string): boolean {
  return isCjk(firstCore(inner)) && isCjk(lastCore(inner)) && isCjk(firstChar(after));
}

// One text node: runs opened and closed inside it.
function splitSingle(node: Text): PhrasingContent[] | null {
  const value = node.value;
  const out: PhrasingContent[] = [];
  let start = 0;
  let i = 0;
  let changed = false;
  while (i < value.length) {
    const m = markerAt(value, i);
    let done = false;
    if (m) {
      const close = findMarker(value, m[0], i + m[0].length);
      if (close > i + m[0].length) {
        const inner = value.slice(i + m[0].length, close);
        if (!/^\s|\s$/.test(inner) && accepted(inner, value.slice(close + m[0].length))) {
          if (i > start) out.push(text(value.slice(start, i)));
          out.push({ type: m[1], children: parseRunContent(inner) } as PhrasingContent);
          i = close + m[0].length;
          start = i;
          changed = true;
          done = true;
        }
      }
    }
    if (!done) i += value.codePointAt(i)! > 0xffff ? 2 : 1;
  }
  if (!changed) return null;
  if (start < value.length) out.push(text(value.slice(start)));
  return out;
}

// Runs opened in one text node and closed in a later sibling text node; one repair per call.
function joinAcross(kids: AnyNode[], source: string | null): boolean {
  for (let a = 0; a < kids.length; a++) {
    const open = kids[a];
    if (!plainText(open, source)) continue;
    const value = open.value;
    for (let i = 0; i < value.length; i += value.codePointAt(i)! > 0xffff ? 2 : 1) {
      const m = markerAt(value, i);
      if (!m) continue;
      for (let b = a + 1; b < kids.length; b++) {
        const closeNode = kids[b];
        if (!plainText(closeNode, source)) continue;
        const at = findMarker(closeNode.value, m[0], 0);
        if (at < 0) continue;
        const head = value.slice(i + m[0].length);
        const tail = closeNode.value.slice(0, at);
        const between = kids.slice(a + 1, b);
        const inner = head + deepText(between) + tail;
        if (!accepted(inner, closeNode.value.slice(at + m[0].length))) continue;
        const children = [...(head ? [text(head)] : []), ...(between as PhrasingContent[]), ...(tail ? [text(tail)] : [])];
        const rebuilt: AnyNode[] = [];
        if (i > 0) rebuilt.push(text(value.slice(0, i)) as AnyNode);
        rebuilt.push({ type: m[1], children } as AnyNode);
        const after = closeNode.value.slice(at + m[0].length);
        if (after) rebuilt.push(text(after) as AnyNode);
        kids.splice(a, b - a + 1, ...rebuilt);
        return true;
      }
    }
  }
  return false;
}

function worthALook(kids: AnyNode[]): boolean {
  const all = deepText(kids);
  return CJK_TEST.test(all) && /[*_~]/.test(all);
}

export function repairCjkEmphasis(tree: AnyNode, source: string | null): void {
  eachParent(tree, (parent) => {
    const kids = parent.children as AnyNode[];
    if (!kids.some((k) => k.type === "text") || !worthALook(kids)) return;
    // Each repair removes markers, so this ends; the bound only guards against a fault.
    for (let round = 0; round < kids.length + 16 && joinAcross(kids, source); round++);
    for (let k = kids.length - 1; k >= 0; k--) {
      if (!plainText(kids[k], source)) continue;
      const parts = splitSingle(kids[k] as unknown as Text);
      if (parts) kids.splice(k, 1, ...(parts as AnyNode[]));
    }
  });
}

export const cjkEmphasisRemark = $remark("tolvCjkEmphasisRemark", () => () => (tree, file) => {
  const source = typeof file?.value === "string" ? file.value : null;
  repairCjkEmphasis(tree as AnyNode, source);
});

export const cjkEmphasisConstruct = [cjkEmphasisRemark].flat();
