// Enter or F2 on a selected formula opens its source; math typed into ordinary text becomes a formula as soon as
// it is complete.
import type { Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import { NodeSelection, Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import { matchDisplayMath, scanInlineMath } from "./constructs/mathScan";
import { MATH_EDIT_EVENT } from "./mathView";

export const mathInputKey = new PluginKey("tolv-math-input");
const MATH_CHARS = /[$\\()[\]]/;
const MATH_NODES = new Set(["inlineMath", "blockMath"]);

// Where the transactions changed the final document, each range two positions wider and clamped.
function changedRanges(trs: readonly Transaction[], size: number): [number, number][] {
  const ranges: [number, number][] = [];
  trs.forEach((tr, ti) => {
    const maps = tr.mapping.maps;
    maps.forEach((map, mi) => {
      map.forEach((_a, _b, start, end) => {
        let from = start;
        let to = end;
        for (let k = mi + 1; k < maps.length; k++) {
          from = maps[k].map(from, -1);
          to = maps[k].map(to, 1);
        }
        for (let u = ti + 1; u < trs.length; u++) {
          from = trs[u].mapping.map(from, -1);
          to = trs[u].mapping.map(to, 1);
        }
        ranges.push([Math.max(0, Math.min(from, to) - 2), Math.min(size, Math.max(from, to) + 2)]);
      });
    });
  });
  return ranges.length > 0 ? ranges : [[0, size]];
}

interface Replacement {
  from: number;
  to: number;
  node: ProseNode;
}

function blockReplacements(schema: Schema, block: ProseNode, pos: number, out: Replacement[]) {
  const inlineMath = schema.nodes.inlineMath;
  const blockMath = schema.nodes.blockMath;
  let plain = true;
  let text = "";
  block.forEach((child) => {
    if (child.isText) text += child.text;
    else if (child.type.name === "hardbreak") text += "\n";
    else plain = false;
  });
  if (plain && text !== "") {
    const lines = text.split("\n");
    const display = matchDisplayMath(lines, 0);
    if (display && display.endLine === lines.length - 1) {
      out.push({
        from: pos,
        to: pos + block.nodeSize,
        node: blockMath.create({ source: display.source, delimiter: display.delimiter, format: display.format }),
      });
      return;
    }
  }
  block.forEach((child, offset) => {
    if (!child.isText || child.marks.some((m) => m.type.name === "inlineCode")) return;
    for (const m of scanInlineMath(child.text!)) {
      const start = pos + 1 + offset;
      out.push({
        from: start + m.from,
        to: start + m.to,
        node: inlineMath.create({ source: m.source, delimiter: m.delimiter, format: "inline" }),
      });
    }
  });
}

// The transaction that turns complete math in the changed blocks into formulas, or null.
export function mathTypingTransaction(trs: readonly Transaction[], state: EditorState): Transaction | null {
  const { doc, schema } = state;
  if (!schema.nodes.inlineMath || !schema.nodes.blockMath) return null;
  const seen = new Set<number>();
  const replacements: Replacement[] = [];
  for (const [from, to] of changedRanges(trs, doc.content.size)) {
    if (!MATH_CHARS.test(doc.textBetween(from, to, "\n", "\n"))) continue;
    doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true;
      if (node.type.spec.code || seen.has(pos)) return false;
      seen.add(pos);
      blockReplacements(schema, node, pos, replacements);
      return false;
    });
  }
  if (replacements.length === 0) return null;
  replacements.sort((a, b) => b.from - a.from);
  const tr = state.tr;
  for (const r of replacements) {
    const $from = tr.doc.resolve(r.from);
    const $to = tr.doc.resolve(r.to);
    if (!$from.parent.canReplaceWith($from.index(), $to.indexAfter(), r.node.type)) continue;
    tr.replaceWith(r.from, r.to, r.node);
  }
  if (!tr.docChanged) return null;
  return tr.setMeta(mathInputKey, true);
}

export const mathInput = $prose(() => {
  // A replacement in the middle of an input-method composition breaks it, so none is made then.
  let composing = false;
  return new Plugin({
    key: mathInputKey,
    props: {
      handleKeyDown(view, event) {
        if (event.key !== "Enter" && event.key !== "F2") return false;
        const sel = view.state.selection;
        if (!(sel instanceof NodeSelection) || !MATH_NODES.has(sel.node.type.name)) return false;
        const dom = view.nodeDOM(sel.from);
        if (!(dom instanceof HTMLElement)) return false;
        dom.dispatchEvent(new CustomEvent(MATH_EDIT_EVENT, { cancelable: true }));
        event.preventDefault();
        return true;
      },
      handleDOMEvents: {
        compositionstart: () => {
          composing = true;
          return false;
        },
        compositionend: () => {
          composing = false;
          return false;
        },
      },
    },
    appendTransaction(trs, _old, state) {
      if (composing || !trs.some((tr) => tr.docChanged) || trs.some((tr) => tr.getMeta(mathInputKey))) return null;
      return mathTypingTransaction(trs, state);
    },
  });
});
