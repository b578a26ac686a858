// The framework's serializer, without its per-node rebuild of the schema's node and mark list: the state looks its
// writer up in a schema view holding one entry, which finds the real writer in a list built once, in the same order.
import { SerializerState } from "@milkdown/kit/transformer";
import { Node, type Mark, type Node as ProseNode, type Schema } from "@milkdown/kit/prose/model";

type Writer = (state: SerializerState, target: ProseNode | Mark, node?: ProseNode) => unknown;
interface Target {
  name: string;
  spec: { toMarkdown?: { match: (target: ProseNode | Mark) => boolean; runner: Writer } };
}

type Remark = Parameters<SerializerState["toString"]>[0];

// The framework's own serializer of each schema seen, so a check can hold the two writers side by side.
const frameworkWriters = new WeakMap<Schema, (doc: ProseNode) => string>();
export const frameworkWriterOf = (schema: Schema) => frameworkWriters.get(schema) ?? null;

export function createPlainWriter(schema: Schema, remark: Remark, framework: (doc: ProseNode) => string): (doc: ProseNode) => string {
  frameworkWriters.set(schema, framework);
  // The link is the outermost mark, so an emphasis inside a link's text closes inside it and never splits the link.
  const link = schema.marks.link?.spec as { priority?: number } | undefined;
  if (link) link.priority = 10;
  const targets = Object.values({ ...schema.nodes, ...schema.marks }) as unknown as Target[];
  const find = (target: ProseNode | Mark): Target => {
    const found = targets.find((x) => x.spec.toMarkdown!.match(target));
    if (!found) throw new Error(`no Markdown writer for ${target.type.name}`);
    return found;
  };
  // The marks of each inline node that has more than one, in the order they are opened (noted afresh each time
  // its parent is written, as a node may stand among other neighbours in another document).
  const orders = new WeakMap<ProseNode, readonly Mark[]>();
  const dispatch: Target = {
    name: "dispatch",
    spec: {
      toMarkdown: {
        match: () => true,
        runner: (state, target, node) => {
          if (target instanceof Node) {
            if (target.inlineContent) noteMarkOrders(target, orders);
            return find(target).spec.toMarkdown!.runner(state, target, node);
          }
          const order = node ? orders.get(node) : undefined;
          if (!order) return find(target).spec.toMarkdown!.runner(state, target, node);
          // Any of the node's marks opens them all, in its order (opening a mark already open does nothing).
          for (const mark of order) if (find(mark).spec.toMarkdown!.runner(state, mark, node)) return true;
          return false;
        },
      },
    },
  };
  const view = { ...schema, nodes: { dispatch }, marks: {} } as unknown as Schema;
  return SerializerState.create(view, remark);
}

// A mark that goes on past a node is opened outside the marks that end with it: `***foo* bar**` is strong over
// `*foo* bar`, not emphasis and strong over `foo` and strong again over ` bar`, which the host reads otherwise.
// Marks that end together keep the framework's order (the link outermost), except a strikethrough over exactly a
// link's text, which goes outside it as it does around an address the host links by itself.
function noteMarkOrders(parent: ProseNode, orders: WeakMap<ProseNode, readonly Mark[]>): void {
  const kids: ProseNode[] = [];
  parent.forEach((child) => kids.push(child));
  kids.forEach((child, i) => {
    if (child.marks.length < 2) return;
    const reach = (mark: Mark) => {
      let j = i + 1;
      while (j < kids.length && mark.isInSet(kids[j].marks)) j++;
      return j - i;
    };
    const base = (mark: Mark) => (mark.type.name === "inlineCode" ? 2 : mark.type.name === "link" ? 0 : 1);
    const ranked = child.marks.map((mark, k) => ({ mark, k, reach: reach(mark), base: base(mark) }));
    ranked.sort((a, b) => {
      // Code is written last: its writer writes the text itself.
      if ((a.base === 2) !== (b.base === 2)) return a.base === 2 ? 1 : -1;
      if (a.reach !== b.reach) return b.reach - a.reach;
      const strikeAndLink = (x: Mark, y: Mark) => x.type.name === "strike_through" && y.type.name === "link";
      if (strikeAndLink(a.mark, b.mark)) return -1;
      if (strikeAndLink(b.mark, a.mark)) return 1;
      return a.base - b.base || a.k - b.k;
    });
    orders.set(child, ranked.map((r) => r.mark));
  });
}
