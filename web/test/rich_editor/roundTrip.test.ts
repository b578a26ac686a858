import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditorAdapter, type RichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { CORPUS } from "./corpus";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

let adapter: RichEditorAdapter;
let root: HTMLElement;

beforeAll(async () => {
  root = document.createElement("div");
  document.body.append(root);
  adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
});

describe("round trip", () => {
  it("holds at least sixty documents", () => expect(CORPUS.length).toBeGreaterThanOrEqual(60));

  // A save with no edit writes the source as it was read; the serializer's own writing of the whole document
  // (what a range or a changed block gets) is the second entry.
  it.each(CORPUS)("%s", (_name, input, expected) => {
    adapter.setMarkdown("");
    expect(adapter.setMarkdown(input)).toBe(input);
    expect(adapter.getMarkdown()).toBe(input);
    const out = written();
    expect(out).toBe(expected ?? input);
    // A fixed point: loading what was written writes it again unchanged.
    adapter.setMarkdown("");
    expect(adapter.setMarkdown(out)).toBe(out);
    expect(written()).toBe(out);
  });
});

// Deterministic pseudo-random numbers, so a failure can be replayed.
function random(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

describe("an edit inside one block", () => {
  const documents = CORPUS.map(([, input, expected]) => expected ?? input).filter((d) => d.includes("\n\n"));
  it.each(documents.map((d, i) => [i, d] as const))("changes no byte outside that block (%i)", (i, markdown) => {
    const next = random(1000 + i);
    for (let round = 0; round < 5; round++) {
      adapter.setMarkdown("");
      expect(adapter.setMarkdown(markdown)).toBe(markdown);
      const spots: { pos: number; block: number }[] = [];
      const state = editorState();
      state.doc.forEach((block, offset, index) => {
        block.descendants((node, p) => {
          if (node.isText) for (let k = 0; k <= node.text!.length; k++) spots.push({ pos: offset + 1 + p + k, block: index });
          return true;
        });
      });
      if (spots.length === 0) return;
      const spot = spots[Math.floor(next() * spots.length)];
      const blockAlone = blockMarkdown(spot.block);
      dispatchInsert(spot.pos, "z");
      const after = adapter.getMarkdown();
      let prefix = 0;
      while (prefix < markdown.length && markdown[prefix] === after[prefix]) prefix++;
      let suffix = 0;
      while (suffix < markdown.length - prefix && markdown[markdown.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++;
      expect(markdown.length - prefix - suffix).toBeLessThanOrEqual(blockAlone.length);
    }
  });
});

function written(): string {
  return adapter.getMarkdownRange({ from: 0, to: editorState().doc.content.size });
}

function viewOf() {
  return editorViewOf(root)!;
}
function editorState() {
  return viewOf().state;
}
function dispatchInsert(pos: number, text: string) {
  const v = viewOf();
  v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, pos)).insertText(text));
}
function blockMarkdown(index: number): string {
  const doc = editorState().doc;
  let from = 0;
  for (let i = 0; i < index; i++) from += doc.child(i).nodeSize;
  return adapter.getMarkdownRange({ from, to: from + doc.child(index).nodeSize }) + "z";
}
