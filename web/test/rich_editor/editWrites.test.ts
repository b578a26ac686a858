// What an edit writes, through the real editor: typed text goes into the block's own bytes and nothing else of
// the block changes; a node whose marks or structure changed is written alone, and means what the editor shows.
import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createRichEditorAdapter, type RichEditorAdapter } from "../../src/rich_editor/richEditorAdapter";
import { editorViewOf } from "../../src/rich_editor/viewRegistry";
import { holdOverOtherSource } from "./roundTripRun";

let adapter: RichEditorAdapter;
let root: HTMLElement;

beforeAll(async () => {
  root = document.createElement("div");
  document.body.append(root);
  adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
});

const view = () => editorViewOf(root)!;
const load = (markdown: string) => {
  adapter.setMarkdown("\u0001");
  expect(adapter.setMarkdown(markdown)).toBe(markdown);
};

// The position right after the first occurrence of `text` in the editor's text.
function after(text: string): number {
  let pos = -1;
  view().state.doc.descendants((n, p) => {
    if (pos < 0 && n.isText && n.text!.includes(text)) pos = p + n.text!.indexOf(text) + text.length;
    return pos < 0;
  });
  if (pos < 0) throw new Error(`no ${text} in the document`);
  return pos;
}

type Edit = (v: EditorView) => void;
const typeAfter = (text: string, typed: string): Edit => (v) =>
  v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, after(text))).insertText(typed));
const bold = (word: string): Edit => (v) => {
  const end = after(word);
  v.dispatch(v.state.tr.addMark(end - word.length, end, v.state.schema.marks.strong.create()));
};
// Typed at the end of the text block holding `text`.
const typeAtEnd = (text: string, typed: string): Edit => (v) =>
  v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, v.state.doc.resolve(after(text)).end())).insertText(typed));
// Past the line break after `text`.
const typeAtLineStart = (text: string, typed: string): Edit => (v) =>
  v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, after(text) + 1)).insertText(typed));
// Enter in a paragraph: a line break right after `text`.
const lineBreak = (text: string): Edit => (v) =>
  v.dispatch(v.state.tr.insert(after(text), v.state.schema.nodes.hardbreak.create({ isInline: true })));
const deleteBlock = (text: string): Edit => (v) => {
  const $at = v.state.doc.resolve(after(text));
  v.dispatch(v.state.tr.delete($at.before(1), $at.after(1)));
};
const append = (text: string): Edit => (v) =>
  v.dispatch(v.state.tr.insert(v.state.doc.content.size, v.state.schema.nodes.paragraph.create(null, v.state.schema.text(text))));

describe("an edit writes what changed and nothing else", () => {
  it.each<[string, string, Edit, string]>([
    ["a word typed in a table cell re-pads nothing and keeps wiki links in other cells",
      "| a | b |\n|---|---|\n| [[x]] | some text |\n", typeAfter("some", " more"), "| a | b |\n|---|---|\n| [[x]] | some more text |\n"],
    ["a short table row stays short", "| a | b |\n| - | - |\n| x |\n", typeAfter("x", "y"), "| a | b |\n| - | - |\n| xy |\n"],
    ["a header-only table gets no body row", "| a |\n| - |\n", typeAfter("a", "b"), "| ab |\n| - |\n"],
    ["a word in a nested list item keeps its siblings' markers and indentation",
      "- a\n    - b\n    - c\n- d\n", typeAfter("b", "x"), "- a\n    - bx\n    - c\n- d\n"],
    ["bold in a nested item rewrites that item alone", "- a\n    - b word\n    - c\n", bold("word"), "- a\n    - b **word**\n    - c\n"],
    ["wiki links in an edited paragraph", "see [[Page]] and [[A|B]] here\n", typeAfter("here", " now"), "see [[Page]] and [[A|B]] here now\n"],
    ["wiki links in a paragraph made bold", "see [[Page]] and word\n", bold("word"), "see [[Page]] and **word**\n"],
    ["reference links in an edited paragraph", "see [it][r] and [r] now\n\n[r]: /x \"T\"\n", typeAfter("now", "!"),
      "see [it][r] and [r] now!\n\n[r]: /x \"T\"\n"],
    ["lazy quote continuation keeps its lines", "> a quote\nlazy line\n", typeAfter("lazy", "!"), "> a quote\nlazy! line\n"],
    ["a no-break space reference", "a&nbsp;b c\n", typeAfter("c", "d"), "a&nbsp;b cd\n"],
    ["a no-break space when the paragraph is rewritten", "a&nbsp;b word\n", bold("word"), "a&nbsp;b **word**\n"],
    ["a word typed at the end meets a link", "see [the guide](/g)\n", typeAfter("guide", " now"), "see [the guide now](/g)\n"],
    ["emphasis runs as written", "*foo**bar**baz* and _x_ end\n", typeAfter("end", "s"), "*foo**bar**baz* and _x_ ends\n"],
    ["an escaped dash at a paragraph's start when a word is made bold", "\\- not a list, word\n", bold("word"),
      "\\- not a list, **word**\n"],
    ["a literal <br> when a word is made bold", "a \\<br> b word\n", bold("word"), "a \\<br> b **word**\n"],
    ["an ftp address stays a link to the host", "see ftp://foo.bar.baz now\n", typeAfter("now", "!"), "see ftp://foo.bar.baz now!\n"],
    ["an ftp address when the paragraph is rewritten", "see ftp://foo.bar.baz word\n", bold("word"), "see ftp://foo.bar.baz **word**\n"],
    ["definitions holding \\( keep their links", "[V8]: https://en.wikipedia.org/wiki/V8_\\(JavaScript_engine\\)\n\n[V8][] x\n",
      typeAfter("x", "y"), "[V8]: https://en.wikipedia.org/wiki/V8_\\(JavaScript_engine\\)\n\n[V8][] xy\n"],
    ["a link destination with \\( is a link", "[link](\\(foo\\)) x\n", typeAfter("x", "y"), "[link](\\(foo\\)) xy\n"],
    ["a foldable callout keeps its fold sign", "> [!todo]- Title\n> body\n", typeAfter("body", " text"), "> [!todo]- Title\n> body text\n"],
    ["a callout title keeps its code span", "> [!note] a `code` title\n> body\n", typeAfter("body", "!"), "> [!note] a `code` title\n> body!\n"],
    ["a callout whose marker stands inside emphasis", "> *[!NOTE] Body*\n", typeAfter("Body", " more"), "> *[!NOTE] Body more*\n"],
    ["a callout whose marker alone is emphasis", "> *[!NOTE]* Body\n", typeAfter("Body", " more"), "> *[!NOTE]* Body more\n"],
    ["a callout whose marker is escaped", "> \\[!NOTE] Body\n", typeAfter("Body", " more"), "> \\[!NOTE] Body more\n"],
    // A display formula is read only from lines of its own.
    ["a word typed after a display formula in a paragraph", "text\n$$\nx\n$$\n", typeAtEnd("text", " more"), "text\n$$\nx\n$$\n more\n"],
    ["a word typed after a display formula in a list item", "* a\n  $$\n  x\n  $$\n", typeAtEnd("a", " more"),
      "* a\n  $$\n  x\n  $$\n   more\n"],
    ["a word typed before a display formula in a paragraph", "text\n$$\nx\n$$\n", typeAtLineStart("text", "more"),
      "text\nmore\n$$\nx\n$$\n"],
    ["a callout body paragraph made bold", "> [!note] Title\n> one\n>\n> two word\n", bold("word"), "> [!note] Title\n> one\n>\n> two **word**\n"],
    ["a paragraph appended after a definition right under a heading",
      "## Unresolved questions\n[unresolved]: #unresolved-questions\n", append("new"),
      "## Unresolved questions\n[unresolved]: #unresolved-questions\n\nnew\n"],
    ["typed text that needs escaping is escaped, and only it", "plain a_b text\n", typeAfter("plain", " *x*"), "plain \\*x\\* a_b text\n"],
    ["a heading keeps its closing hashes", "## Title ##\n", typeAfter("Title", "s"), "## Titles ##\n"],
    ["bold on a word keeps the paragraph's reference links and addresses as written",
      "see [it][r], <https://e.org> and https://f.org word\n\n[r]: /x\n", bold("word"),
      "see [it][r], <https://e.org> and https://f.org **word**\n\n[r]: /x\n"],
    ["bold inside emphasis", "*one two* three\n", bold("two"), "*one **two*** three\n"],
    ["bold on a word of a quote's lazy line", "> a quote\nlazy word\n", bold("word"), "> a quote\nlazy **word**\n"],
    ["bold on a word of a table cell", "| a | b |\n|---|---|\n| [[x]] | some word |\n", bold("word"),
      "| a | b |\n|---|---|\n| [[x]] | some **word** |\n"],
    ["bold on a word written with underscores keeps them", "__x__ and word\n", bold("word"), "__x__ and **word**\n"],
    ["a split right after a word leaves no character reference", "one two three\n\nnext\n",
      (v) => v.dispatch(v.state.tr.split(after("one"))), "one\n\ntwo three\n\nnext\n"],
    ["the second part of a split keeps its reference links, references and addresses as written",
      "one [it][r] two &amp; <https://e.org> three\n\n[r]: /x\n", (v) => v.dispatch(v.state.tr.split(after("it"))),
      "one [it][r]\n\ntwo &amp; <https://e.org> three\n\n[r]: /x\n"],
    ["a split before emphasis keeps its delimiters", "one *two* three\n", (v) => v.dispatch(v.state.tr.split(after("one"))),
      "one\n\n*two* three\n"],
    ["a split inside emphasis is written by the serializer", "*one two*\n", (v) => v.dispatch(v.state.tr.split(after("one"))),
      "*one*\n\n*two*\n"],
    ["a split at the end of a line of CRLF lines", "one\r\n   two &amp; three\r\n", (v) => v.dispatch(v.state.tr.split(after("one"))),
      "one\r\n\r\ntwo &amp; three\r\n"],
    ["a split before a definition keeps the second part before it", "one two\n\n[r]: /x\n",
      (v) => v.dispatch(v.state.tr.split(after("one"))), "one\n\ntwo\n\n[r]: /x\n"],
    ["a blank typed at a paragraph's start is kept", "one two\n\nnext\n", typeAfter("", " "), "&#x20;one two\n\nnext\n"],
    ["a line break after a word's blank", "one two three\n\nnext\n", lineBreak("one "), "one \ntwo three\n\nnext\n"],
    ["a line break before a word's blank", "one two three\n\nnext\n", lineBreak("one"), "one\n two three\n\nnext\n"],
    ["a line break in a quote", "> one two\n", lineBreak("one "), "> one \n> two\n"],
    ["a line break in a list item", "- one two\n- b\n", lineBreak("one "), "- one \n  two\n- b\n"],
    ["a line break in CRLF lines", "one two\r\n", lineBreak("one "), "one \r\ntwo\r\n"],
    ["a line break inside emphasis", "**one two** [a][r]\n\n[r]: /x\n", lineBreak("one "), "**one \ntwo** [a][r]\n\n[r]: /x\n"],
    ["a line break after two blanks is no hard break", "one  two\n", lineBreak("one  "), "one\ntwo\n"],
    ["a line break before a list marker", "one - two\n", lineBreak("one "), "one \n\\- two\n"],
    // Indented code does not end at a blank line, nor a list item at indented lines: a block between kept them apart.
    ["a paragraph deleted between two indented code blocks", "    one\n\nsee:\n\n    two\n\nend\n", deleteBlock("see"),
      "    one\n\n```\ntwo\n```\n\nend\n"],
    ["a paragraph deleted between tab-indented code blocks", "\tone\nlazy\n\n\ttwo\n", deleteBlock("lazy"), "\tone\n```\ntwo\n```\n"],
    ["a paragraph deleted between a list and indented code", "- item\n  more\n\nrun:\n\n    make\n", deleteBlock("run"),
      "- item\n  more\n\n```\nmake\n```\n"],
  ])("%s", (_n, markdown, edit, want) => {
    load(markdown);
    edit(view());
    expect(adapter.getMarkdown()).toBe(want);
  });
});

// Every block written by the serializer: what it writes must mean what the editor shows.
describe("what the serializer writes", () => {
  it.each<[string, string, RegExp | string]>([
    ["a fold sign", "> [!todo]- Title\n> body\n", "> [!todo]- Title\n> body\n"],
    ["a code span in a callout title", "> [!note] a `code` title\n> body\n", "> [!note] a `code` title\n> body\n"],
    ["an empty quote has no <br />", ">\n", ">\n"],
    ["an empty list item has no <br />", "- \n", "*\n"],
    ["an ftp address", "see ftp://foo.bar.baz x\n", "see ftp://foo.bar.baz x\n"],
    ["wiki links", "[[wiki]] link and [[x|y]]\n", "[[wiki]] link and [[x|y]]\n"],
    ["a no-break space", "a&nbsp;b\n", "a&nbsp;b\n"],
    ["a link destination with parentheses", "[link](\\(foo\\))\n", "[link](<(foo)>)\n"],
  ])("%s", (_n, markdown, want) => {
    load(markdown);
    holdOverOtherSource(adapter, view);
    const written = adapter.getMarkdown();
    if (typeof want === "string") expect(written).toBe(want);
    else expect(written).toMatch(want);
  });
});

// Random documents of the constructs whose source and shown text differ (escapes, references, marks, links, wiki
// links, containers) and random typing in them: the save reads back as the document shown, and a word of letters
// typed into text changes nothing but those letters, wherever it lands. The seed is in each failure's message.
describe("typing at random places", () => {
  const pieces = [
    "plain words", "*em*", "**strong**", "_under_", "`code`", "[link](/u)", "[ref][r]", "[[Wiki]]", "a\\*b", "x&nbsp;y",
    "&amp;", "\\<br>", "~~gone~~", "<https://e.org>", "ftp://f.org/p", "[t](/u \"T\")", "a_b_c", "\\[x]",
  ];
  const blocks = [
    (w: () => string) => `${w()} ${w()}\n${w()}`,
    (w: () => string) => `## ${w()} ${w()}`,
    (w: () => string) => `- ${w()}\n    - ${w()} ${w()}\n- ${w()}`,
    (w: () => string) => `> ${w()} ${w()}\n> ${w()}`,
    (w: () => string) => `> [!note]- ${w()}\n> ${w()} ${w()}`,
    (w: () => string) => `| a | b |\n|---|:-:|\n| ${w()} | ${w()} |\n| x |`,
    (w: () => string) => `1. ${w()}\n2. ${w()} ${w()}`,
  ];
  const seeds = Array.from({ length: 40 }, (_, i) => 5700 + i);
  const randomDocument = (seed: number) => {
    let state = seed;
    const next = () => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return state / 2147483648;
    };
    const pick = <T,>(list: T[]) => list[Math.floor(next() * list.length)];
    const word = () => pick(pieces);
    const markdown = Array.from({ length: 3 + Math.floor(next() * 3) }, () => pick(blocks)(word)).join("\n\n") + "\n\n[r]: /x\n";
    return { markdown, next, pick };
  };
  it.each(seeds)("seed %i", (seed) => {
    const { markdown, pick } = randomDocument(seed);
    load(markdown);
    const spots: number[] = [];
    view().state.doc.descendants((n, p) => {
      if (n.isText) for (let k = 0; k <= n.text!.length; k++) spots.push(p + k);
      return true;
    });
    for (let round = 0; round < 4; round++) {
      load(markdown);
      const at = pick(spots);
      const letters = pick(["q", "zz", "tolv", "Ab"]);
      const v = view();
      v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, at)).insertText(letters));
      const held = JSON.stringify(view().state.doc.toJSON());
      const saved = adapter.getMarkdown();
      let p = 0;
      while (p < markdown.length && markdown[p] === saved[p]) p++;
      let s = 0;
      while (s < markdown.length - p && markdown[markdown.length - 1 - s] === saved[saved.length - 1 - s]) s++;
      const detail = `seed ${seed}, round ${round}, at ${at}: ${JSON.stringify(markdown)} -> ${JSON.stringify(saved)}`;
      // Text typed into an address written as itself (`<https://...>`) makes it a link with other text.
      const $at = v.state.doc.resolve(at);
      const link = [...$at.marks(), ...($at.nodeAfter?.marks ?? [])].find((m) => m.type.name === "link");
      const autolink = link !== undefined && /^[a-z]+:/i.test(String(link.attrs.href));
      if (!autolink) {
        // The letters alone were added, somewhere around the place where the texts part.
        let spliced = false;
        for (let i = Math.max(0, p - letters.length); i <= p + letters.length && !spliced; i++) {
          spliced = markdown.slice(0, i) + letters + markdown.slice(i) === saved;
        }
        expect(spliced, detail).toBe(true);
      }
      void s;
      load(saved);
      expect(JSON.stringify(view().state.doc.toJSON()), detail).toBe(held);
    }
  });
  // A top-level paragraph split at a blank of plain text (Enter): the save is the source with that blank (and the
  // blanks beside it) made a blank line, and nothing else.
  it.each(seeds)("split, seed %i", (seed) => {
    const { markdown, pick } = randomDocument(seed);
    load(markdown);
    const spots: number[] = [];
    view().state.doc.forEach((block, offset) => {
      if (block.type.name !== "paragraph") return;
      block.forEach((n, p) => {
        if (!n.isText || n.marks.length > 0) return;
        for (const m of n.text!.matchAll(/ /g)) {
          const at = p + m.index!;
          if (at > 0 && at < block.content.size - 1) spots.push(offset + 1 + at);
        }
      });
    });
    for (let round = 0; round < 4 && spots.length > 0; round++) {
      load(markdown);
      const at = pick(spots);
      const v = view();
      v.dispatch(v.state.tr.split(at));
      // What the editor shows: the blanks a split leaves at a paragraph's start are shown by nothing.
      type Json = { type: string; text?: string; content?: Json[] };
      const shown = (doc: Json): string => {
        for (const block of doc.content ?? []) {
          if (block.type !== "paragraph" || !block.content) continue;
          while (block.content.length > 0 && block.content[0].text !== undefined) {
            block.content[0].text = block.content[0].text.replace(/^ +/, "");
            if (block.content[0].text !== "") break;
            block.content.shift();
          }
        }
        return JSON.stringify(doc);
      };
      const held = shown(view().state.doc.toJSON() as Json);
      const saved = adapter.getMarkdown();
      const detail = `seed ${seed}, round ${round}, at ${at}: ${JSON.stringify(markdown)} -> ${JSON.stringify(saved)}`;
      let p = 0;
      while (p < markdown.length && markdown[p] === saved[p]) p++;
      while (p > 0 && markdown[p - 1] === " ") p--;
      let q = p;
      while (markdown[q] === " ") q++;
      expect(saved, detail).toBe(markdown.slice(0, p) + "\n\n" + markdown.slice(q));
      load(saved);
      expect(shown(view().state.doc.toJSON() as Json), detail).toBe(held);
    }
  });
  // A word made bold: the save is the source with its two delimiters added around the word, and nothing else.
  it.each(seeds)("bold, seed %i", (seed) => {
    const { markdown, pick } = randomDocument(seed);
    load(markdown);
    const words: { from: number; to: number }[] = [];
    view().state.doc.descendants((n, p) => {
      if (!n.isText || n.marks.some((m) => ["strong", "inlineCode", "link"].includes(m.type.name))) return true;
      for (const m of n.text!.matchAll(/[A-Za-z]{2,}/g)) words.push({ from: p + m.index!, to: p + m.index! + m[0].length });
      return true;
    });
    for (let round = 0; round < 4 && words.length > 0; round++) {
      load(markdown);
      const w = pick(words);
      const v = view();
      v.dispatch(v.state.tr.addMark(w.from, w.to, v.state.schema.marks.strong.create()));
      const held = JSON.stringify(view().state.doc.toJSON());
      const saved = adapter.getMarkdown();
      const detail = `seed ${seed}, round ${round}, ${w.from}-${w.to}: ${JSON.stringify(markdown)} -> ${JSON.stringify(saved)}`;
      let p = 0;
      while (p < markdown.length && markdown[p] === saved[p]) p++;
      let added = false;
      for (let i = Math.max(0, p - 2); i <= p && !added; i++) {
        const rest = saved.slice(i + 2);
        for (let j = i; j <= markdown.length && !added; j++) {
          added = saved.slice(0, i) === markdown.slice(0, i) && saved.slice(i, i + 2) === "**" &&
            rest === markdown.slice(i, j) + "**" + markdown.slice(j);
        }
      }
      expect(added, detail).toBe(true);
      load(saved);
      expect(JSON.stringify(view().state.doc.toJSON()), detail).toBe(held);
    }
  });
});
