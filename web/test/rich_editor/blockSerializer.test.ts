import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditorAdapter, type RichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { frameworkWriterOf } from "../../src/rich_editor/plainWriter";
import { hasLooseList, postPass } from "../../src/rich_editor/markdownPasses";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { CORPUS } from "./corpus";
import { createBlockSerializer } from "../../src/rich_editor/blockSerializer";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

let adapter: RichEditorAdapter;
let root: HTMLElement;

beforeAll(async () => {
  root = document.createElement("div");
  document.body.append(root);
  adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
});

const view = () => editorViewOf(root)!;

// The document written by runs of blocks (as ranges and changed blocks are), not over its source.
const runs = () => adapter.getMarkdownRange({ from: 0, to: view().state.doc.content.size });

// The whole document through the framework's own serializer, as the editor wrote it before blocks were kept.
function plain(): string {
  const doc = view().state.doc;
  return postPass(frameworkWriterOf(doc.type.schema)!(doc), !hasLooseList(doc));
}

function random(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

// One seeded edit: typing in a block, splitting one, joining two, or dropping whole blocks (which brings lists,
// quotes and code together that were apart).
function edit(next: () => number) {
  const v = view();
  const doc = v.state.doc;
  const pick = (n: number) => Math.floor(next() * n);
  const kind = pick(4);
  if (kind === 3 && doc.childCount > 1) {
    const first = pick(doc.childCount - 1);
    const count = 1 + pick(Math.min(2, doc.childCount - 1 - first));
    let from = 0;
    for (let i = 0; i < first; i++) from += doc.child(i).nodeSize;
    let to = from;
    for (let i = first; i < first + count; i++) to += doc.child(i).nodeSize;
    v.dispatch(v.state.tr.delete(from, to));
    return;
  }
  const spots: number[] = [];
  doc.descendants((node, p) => {
    if (node.isTextblock && node.type.spec.code !== true) for (let k = 0; k <= node.content.size; k++) spots.push(p + 1 + k);
    return true;
  });
  if (spots.length === 0) return;
  const at = spots[pick(spots.length)];
  const tr = v.state.tr.setSelection(TextSelection.create(doc, at));
  try {
    if (kind === 0) v.dispatch(tr.insertText(["z", " *", "1. ", "- ", "`"][pick(5)]));
    else if (kind === 1) v.dispatch(tr.split(at));
    else v.dispatch(tr.join(v.state.doc.resolve(at).before(1)));
  } catch {
    // not every spot can be split or joined
  }
}

describe("writing kept blocks", () => {
  const documents = CORPUS.flatMap(([name, input, expected]) =>
    expected === undefined ? [[name, input] as const] : [[name, input] as const, [`${name} (written)`, expected] as const],
  );

  it.each(documents)("matches the whole-document writer: %s", (_name, markdown) => {
    adapter.setMarkdown("");
    expect(adapter.setMarkdown(markdown)).toBe(markdown);
    expect(runs()).toBe(plain());
  });

  it("matches it after seeded edits over the corpus", () => {
    const joined = CORPUS.map(([, input]) => input);
    for (let seed = 0; seed < 40; seed++) {
      const next = random(7 + seed);
      // A few corpus documents side by side, so different kinds of block meet.
      const picked = [0, 1, 2].map(() => joined[Math.floor(next() * joined.length)]);
      adapter.setMarkdown("");
      adapter.setMarkdown(picked.join("\n\n"));
      for (let round = 0; round < 12; round++) {
        edit(next);
        expect(runs(), `seed ${seed} round ${round}`).toBe(plain());
      }
    }
    // Forty documents take a few seconds when the machine is busy; the bound only stops a hung run.
  }, 60_000);

  it("writes the whole document when a run's own writing cannot be told apart from the probe", () => {
    adapter.setMarkdown("");
    adapter.setMarkdown("a\n\nb\n\nc\n");
    const doc = view().state.doc;
    const texts = (d: typeof doc) => Array.from({ length: d.childCount }, (_, i) => d.child(i).textContent);
    // A writer with a trailer of its own after the last block.
    const whole = (d: typeof doc) => texts(d).join("\n\n") + "\nEND";
    expect(createBlockSerializer(whole)(doc)).toBe(whole(doc));
  });

  it("keeps adjacent lists apart in the way the whole writer does", () => {
    adapter.setMarkdown("");
    adapter.setMarkdown("- a\n- b\n\npara\n\n- c\n\n1. d\n\n```\ncode\n```\n\n    x\n");
    const v = view();
    // Drop the paragraph: the two bullet lists meet.
    const first = v.state.doc.child(0).nodeSize;
    v.dispatch(v.state.tr.delete(first, first + v.state.doc.child(1).nodeSize));
    expect(runs()).toBe(plain());
    // The second list took the other bullet, as it does when written whole.
    expect(runs()).toMatch(/^\* a\n\* b\n- c\n/);
    // Saved over the source, the two lists are written anew for the same reason; the rest keeps its source.
    expect(adapter.getMarkdown()).toBe("* a\n* b\n- c\n\n1. d\n\n```\ncode\n```\n\n    x\n");
  });
});
