// Scroll shadows for the rich editor's tables; the editor owns its wrappers, so nothing is wrapped or classed.
import { createScrollShadows } from "../../tableFrames";

const PORTS =
  ":scope > table, :scope > .tableWrapper, li > table, li > .tableWrapper, blockquote > table, blockquote > .tableWrapper";

export function attachRichTableShadows(root: HTMLElement): () => void {
  const editable = () => (root.matches(".ProseMirror") ? root : root.querySelector<HTMLElement>(".ProseMirror")) ?? root;
  return createScrollShadows({
    root,
    classNames: { base: "rich-table-scroll-shadow", left: "is-left", right: "is-right" },
    getScrollports: () => Array.from(editable().querySelectorAll<HTMLElement>(PORTS)),
    observeContent: (port) => (port.tagName === "TABLE" ? port : port.querySelector(":scope > table")),
  });
}
