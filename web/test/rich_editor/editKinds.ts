// The edits a user makes, made through the editor on a loaded document, each with what its effect on the host's
// rendering must be: a word typed at the end of a block or inside it (a top-level paragraph, a heading, a table
// cell, a quote, a callout, a nested list item, a footnote), Enter, Backspace, bold, a paragraph deleted, one
// appended. For each: the Markdown the save wrote, the bytes it rewrote beyond the edit, and whether the host
// reads the save as the original with just that edit.
import { TextSelection } from "@milkdown/kit/prose/state";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import { layoutOf } from "../../src/rich_editor/sourceParse";
import { mathInputKey } from "../../src/rich_editor/mathInput";
import { normalHtml } from "./hostJudge";

export const MARK = "tolvq";

export interface EditRun {
  kind: string;
  saved: string;
  // Bytes of the source rewritten beyond what the edit itself needs.
  otherBytes: number;
  // Whether the host's HTML of the save is the original's with this edit.
  keepsMeaning(originalHtml: string, savedHtml: string): boolean;
}

interface Spot {
  pos: number;
  node: ProseNode;
}

function context(doc: ProseNode, pos: number): string | null {
  const $p = doc.resolve(pos);
  const names: string[] = [];
  for (let d = $p.depth; d > 0; d--) names.push($p.node(d).type.name);
  const block = names[0];
  if (block === "heading") return names.length === 1 ? "heading" : null;
  if (block !== "paragraph") return null;
  const up = names.slice(1);
  if (up.includes("table_cell") || up.includes("table_header")) return "cell";
  if (up.includes("footnote_definition")) return "footnote";
  if (up.includes("callout")) return "callout";
  if (up.includes("blockquote")) return "quote";
  const items = up.filter((n) => n === "list_item").length;
  if (items >= 2) return "nested item";
  if (items === 1) return "item";
  return up.length === 0 ? "paragraph" : null;
}

// Difference of two texts: what the first holds and the second holds between their common ends.
export function middle(a: string, b: string): { a: string; b: string } {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  let s = 0;
  while (s < a.length - p && s < b.length - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  return { a: a.slice(p, a.length - s), b: b.slice(p, b.length - s) };
}

function distance(a: string, b: string): number {
  if (a.length * b.length > 4_000_000) return a.length + b.length;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const cur = [i];
    for (let j = 1; j <= b.length; j++) cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    prev = cur;
  }
  return prev[b.length];
}

const rewritten = (before: string, after: string, needed: number) => {
  const m = middle(before, after);
  return Math.max(0, distance(m.a, m.b) - needed);
};

// The typed word taken out again (from a heading's anchor too), with the blank typed beside it. A display formula
// stands on lines of its own, so a word typed right after it starts the next line: the host shows a line break there.
const typedKeeps = (o: string, s: string) =>
  normalHtml(normalHtml(s).replace(/(data-math-display="true">[^<]*<\/span>)<br>(tolvq)/, "$1$2").replace(/-tolvq/g, "")
    .replace(/ tolvq|tolvq /, "").replace(/tolvq/g, "")) === normalHtml(o);

// The footnotes taken out: a footnote whose only reference went with a deleted paragraph is shown no more, and the
// ones after it are numbered anew.
const withoutFootnotes = (html: string) =>
  html.replace(/<sup class="footnote-ref">.*?<\/sup>/g, "").replace(/<section class="footnotes"[^>]*>.*?<\/section>/g, "");

// `s` with one of the places where `open` ... `close` stands taken out (its content kept) reads as `o`.
function unwrapsTo(o: string, s: string, open: string, close: string): boolean {
  for (let i = s.indexOf(open); i >= 0; i = s.indexOf(open, i + 1)) {
    const j = s.indexOf(close, i + open.length);
    if (j < 0) return false;
    if (normalHtml(s.slice(0, i) + s.slice(i + open.length, j) + s.slice(j + close.length)) === o) return true;
  }
  return false;
}

export function runEdits(load: (markdown: string) => void, view: () => EditorView, save: () => string, body: string): EditRun[] {
  const runs: EditRun[] = [];
  load(body);
  const doc0 = view().state.doc;
  // Per kind of place: the text blocks there, in order.
  const places = new Map<string, Spot[]>();
  doc0.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (node.content.size === 0 || !/\S/.test(node.textContent)) return false;
    const kind = context(doc0, pos + 1);
    if (kind) places.set(kind, [...(places.get(kind) ?? []), { pos, node }]);
    return false;
  });
  const edit = (kind: string, apply: (v: EditorView) => boolean, needed: number, keeps: EditRun["keepsMeaning"]) => {
    load(body);
    const v = view();
    // The writer is judged, not the typing rule that turns `$x$` typed into a formula.
    const plain: EditorView = Object.create(v, { dispatch: { value: (tr: Parameters<EditorView["dispatch"]>[0]) => v.dispatch(tr.setMeta(mathInputKey, true)) } });
    if (!apply(plain)) return;
    const saved = save();
    runs.push({ kind, saved, otherBytes: rewritten(body, saved, needed), keepsMeaning: keeps });
  };
  // After the first space of a plain text node of the block: a place inside its text.
  const inside = (spot: Spot): number | null => {
    let at: number | null = null;
    spot.node.forEach((child, offset) => {
      if (at !== null || !child.isText || child.marks.length > 0) return;
      // A space with a letter of the same text before it, so Backspace there deletes plain text.
      const space = child.text!.search(/\S \S/);
      if (space >= 0) at = spot.pos + 1 + offset + space + 2;
    });
    return at;
  };
  for (const [kind, spots] of places) {
    const spot = spots[Math.floor(spots.length / 2)];
    const end = spot.pos + 1 + spot.node.content.size;
    edit(`word at the end: ${kind}`, (v) => {
      v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, end)).insertText(" " + MARK));
      return true;
    }, MARK.length + 1, typedKeeps);
    const at = inside(spot);
    if (at !== null) {
      edit(`word inside: ${kind}`, (v) => {
        v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, at)).insertText(MARK + " "));
        return true;
      }, MARK.length + 1, typedKeeps);
    }
  }
  // Top-level paragraphs: Enter, Backspace, bold, deleting one.
  const paragraphs = (places.get("paragraph") ?? []).filter((s) => inside(s) !== null);
  if (paragraphs.length > 0) {
    const spot = paragraphs[Math.floor(paragraphs.length / 2)];
    const at = inside(spot)!;
    const word = /^[A-Za-z]{2,}/.exec(doc0.textBetween(at, spot.pos + spot.node.nodeSize - 1))?.[0] ?? null;
    edit("Enter", (v) => {
      v.dispatch(v.state.tr.split(at - 1));
      return true;
    }, 2, (o, s) => {
      const want = normalHtml(o);
      const got = normalHtml(s);
      for (let i = got.indexOf("</p><p>"); i >= 0; i = got.indexOf("</p><p>", i + 1)) {
        if (normalHtml(got.slice(0, i) + " " + got.slice(i + 7)) === want) return true;
      }
      return false;
    });
    edit("Backspace", (v) => {
      v.dispatch(v.state.tr.delete(at - 2, at - 1));
      return true;
    }, 1, (o, s) => {
      // One character less (a blank beside it may go too, where it would lead the paragraph).
      const m = middle(normalHtml(o), normalHtml(s));
      return m.a.trim().length === 1 && m.b.trim() === "";
    });
    if (word) {
      edit("bold", (v) => {
        v.dispatch(v.state.tr.addMark(at, at + word.length, v.state.schema.marks.strong.create()));
        return true;
      }, 4, (o, s) => unwrapsTo(normalHtml(o), normalHtml(s), "<strong>", "</strong>"));
    }
    const span = layoutOf(doc0)?.spans.get(spot.node);
    edit("paragraph deleted", (v) => {
      v.dispatch(v.state.tr.delete(spot.pos, spot.pos + spot.node.nodeSize));
      return true;
    }, span ? span.to - span.from + 2 : 0, (o, s) => {
      // One paragraph of the original taken out whole reads as the save.
      const taken = (want: string, got: string) => {
        for (let i = got.indexOf("<p>"); i >= 0; i = got.indexOf("<p>", i + 1)) {
          const j = got.indexOf("</p>", i);
          if (j >= 0 && normalHtml(got.slice(0, i) + got.slice(j + 4)) === want) return true;
        }
        return false;
      };
      if (taken(normalHtml(s), normalHtml(o))) return true;
      // The save shows no footnote the original did not.
      const notes = (html: string): string[] => html.match(/<li id="fn-[^"]*"/g) ?? [];
      return notes(s).every((n) => notes(o).includes(n)) && taken(normalHtml(withoutFootnotes(normalHtml(s))), normalHtml(withoutFootnotes(normalHtml(o))));
    });
  }
  edit("paragraph appended", (v) => {
    const p = v.state.schema.nodes.paragraph.create(null, v.state.schema.text(MARK));
    v.dispatch(v.state.tr.insert(v.state.doc.content.size, p));
    return true;
  }, MARK.length + 2 + (body.endsWith("\n") ? 0 : 1), (o, s) => normalHtml(normalHtml(s).replace("<p>tolvq</p>", "")) === normalHtml(o));
  return runs;
}
