// One document through the editor as a user would meet it: opened, saved with no net edit, then one word typed in
// a middle paragraph and saved again. The editor's own reading is the judge of meaning: what a save wrote, read
// back, must be the document the editor held.
import { TextSelection } from "@milkdown/kit/prose/state";
import { Node, type Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createRichEditorAdapter, type RichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { layoutOf } from "../../src/rich_editor/sourceParse";

export interface RoundTripResult {
  identical: boolean;
  // Source bytes outside the edited paragraph not kept in place (null: no paragraph to type in).
  outsideBytes: number | null;
  meaningChanged: boolean;
  detail: string;
}

export interface RoundTripBench {
  run(body: string): RoundTripResult;
}

export const WORD = "tolv ";

// Every top-level block written by the serializer: the same content, held over a source it was not read from (a
// block typed into and taken back would still be written as its source bytes).
export function holdOverOtherSource(adapter: RichEditorAdapter, view: () => EditorView): void {
  const held = view().state.doc.toJSON();
  adapter.setMarkdown("\u0001");
  const v = view();
  v.dispatch(v.state.tr.replaceWith(0, v.state.doc.content.size, Node.fromJSON(v.state.schema, held).content));
}

export async function createRoundTripBench(): Promise<RoundTripBench> {
  const make = async () => {
    const root = document.createElement("div");
    document.body.append(root);
    const adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
    return { adapter, view: () => editorViewOf(root)! };
  };
  const editor = await make();
  const reader = await make();
  // Loads `text` afresh (not as a change to what was shown).
  const load = (e: { adapter: RichEditorAdapter }, text: string) => {
    e.adapter.setMarkdown(text === "" ? "x\n" : "");
    e.adapter.setMarkdown(text);
  };
  const readsAs = (text: string, doc: ProseNode) => {
    load(reader, text);
    // Two editors, two schemas: the documents are compared by their contents.
    const same = JSON.stringify(reader.view().state.doc.toJSON()) === JSON.stringify(doc.toJSON());
    return same;
  };

  return {
    run(body: string): RoundTripResult {
      load(editor, body);
      const saved = editor.adapter.getMarkdown();
      const identical = saved === body;
      let meaningChanged = !identical && !readsAs(saved, editor.view().state.doc);
      let detail = identical ? "" : `unchanged save differs: ${JSON.stringify(saved.slice(0, 300))}`;
      // The top-level paragraph nearest the middle with a space to type after.
      const doc = editor.view().state.doc;
      const layout = layoutOf(doc);
      const candidates: { index: number; pos: number }[] = [];
      doc.forEach((node, offset, index) => {
        if (node.type.name !== "paragraph") return;
        let pos = -1;
        node.descendants((child, p) => {
          if (pos >= 0 || !child.isText || child.marks.length > 0) return pos < 0;
          const at = child.text!.indexOf(" ");
          if (at >= 0) pos = offset + 1 + p + at + 1;
          return false;
        });
        if (pos >= 0) candidates.push({ index, pos });
      });
      if (candidates.length === 0 || !layout) return { identical, outsideBytes: null, meaningChanged, detail };
      const pick = candidates[Math.floor(candidates.length / 2)];
      const node = doc.child(pick.index);
      const block = layout.blocks.find((b) => b.nodes.includes(node));
      if (!block) return { identical, outsideBytes: null, meaningChanged, detail };
      const v = editor.view();
      v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pick.pos)).insertText(WORD));
      const edited = editor.adapter.getMarkdown();
      let prefix = 0;
      while (prefix < block.from && body[prefix] === edited[prefix]) prefix++;
      let suffix = 0;
      const tail = body.length - block.to;
      while (suffix < tail && body[body.length - 1 - suffix] === edited[edited.length - 1 - suffix]) suffix++;
      const outsideBytes = block.from - prefix + (tail - suffix);
      if (outsideBytes > 0) detail += ` edit changed ${outsideBytes} bytes outside: ${JSON.stringify(edited.slice(prefix, prefix + 200))}`;
      if (!readsAs(edited, editor.view().state.doc)) {
        meaningChanged = true;
        detail += ` edited paragraph reads back otherwise: ${JSON.stringify(edited.slice(block.from, block.from + 300))}`;
      }
      return { identical, outsideBytes, meaningChanged, detail };
    },
  };
}

export function percentile(values: number[], p: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
