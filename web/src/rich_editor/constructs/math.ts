// TeX formulas as their own nodes: the syntax-tree pass that reads the pre-pass's placeholders, the two node
// types and their writers. The node views and the typing rule are in ../math*.ts.
import { $nodeSchema, $remark } from "@milkdown/kit/utils";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Handle } from "mdast-util-to-markdown";
import type { RootContent } from "mdast";
import { eachParent, type AnyNode } from "./shared";
import { matchDisplayMath, mathMarkdown, readPlaceholder, scanInlineMath, type Placeholder } from "./mathScan";

const DELIMITERS = new Set(["paren", "bracket", "dollar"]);
const FORMATS = new Set(["inline", "block"]);

export interface MathAttrs {
  source: string;
  delimiter: string;
  format: string;
}

export function mathAttrs(display: boolean, source: unknown, delimiter: unknown, format: unknown): MathAttrs {
  return {
    source: typeof source === "string" ? source : "",
    delimiter: typeof delimiter === "string" && DELIMITERS.has(delimiter) ? delimiter : display ? "bracket" : "dollar",
    format: typeof format === "string" && FORMATS.has(format) ? format : display ? "block" : "inline",
  };
}

export function nodeMarkdown(node: ProseNode): string {
  const display = node.type.name === "blockMath";
  return mathMarkdown(display, node.attrs.source as string, node.attrs.delimiter as string, node.attrs.format as string);
}

type Html = { type: "html"; value: string };
const isHtml = (n: unknown): n is Html => (n as AnyNode)?.type === "html";

// A placeholder at `i` of a children list: the whole span in one node (1) or its opening tag and `</span>` (2).
function placeholderAt(children: readonly unknown[], i: number): { p: Placeholder; width: number } | null {
  const first = children[i];
  if (!isHtml(first)) return null;
  const whole = readPlaceholder(first.value, false);
  if (whole) return { p: whole, width: 1 };
  const next = children[i + 1];
  if (isHtml(next) && next.value === "</span>") {
    const open = readPlaceholder(first.value, true);
    if (open) return { p: open, width: 2 };
  }
  return null;
}

export const mathRemark = $remark("tolvMathRemark", () => () => (tree) => {
  eachParent(tree as AnyNode, (parent) => {
    const children = parent.children as unknown[];
    for (let i = 0; i < children.length; i++) {
      const child = children[i] as AnyNode;
      if (child.type !== "paragraph" || !child.children) continue;
      const n = child.children.length;
      if (n < 1 || n > 2) continue;
      const found = placeholderAt(child.children, 0);
      if (!found || found.p.kind !== "display" || found.width !== n) continue;
      // The paragraph's place in the source stays with the formula (a save writes an untouched one back as read).
      children[i] = {
        type: "blockMath", value: found.p.source, mathDelimiter: found.p.delimiter, mathFormat: found.p.format,
        position: child.position,
      };
    }
    for (let i = 0; i < children.length; i++) {
      const found = placeholderAt(children, i);
      if (!found || found.p.kind !== "inline") continue;
      children.splice(i, found.width, {
        type: "inlineMath", value: found.p.source, mathDelimiter: found.p.delimiter, mathFormat: found.p.format,
      } as unknown as RootContent);
    }
  });
});

function domAttrs(kind: "inline" | "block", attrs: MathAttrs) {
  return {
    class: `rich-math-node rich-math-${kind}`,
    "data-tolv-math-node": kind,
    "data-tolv-math-source": attrs.source,
    "data-tolv-math-delimiter": attrs.delimiter,
    "data-tolv-math-format": attrs.format,
  };
}

function readDom(dom: HTMLElement, display: boolean): MathAttrs {
  return mathAttrs(
    display,
    dom.getAttribute("data-tolv-math-source") ?? "",
    dom.getAttribute("data-tolv-math-delimiter"),
    dom.getAttribute("data-tolv-math-format"),
  );
}

const ATTRS = (display: boolean) => ({
  source: { default: "" },
  delimiter: { default: display ? "bracket" : "dollar" },
  format: { default: display ? "block" : "inline" },
});

export const inlineMathSchema = $nodeSchema("inlineMath", () => ({
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  attrs: ATTRS(false),
  parseDOM: [{ tag: 'span[data-tolv-math-node="inline"]', getAttrs: (dom) => readDom(dom as HTMLElement, false) }],
  toDOM: (node) => ["span", domAttrs("inline", node.attrs as MathAttrs), nodeMarkdown(node)],
  parseMarkdown: {
    match: (node) => node.type === "inlineMath",
    runner: (state, node, type) => {
      const n = node as unknown as { value?: unknown; mathDelimiter?: unknown; mathFormat?: unknown };
      state.addNode(type, mathAttrs(false, n.value, n.mathDelimiter, n.mathFormat));
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "inlineMath",
    runner: (state, node) => {
      state.addNode("html", undefined, nodeMarkdown(node));
    },
  },
}));

export const blockMathSchema = $nodeSchema("blockMath", () => ({
  group: "block",
  atom: true,
  isolating: true,
  selectable: true,
  attrs: ATTRS(true),
  parseDOM: [{ tag: 'div[data-tolv-math-node="block"]', getAttrs: (dom) => readDom(dom as HTMLElement, true) }],
  toDOM: (node) => ["div", domAttrs("block", node.attrs as MathAttrs), nodeMarkdown(node)],
  parseMarkdown: {
    match: (node) => node.type === "blockMath",
    runner: (state, node, type) => {
      const n = node as unknown as { value?: unknown; mathDelimiter?: unknown; mathFormat?: unknown };
      state.addNode(type, mathAttrs(true, n.value, n.mathDelimiter, n.mathFormat));
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "blockMath",
    runner: (state, node) => {
      state.addNode("html", undefined, nodeMarkdown(node));
    },
  },
}));

// Text that the scanner would read as a formula on the next load gets its `$` opener escaped: `\$x$` was read
// as the text `$x$` and must not come back as a formula. (The serializer already escapes a backslash before
// punctuation, so `\(` and `\[` in text come out safe.)
export function escapeMathOpeners(written: string, atLineStart: boolean): string {
  if (!written.includes("$")) return written;
  let text = written;
  if (atLineStart && text.trim().startsWith("$$") && matchDisplayMath([text], 0)) {
    const lead = /^\s*/.exec(text)![0].length;
    text = text.slice(0, lead) + "\\" + text.slice(lead);
  }
  const matches = scanInlineMath(text).filter((m) => m.delimiter === "dollar");
  for (let k = matches.length - 1; k >= 0; k--) text = text.slice(0, matches[k].from) + "\\" + text.slice(matches[k].from);
  return text;
}

export function mathTextHandler(base: Handle): Handle {
  return (node, parent, state, info) => {
    const written = base(node, parent, state, info);
    const before = info.before ?? "";
    // Quoted lines start with `>`, so the pre-pass never reads display math there.
    const lineStart = (before === "" || before.endsWith("\n")) && !state.stack.includes("blockquote");
    return escapeMathOpeners(written, lineStart);
  };
}

export const mathConstruct = [mathRemark, inlineMathSchema, blockMathSchema].flat();
