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
  // The same for a word typed into an item of a list: bytes changed outside that item (null: no such item).
  itemOutsideBytes: number | null;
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
  // Held over a thematic break, which no block of text is written over.
  adapter.setMarkdown("***\n");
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
      const item = typeInItem(body);
      const r = runParagraph(body);
      return { ...r, itemOutsideBytes: item.outside, meaningChanged: r.meaningChanged || item.meaningChanged, detail: r.detail + item.detail };
    },
  };

  // Bytes changed before `from` and after `to` of `body` in `edited`.
  function outside(body: string, edited: string, from: number, to: number): { bytes: number; prefix: number } {
    let prefix = 0;
    while (prefix < from && body[prefix] === edited[prefix]) prefix++;
    let suffix = 0;
    const tail = body.length - to;
    while (suffix < tail && body[body.length - 1 - suffix] === edited[edited.length - 1 - suffix]) suffix++;
    return { bytes: from - prefix + (tail - suffix), prefix };
  }

  // A word typed after the first space of the middle item of the middle list the source kept items of.
  function typeInItem(body: string): { outside: number | null; meaningChanged: boolean; detail: string } {
    load(editor, body);
    const doc = editor.view().state.doc;
    const lists = (layoutOf(doc)?.blocks ?? []).filter((b) => b.items && b.items.length > 1);
    if (lists.length === 0) return { outside: null, meaningChanged: false, detail: "" };
    const block = lists[Math.floor(lists.length / 2)];
    const at = Math.floor(block.items!.length / 2);
    const listNode = block.nodes[0];
    let listPos = 0;
    for (let i = 0; i < doc.childCount && doc.child(i) !== listNode; i++) listPos += doc.child(i).nodeSize;
    let itemPos = listPos + 1;
    for (let i = 0; i < at; i++) itemPos += listNode.child(i).nodeSize;
    const first = listNode.child(at).firstChild;
    if (!first || first.type.name !== "paragraph") return { outside: null, meaningChanged: false, detail: "" };
    let pos = -1;
    first.forEach((child, p) => {
      if (pos >= 0 || !child.isText || child.marks.length > 0) return;
      const space = child.text!.indexOf(" ");
      if (space >= 0) pos = itemPos + 2 + p + space + 1;
    });
    if (pos < 0) return { outside: null, meaningChanged: false, detail: "" };
    const v = editor.view();
    v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pos)).insertText(WORD));
    const edited = editor.adapter.getMarkdown();
    const item = block.items![at];
    const { bytes, prefix } = outside(body, edited, item.from, item.to);
    let detail = bytes > 0 ? ` item edit changed ${bytes} bytes outside: ${JSON.stringify(edited.slice(prefix, prefix + 200))}` : "";
    const meaningChanged = !readsAs(edited, editor.view().state.doc);
    if (meaningChanged) detail += ` edited item reads back otherwise: ${JSON.stringify(edited.slice(item.from, item.from + 300))}`;
    return { outside: bytes, meaningChanged, detail };
  }

  function runParagraph(body: string): Omit<RoundTripResult, "itemOutsideBytes"> {
    {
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
      const { bytes: outsideBytes, prefix } = outside(body, edited, block.from, block.to);
      if (outsideBytes > 0) detail += ` edit changed ${outsideBytes} bytes outside: ${JSON.stringify(edited.slice(prefix, prefix + 200))}`;
      if (!readsAs(edited, editor.view().state.doc)) {
        meaningChanged = true;
        detail += ` edited paragraph reads back otherwise: ${JSON.stringify(edited.slice(block.from, block.from + 300))}`;
      }
      return { identical, outsideBytes, meaningChanged, detail };
    }
  }
}

export function percentile(values: number[], p: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
