// Block-level HTML comments: kept as invisible atoms and written back verbatim.
import { $nodeSchema, $remark } from "@milkdown/kit/utils";
import type { Parents } from "mdast";
import { eachParent, loneHtmlValue, type AnyNode } from "./shared";

const COMMENT_PARENTS = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

export function isWholeComment(value: string): boolean {
  const v = value.trim();
  return v.startsWith("<!--") && v.endsWith("-->") && v.length >= 7 && !v.slice(4, -3).includes("-->");
}

export function isPageBreakValue(value: string): boolean {
  return value.trim().toLowerCase() === "<!-- pagebreak -->";
}

export const htmlCommentRemark = $remark("tolvHtmlCommentRemark", () => () => (tree) => {
  eachParent(tree as AnyNode, (parent: Parents) => {
    parent.children.forEach((child, i) => {
      const node = child as AnyNode;
      const direct = node.type === "html" && COMMENT_PARENTS.has(parent.type);
      const value = direct ? (node.value ?? "") : node.type === "paragraph" ? loneHtmlValue(node) : null;
      if (value === null) return;
      const v = value.trim();
      if (!v.startsWith("<!--") || !v.endsWith("-->") || isPageBreakValue(v)) return;
      (parent.children as unknown[])[i] = { type: "htmlComment", value: v, position: node.position };
    });
  });
});

export const htmlCommentSchema = $nodeSchema("htmlComment", () => ({
  group: "block",
  atom: true,
  selectable: false,
  attrs: { value: { default: "" } },
  parseDOM: [
    {
      tag: 'div[data-tolv-html-comment="true"]',
      // Pasted HTML can carry any data-value; only a real comment is accepted, or it would reach the file as raw HTML.
      getAttrs: (dom) => {
        const value = (dom as HTMLElement).getAttribute("data-value") ?? "";
        return isWholeComment(value) ? { value: value.trim() } : false;
      },
    },
  ],
  toDOM: (node) => [
    "div",
    { class: "tolv-html-comment", "data-tolv-html-comment": "true", "data-value": node.attrs.value, "aria-hidden": "true" },
  ],
  parseMarkdown: {
    match: (node) => node.type === "htmlComment",
    runner: (state, node, type) => {
      state.addNode(type, { value: String(node.value ?? "") });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "htmlComment",
    runner: (state, node) => {
      state.addNode("html", undefined, node.attrs.value as string);
    },
  },
}));

export const htmlCommentConstruct = [htmlCommentRemark, htmlCommentSchema].flat();
