// `<!-- pagebreak -->` as its own selectable block, the element the host renders for it.
import { $nodeSchema, $remark } from "@milkdown/kit/utils";
import { eachParent, loneHtmlValue, type AnyNode } from "./shared";
import { isPageBreakValue } from "./htmlComment";

export const PAGE_BREAK = "<!-- pagebreak -->";

export const pageBreakRemark = $remark("tolvPageBreakRemark", () => () => (tree) => {
  eachParent(tree as AnyNode, (parent) => {
    parent.children.forEach((child, i) => {
      const value = loneHtmlValue(child as AnyNode);
      if (value !== null && isPageBreakValue(value)) (parent.children as unknown[])[i] = { type: "pageBreak", position: (child as AnyNode).position };
    });
  });
});

export const pageBreakSchema = $nodeSchema("pageBreak", () => ({
  group: "block",
  atom: true,
  isolating: true,
  selectable: true,
  parseDOM: [{ tag: 'div[data-tolv-page-break="true"]' }],
  toDOM: () => ["div", { class: "tolv-page-break", "data-tolv-page-break": "true" }],
  parseMarkdown: {
    match: (node) => node.type === "pageBreak",
    runner: (state, _node, type) => {
      state.addNode(type);
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "pageBreak",
    runner: (state) => {
      state.addNode("html", undefined, PAGE_BREAK);
    },
  },
}));

export const pageBreakConstruct = [pageBreakRemark, pageBreakSchema].flat();
