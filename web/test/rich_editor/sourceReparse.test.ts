import { describe, expect, it, vi } from "vitest";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { createRichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { layoutOf, type SourceLayout } from "../../src/rich_editor/sourceParse";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { CORPUS } from "./corpus";
import { waitOutMilkdownTimers } from "./milkdownTimers";

waitOutMilkdownTimers();

// How many characters each reading of the editor read.
const reads = vi.hoisted(() => ({ lengths: [] as number[] }));
vi.mock("../../src/rich_editor/sourceParse", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../src/rich_editor/sourceParse")>();
  return {
    ...real,
    createSourceParser: (...args: Parameters<typeof real.createSourceParser>) => {
      const parse = real.createSourceParser(...args);
      return (markdown: string) => {
        reads.lengths.push(markdown.length);
        return parse(markdown);
      };
    },
  };
});

async function editor(value: string) {
  const root = document.createElement("div");
  document.body.append(root);
  const adapter = await createRichEditorAdapter({ root, value, onChange: () => {} });
  return { adapter, view: editorViewOf(root)! };
}

// The text read again by the blocks it changed, against the same text read whole by an editor whose own edit
// left it nothing to read by: the same document, the same Markdown written, the same source of every node.
async function differential(seed: number, start: string, steps: number) {
  const rnd = random(seed);
  const a = await editor(start);
  const b = await editor(start);
  let text = start;
  let short = 0;
  try {
    for (let step = 0; step < steps; step++) {
      const before = text;
      // Back to the start now and then, so that what an edit left behind does not pile up.
      text = step % 15 === 14 ? start : randomEdit(text, rnd);
      const where = `seed ${seed} step ${step}: ${changeAt(before, text)}`;
      reads.lengths = [];
      a.adapter.setMarkdown(text);
      if (reads.lengths.length > 0 && reads.lengths[0] < text.length) short++;
      // An edit of its own: the editor's document then has no source to read from.
      b.view.dispatch(b.view.state.tr.insertText("q", 1));
      b.adapter.setMarkdown(text);
      const da = a.view.state.doc;
      const db = b.view.state.doc;
      expect(da.toJSON(), where).toEqual(db.toJSON());
      expect(a.adapter.getMarkdown(), where).toBe(b.adapter.getMarkdown());
      expect(layoutShape(da, layoutOf(da)), where).toEqual(layoutShape(db, layoutOf(db)));
    }
  } finally {
    a.adapter.destroy();
    b.adapter.destroy();
  }
  return short;
}

describe("a changed text read again by its changed blocks", () => {
  const folder = join(process.cwd(), "test/rich_editor/documents");
  // The documents without reference definitions: with them every text is read whole.
  const documents = readdirSync(folder)
    .map((f) => readFileSync(join(folder, f), "utf8"))
    .filter((md) => !/\]:/.test(md));
  const constructs = CORPUS.map(([, md]) => md)
    .filter((md) => !/\]:|\[\^/.test(md))
    .join("\n");
  // [name, text, least share of edits read by their blocks]
  const starts: [string, string, number][] = [
    ["the real-looking documents", documents.join("\n\n"), 0.3],
    ["one of each construct, no blank lines kept between them", constructs, 0],
    ["the same with CRLF", constructs.replace(/\r?\n/g, "\r\n"), 0],
  ];

  it.each(starts)("%s: random edits give what a whole reading gives", async (_name, start, share) => {
    const seed = Number(process.env.TOLV_REPARSE_SEED ?? Math.floor(Math.random() * 2 ** 31));
    console.log(`reparse differential seed ${seed}`);
    const steps = 150;
    const short = await differential(seed, start, steps);
    expect(short, `seed ${seed}`).toBeGreaterThanOrEqual(steps * share);
    // A bound against a hang only: the steps take some 20 s alone and many times that on a busy machine.
  }, 900_000);

  it("one key in the middle of a long document reads the blocks around it only", async () => {
    const paragraph = (n: number) => `Paragraph ${n} with **bold**, *emphasis*, \`code\` and a [link](p${n}.md). `.repeat(6);
    const blocks: string[] = [];
    for (let n = 0; n < 400; n++)
      blocks.push(n % 5 === 0 ? `## Part ${n}` : n % 7 === 0 ? "```js\nlet x = 1;\n```" : n % 9 === 0 ? "- a\n- b" : paragraph(n));
    const value = blocks.join("\n\n") + "\n";
    const { adapter, view } = await editor(value);
    try {
      const at = value.indexOf("Paragraph 201 with") + 4;
      const typed = value.slice(0, at) + "x" + value.slice(at);
      reads.lengths = [];
      adapter.setMarkdown(typed);
      expect(reads.lengths).toHaveLength(1);
      expect(reads.lengths[0]).toBeLessThan(2000);
      expect(adapter.getMarkdown()).toBe(typed);
      expect(view.state.doc.textContent).toContain("Paraxgraph 201");
    } finally {
      adapter.destroy();
    }
  });

  // What these change reaches past the blocks around the edit, or comes from elsewhere in the text.
  it.each([
    ["a fence opened swallows the rest", "a\n\nb\n\nc\n\nd\n", (t: string) => t.replace("b\n", "```\nb\n")],
    ["a fence closed", "a\n\n```\nb\n\nc\n\nd\n", (t: string) => t.replace("```\nb", "b")],
    ["an HTML comment opened", "a\n\nb\n\nc\n\nd\n", (t: string) => t.replace("b\n", "<!--\nb\n")],
    ["a display formula opened", "a\n\nb\n\nc\n\n$$\n\nd\n", (t: string) => t.replace("b\n", "$$\nb\n")],
    ["a reference definition added", "[x] a\n\nb\n\nc\n\nd\n", (t: string) => t.replace("d\n", "d\n\n[x]: /u\n")],
    ["a footnote's definition added", "a[^1]\n\nb\n\nc\n\nd\n", (t: string) => t.replace("d\n", "d\n\n[^1]: note\n")],
    ["blank lines removed join paragraphs", "a\n\nb\n\nc\n\nd\n", (t: string) => t.replace("a\n\nb", "a\nb")],
    ["a setext underline", "a\n\nb\n\nc\n\nd\n", (t: string) => t.replace("b\n", "b\n===\n")],
    // The editor would write the list tight again, but the text given makes it loose.
    ["blank lines between a tight list's items", "a\n\n* b\n* c\n\nd\n", (t: string) => t.replace("* b\n", "* b\n\n\n")],
  ])("%s", async (_name, value, change) => {
    const { adapter, view } = await editor(value);
    const other = await editor(value);
    try {
      const next = change(value);
      adapter.setMarkdown(next);
      other.view.dispatch(other.view.state.tr.insertText("q", 1));
      other.adapter.setMarkdown(next);
      expect(view.state.doc.toJSON()).toEqual(other.view.state.doc.toJSON());
      expect(adapter.getMarkdown()).toBe(other.adapter.getMarkdown());
    } finally {
      adapter.destroy();
      other.adapter.destroy();
    }
  });

  // The block after the change is kept as it was, and the editor keeps the equal block before it too: a node may
  // not stand twice in the document, or two blocks share one note of where they were read from.
  it("a thematic break typed above an equal one: each block is a node of its own, read from its own lines", async () => {
    const { adapter, view } = await editor("a\n\n---\n\nb\n");
    try {
      adapter.setMarkdown("a\n***\n---\n\nb\n");
      const shape = layoutShape(view.state.doc, layoutOf(view.state.doc))!;
      expect(shape.blocks.map((b) => [b.from, b.to, ...b.nodes])).toEqual([[0, 1, 0], [2, 5, 1], [6, 9, 2], [11, 12, 3]]);
      expect(shape.spans).toEqual(["paragraph 0-1", "hr 2-5", "hr 6-9", "paragraph 11-12"]);
    } finally {
      adapter.destroy();
    }
  });

  // Blank lines typed between a tight list's items (in the source panel, say) are text the editor then writes,
  // through an edit of its own elsewhere.
  it("blank lines given between list items stay through a later edit in the editor", async () => {
    const { adapter, view } = await editor("Intro\n\n* one\n* two\n\nEnd\n");
    try {
      const given = "Intro\n\n* one\n\n\n* two\n\nEnd\n";
      expect(adapter.setMarkdown(given)).toBe(given);
      view.dispatch(view.state.tr.insertText("X", 1));
      expect(adapter.getMarkdown()).toBe("XIntro\n\n* one\n\n\n* two\n\nEnd\n");
    } finally {
      adapter.destroy();
    }
  });
});

// The change, with the lines around it.
function changeAt(before: string, after: string): string {
  let start = 0;
  while (start < before.length && before[start] === after[start]) start++;
  let tail = 0;
  while (tail < Math.min(before.length, after.length) - start && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  const from = Math.max(0, before.lastIndexOf("\n", Math.max(0, start - 200)));
  return `${JSON.stringify(before.slice(from, before.length - tail + 200))} -> ${JSON.stringify(after.slice(from, after.length - tail + 200))}`;
}

// Each block's lines, its list items' and every node's source, in document order.
function layoutShape(doc: ProseNode, layout: SourceLayout | null) {
  if (!layout) return null;
  const spans: (string | null)[] = [];
  const walk = (node: ProseNode) => {
    const span = layout.spans.get(node);
    spans.push(span ? `${node.type.name} ${span.from}-${span.to}` : null);
    if (!node.isTextblock && !node.isLeaf) node.forEach(walk);
  };
  doc.forEach(walk);
  return {
    source: layout.source,
    eol: layout.eol,
    definitions: layout.definitions,
    blocks: layout.blocks.map((b) => ({
      from: b.from,
      to: b.to,
      nodes: b.nodes.map((n) => doc.content.content.indexOf(n)),
      items: b.items?.map((it) => [it.from, it.to]),
    })),
    spans,
  };
}

function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FRAGMENTS = [
  "x", "word ", " ", "\n", "\n\n", "# ", "## ", "- ", "* ", "1. ", "2) ", "> ", "    ", "\t", "```", "```js\n", "~~~",
  "===", "---", "***", "|", "| a | b |\n| - | - |\n", "**", "_", "`", "[link](u)", "[ref]", "$",
  "$x$", "$$", "\\[", "<div>", "</div>", "<!--", "-->", "<br>", "![i](a b.png)", "- [ ] ", "+ ", "> [!NOTE]\n> ",
  "&amp;", "<", "\\", "{width=40}",
];

// A key, a word, a line, a cut or a paste: what the source panel hands over one pause at a time. (Definitions and
// footnotes, read across the whole text, have cases of their own.)
function randomEdit(text: string, rnd: () => number): string {
  const eol = text.includes("\r\n") ? "\r\n" : "\n";
  const pick = <T,>(xs: T[]) => xs[Math.floor(rnd() * xs.length)];
  let at = Math.floor(rnd() * (text.length + 1));
  // Never inside a line end's two characters.
  if (text[at - 1] === "\r" && text[at] === "\n") at++;
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  const fragment = () => pick(FRAGMENTS).replace(/\n/g, eol);
  const r = rnd();
  if (r < 0.35) return text.slice(0, at) + fragment() + text.slice(at);
  if (r < 0.5) return text.slice(0, lineStart) + fragment() + text.slice(lineStart);
  if (r < 0.7) {
    let end = Math.min(text.length, at + 1 + Math.floor(rnd() * 40));
    if (text[end - 1] === "\r" && text[end] === "\n") end++;
    return text.slice(0, at) + text.slice(end);
  }
  if (r < 0.8) {
    const lineEnd = text.indexOf("\n", at);
    return text.slice(0, lineStart) + (lineEnd < 0 ? "" : text.slice(lineEnd + 1));
  }
  let end = Math.min(text.length, at + Math.floor(rnd() * 20));
  if (text[end - 1] === "\r" && text[end] === "\n") end++;
  return text.slice(0, at) + fragment() + text.slice(end);
}
