// Callouts: a quote whose first paragraph starts with `[!TYPE]`.
import { $nodeSchema, $remark } from "@milkdown/kit/utils";
import type { Handle } from "mdast-util-to-markdown";
import { calloutIconSpec } from "./calloutIcons";
import { calloutDefaultTitle, calloutTypeOf, normaliseCalloutType, parseCalloutMarker } from "./calloutMarker";
import { eachParent, type AnyNode } from "./shared";

export {
  CALLOUT_TYPES,
  calloutDefaultTitle,
  calloutTypeOf,
  normaliseCalloutType,
  parseCalloutMarker,
  type CalloutMarker,
} from "./calloutMarker";

const VALUE_KINDS = new Set(["text", "inlineCode", "html", "inlineMath"]);
const RUN_KINDS = new Set(["emphasis", "strong", "delete", "link"]);

function inlineText(nodes: AnyNode[]): string {
  let s = "";
  for (const n of nodes) {
    if (VALUE_KINDS.has(n.type)) s += n.value ?? "";
    else if (n.type === "break") s += "\n";
    else if (RUN_KINDS.has(n.type) && n.children) s += inlineText(n.children as AnyNode[]);
  }
  return s;
}

// Removes `count` characters from the front of the runs; a run straddling the end is cut, never dropped whole.
function removeFront(nodes: AnyNode[], count: number): number {
  while (count > 0 && nodes.length > 0) {
    const n = nodes[0];
    if (VALUE_KINDS.has(n.type)) {
      const v = n.value ?? "";
      if (v.length <= count) {
        nodes.shift();
        count -= v.length;
      } else {
        n.value = v.slice(count);
        count = 0;
      }
    } else if (n.type === "break") {
      nodes.shift();
      count -= 1;
    } else if (RUN_KINDS.has(n.type) && n.children) {
      count = removeFront(n.children as AnyNode[], count);
      if (n.children.length === 0) nodes.shift();
    } else {
      break;
    }
  }
  return count;
}

function isEmptyParagraph(p: AnyNode): boolean {
  const kids = (p.children ?? []) as AnyNode[];
  return kids.every((k) => (k.type === "text" && (k.value ?? "").trim() === "") || k.type === "break");
}

// The title as written in the source (code spans and emphasis kept), when the marker line can be found there.
function writtenTitle(first: AnyNode, source: string | null, title: string | null): string | null {
  const at = first.position?.start.offset;
  if (title === null || source === null || at === undefined) return title;
  const line = source.slice(at, source.indexOf("\n", at) < 0 ? source.length : source.indexOf("\n", at)).replace(/\r$/, "");
  const m = /^\s*\[![A-Za-z][A-Za-z0-9_-]*\][+-]?[ \t]+(.*)$/.exec(line);
  return m && m[1].trim() !== "" ? m[1].trim() : title;
}

// The body's first paragraph starts where the marker's characters end, when they stand in the source as read.
function moveStart(first: AnyNode, source: string | null, removed: string): void {
  const p = first.position;
  if (!p || p.start.offset === undefined) return;
  if (source === null) {
    delete first.position;
    return;
  }
  const start = p.start.offset;
  const nl = removed.indexOf("\n");
  if (nl < 0) {
    // The marker may be written with markup among its characters (`*[!NOTE] body*`, `*[!NOTE]* body`,
    // `\[!NOTE] body`): that markup stays before the start, as the quote's markers do.
    let at = start;
    let k = 0;
    while (k < removed.length && at < source.length && source[at] !== "\n") {
      if (source[at] === removed[k]) k++;
      else if (source[at] === "\\" && source[at + 1] === removed[k]) {
        at++;
        k++;
      } else if (!/[*_~]/.test(source[at])) break;
      at++;
    }
    if (k < removed.length) delete first.position;
    else p.start = { line: p.start.line, column: p.start.column + at - start, offset: at };
    return;
  }
  const lineEnd = source.indexOf("\n", start);
  if (lineEnd < 0) return;
  const next = lineEnd + 1;
  const prefix = /^[ \t>]*/.exec(source.slice(next))![0].length;
  p.start = { line: p.start.line + 1, column: prefix + 1, offset: next + prefix };
}

export const calloutRemark = $remark("tolvCalloutRemark", () => () => (tree, file) => {
  const source = typeof file?.value === "string" ? file.value : null;
  eachParent(tree as AnyNode, (parent) => {
    parent.children.forEach((child, i) => {
      const quote = child as AnyNode;
      if (quote.type !== "blockquote" || !quote.children?.length || quote.children[0].type !== "paragraph") return;
      const first = quote.children[0] as AnyNode;
      const text = inlineText(first.children as AnyNode[]);
      const marker = parseCalloutMarker(text);
      if (!marker) return;
      const title = writtenTitle(first, source, marker.title);
      removeFront(first.children as AnyNode[], marker.length);
      moveStart(first, source, text.slice(0, marker.length));
      const children = [...quote.children];
      let inlineBody = marker.inlineBody;
      if (isEmptyParagraph(first)) {
        children.shift();
        // The body begins on the next block, so it is written there too.
        inlineBody = false;
      }
      (parent.children as unknown[])[i] = {
        type: "callout",
        calloutType: marker.type,
        calloutRawType: marker.rawType,
        calloutTitle: title,
        calloutInlineBody: inlineBody,
        calloutFold: marker.fold,
        children: children.length > 0 ? children : [{ type: "paragraph", children: [] }],
        position: quote.position,
      };
    });
  });
});

export const calloutSchema = $nodeSchema("callout", () => ({
  group: "block",
  content: "block+",
  defining: true,
  attrs: {
    type: { default: "generic" },
    rawType: { default: "note" },
    title: { default: null },
    inlineBody: { default: false },
    fold: { default: "" },
  },
  parseDOM: [
    {
      tag: "blockquote[data-callout-type]",
      priority: 100,
      getAttrs: (dom) => {
        const el = dom as HTMLElement;
        const rawType = normaliseCalloutType(el.getAttribute("data-callout-raw-type") ?? el.getAttribute("data-callout-type") ?? "");
        // Collapsed whitespace: a pasted title with line breaks would otherwise spill into the body when written.
        const title = (el.getAttribute("data-callout-title") ?? "").replace(/\s+/g, " ").trim();
        return {
          type: calloutTypeOf(el.getAttribute("data-callout-type") ?? rawType),
          rawType,
          title: title === "" ? null : title,
          inlineBody: el.getAttribute("data-callout-inline-body") === "true",
          fold: /^[+-]$/.test(el.getAttribute("data-callout-fold") ?? "") ? el.getAttribute("data-callout-fold") : "",
        };
      },
      contentElement: (dom) => {
        const el = dom as HTMLElement;
        const content = el.querySelector(":scope > .markdown-callout-content");
        if (content) return content as HTMLElement;
        const copy = el.cloneNode(true) as HTMLElement;
        if (copy.firstElementChild?.classList.contains("markdown-callout-title")) copy.firstElementChild.remove();
        return copy;
      },
    },
  ],
  toDOM: (node) => {
    const type = calloutTypeOf(node.attrs.type as string) === "generic" ? "generic" : (node.attrs.type as string);
    const attrs: Record<string, string> = {
      class: "markdown-callout markdown-callout-" + type,
      "data-callout-type": type,
      "data-callout-raw-type": node.attrs.rawType as string,
      "data-callout-inline-body": node.attrs.inlineBody ? "true" : "false",
    };
    if (node.attrs.title) attrs["data-callout-title"] = node.attrs.title as string;
    if (node.attrs.fold) attrs["data-callout-fold"] = node.attrs.fold as string;
    const shown = (node.attrs.title as string | null) ?? calloutDefaultTitle(node.attrs.rawType as string);
    return [
      "blockquote",
      attrs,
      ["div", { class: "markdown-callout-title", contenteditable: "false" }, calloutIconSpec(type), ["span", shown]],
      ["div", { class: "markdown-callout-content" }, 0],
    ];
  },
  parseMarkdown: {
    match: (node) => node.type === "callout",
    runner: (state, node, type) => {
      state
        .openNode(type, {
          type: node.calloutType,
          rawType: node.calloutRawType,
          title: node.calloutTitle ?? null,
          inlineBody: Boolean(node.calloutInlineBody),
          fold: typeof node.calloutFold === "string" ? node.calloutFold : "",
        })
        .next(node.children)
        .closeNode();
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "callout",
    runner: (state, node) => {
      state
        .openNode("callout", undefined, {
          calloutRawType: node.attrs.rawType,
          calloutTitle: node.attrs.title,
          calloutInlineBody: node.attrs.inlineBody,
          calloutFold: node.attrs.fold,
        })
        .next(node.content)
        .closeNode();
    },
  },
}));

export const calloutHandler: Handle = (node, _parent, state, info) => {
  const exit = state.enter("blockquote");
  const body = state.containerFlow(withoutEmptyLine(node as AnyNode) as never, state.createTracker(info).current()).replace(/\s+$/, "");
  exit();
  const fold = node.calloutFold === "+" || node.calloutFold === "-" ? node.calloutFold : "";
  const marker = "[!" + normaliseCalloutType(String(node.calloutRawType ?? "")) + "]" + fold;
  const title = node.calloutTitle == null ? "" : String(node.calloutTitle).trim();
  let text: string;
  if (title !== "") text = marker + " " + title + (body !== "" ? "\n" + body : "");
  else if (node.calloutInlineBody && body !== "") text = marker + " " + body;
  else text = marker + (body !== "" ? "\n" + body : "");
  return text
    .split("\n")
    .map((line) => (line === "" ? ">" : "> " + line))
    .join("\n");
};

// A container holding nothing but an empty paragraph (written as a `<br />` line) is written empty: the line
// would be a line break to any other reader.
export function withoutEmptyLine<T extends AnyNode>(node: T): T {
  const kids = (node.children ?? []) as AnyNode[];
  const only = kids.length === 1 ? kids[0] : null;
  const br = only?.type === "paragraph" && only.children?.length === 1 && (only.children[0] as AnyNode).type === "html" &&
    (only.children[0] as AnyNode).value === "<br />";
  return br ? { ...node, children: [] } : node;
}

export const calloutConstruct = [calloutRemark, calloutSchema].flat();
