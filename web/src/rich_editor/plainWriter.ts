// The framework's serializer, without its per-node rebuild of the schema's node and mark list: the state looks its
// writer up in a schema view holding one entry, which finds the real writer in a list built once, in the same order.
import { SerializerState } from "@milkdown/kit/transformer";
import type { Mark, Node as ProseNode, Schema } from "@milkdown/kit/prose/model";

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
  const dispatch: Target = {
    name: "dispatch",
    spec: { toMarkdown: { match: () => true, runner: (state, target, node) => find(target).spec.toMarkdown!.runner(state, target, node) } },
  };
  const view = { ...schema, nodes: { dispatch }, marks: {} } as unknown as Schema;
  return SerializerState.create(view, remark);
}
