// Serialising a document by its top-level blocks. Nodes are immutable, so the Markdown of a run of unchanged blocks
// is kept and only changed runs are serialised again; the runs are joined as the whole-document writer joins them.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";

// A block whose join depends on its neighbour (adjacent lists change bullets, list items decide tightness): it is
// serialised together with its neighbours, never apart from them.
const BOUND = new Set(["bullet_list", "ordered_list", "list_item", "code_block"]);
// Written after each run, so the run's own last newline is told apart from the one the writer adds at the end.
const PROBE = "x";
const JOIN = "\n\n";

interface Run {
  nodes: ProseNode[];
  text: string;
}

export function createBlockSerializer(whole: (doc: ProseNode) => string): (doc: ProseNode) => string {
  const cache = new WeakMap<ProseNode, Run>();

  const runText = (doc: ProseNode, nodes: ProseNode[]): string | null => {
    const first = nodes[0];
    const hit = cache.get(first);
    if (hit && hit.nodes.length === nodes.length && hit.nodes.every((n, i) => n === nodes[i])) return hit.text;
    const paragraph = doc.type.schema.nodes.paragraph;
    const probe = paragraph.create(null, doc.type.schema.text(PROBE));
    const out = whole(doc.type.create(doc.attrs, [...nodes, probe]));
    const tail = JOIN + PROBE + "\n";
    if (!out.endsWith(tail)) return null;
    const text = out.slice(0, out.length - tail.length);
    if (text === "" || text.endsWith("\n")) return null;
    cache.set(first, { nodes, text });
    return text;
  };

  return (doc: ProseNode): string => {
    if (doc.childCount < 2 || doc.type !== doc.type.schema.topNodeType) return whole(doc);
    const runs: ProseNode[][] = [];
    let current: ProseNode[] = [];
    doc.forEach((node) => {
      const prev = current[current.length - 1];
      if (prev && !BOUND.has(prev.type.name) && !BOUND.has(node.type.name)) {
        runs.push(current);
        current = [];
      }
      current.push(node);
    });
    runs.push(current);
    const parts: string[] = [];
    for (const nodes of runs) {
      let text: string | null;
      try {
        text = runText(doc, nodes);
      } catch {
        text = null;
      }
      // A run the probe cannot frame is written with the whole document.
      if (text === null) return whole(doc);
      parts.push(text);
    }
    return parts.join(JOIN) + "\n";
  };
}
