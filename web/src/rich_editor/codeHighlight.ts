// Colours for the editor's code blocks: the host's highlighted HTML of the same document read back into tokens,
// so both views colour code alike, and a small tokenizer for blocks the host has no result for.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";

export interface CodeToken {
  from: number;
  to: number;
  className: string;
}

export interface HostHighlight {
  source: string;
  tokens: CodeToken[];
}

export const CODE_DECORATION_LIMIT = 180_000;

export function readHostHighlighting(html: string): HostHighlight[] {
  if (html.trim() === "") return [];
  const doc = new DOMParser().parseFromString(html, "text/html");
  const codes = new Set<Element>();
  doc.querySelectorAll("pre.syntax-highlighting > code, pre > code.syntax-highlighting").forEach((el) => codes.add(el));
  const ordered = [...codes];
  const entries: HostHighlight[] = [];
  for (const code of ordered) {
    const entry: HostHighlight = { source: "", tokens: [] };
    const walk = (node: Node, classes: string[]) => {
      for (let child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === 3) {
          const text = child.nodeValue ?? "";
          const from = entry.source.length;
          entry.source += text;
          if (text !== "" && classes.length > 0) entry.tokens.push({ from, to: entry.source.length, className: classes.join(" ") });
        } else if (child.nodeType === 1) {
          const next = [...classes];
          for (const c of (child as Element).classList) {
            if (c === "syntax-highlighting" || c.startsWith("language-") || next.includes(c)) continue;
            next.push(c);
          }
          walk(child, next);
        }
      }
    };
    walk(code, []);
    if (entry.source !== "" && entry.tokens.length > 0) entries.push(entry);
  }
  // querySelectorAll already gives document order; the set only drops an element both selectors found.
  return entries;
}

const KEYWORDS: Record<string, string[]> = {
  python: "and as assert async await break class continue def elif else except False finally for from if import in is lambda None not or pass raise return True try while with yield".split(" "),
  rust: "as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait true type unsafe use where while".split(" "),
  sql: "SELECT FROM WHERE JOIN LEFT RIGHT INNER OUTER INSERT UPDATE DELETE CREATE ALTER DROP TABLE INDEX VALUES SET GROUP ORDER BY HAVING LIMIT OFFSET AND OR NOT NULL IS IN AS ON".split(" "),
  other: "async await break case catch class const continue default delete do else export extends false finally for from function if import in instanceof interface let new null of return switch this throw true try type typeof undefined var void while yield".split(" "),
};

const KEY_ALIASES: Record<string, string> = {
  js: "javascript", mjs: "javascript", cjs: "javascript", javascript: "javascript", jsx: "javascript", ts: "javascript",
  tsx: "javascript", typescript: "javascript", py: "python", pyw: "python", rs: "rust", yml: "yaml", sh: "shell",
  zsh: "shell", bash: "shell",
};

export function languageKey(language: string): string {
  const l = language.trim().toLowerCase();
  return KEY_ALIASES[l] ?? l;
}

const HASH_COMMENTS = new Set(["python", "ruby", "yaml", "shell"]);

export function builtInTokens(text: string, language: string): CodeToken[] {
  const key = languageKey(language);
  const claimed = new Uint8Array(text.length);
  const tokens: CodeToken[] = [];
  const take = (from: number, to: number, className: string, claims: boolean) => {
    for (let i = from; i < to; i++) if (claimed[i]) return;
    if (claims) claimed.fill(1, from, to);
    tokens.push({ from, to, className });
  };
  const each = (pattern: RegExp, className: string, claims = true) => {
    for (const m of text.matchAll(pattern)) take(m.index!, m.index! + m[0].length, className, claims);
  };
  if (HASH_COMMENTS.has(key)) each(/#[^\n]*/g, "comment");
  else if (key === "sql") each(/--[^\n]*|\/\*[\s\S]*?\*\//g, "comment");
  else each(/\/\/[^\n]*|\/\*[\s\S]*?\*\//g, "comment");
  each(/"(?:\\[\s\S]|[^"\\])*"|'(?:\\[\s\S]|[^'\\])*'|`(?:\\[\s\S]|[^`\\])*`/g, "string");
  each(/\b(?:0x[0-9a-fA-F]+|\d+(?:\.\d+)?)\b/g, "numeric");
  const words = KEYWORDS[key] ?? KEYWORDS.other;
  each(new RegExp("\\b(?:" + words.join("|") + ")\\b", "g"), "keyword");
  for (const m of text.matchAll(/[A-Za-z_$][\w$]*(?=\s*\()/g)) {
    // An identifier only, not the tail of a longer one.
    if (m.index! > 0 && /[\w$]/.test(text[m.index! - 1])) continue;
    take(m.index!, m.index! + m[0].length, "function", false);
  }
  return tokens.sort((a, b) => a.from - b.from || a.to - b.to);
}

// Decorations for every code block of `doc`: the host's tokens where an entry matches, else the tokenizer's.
export function codeDecorations(doc: ProseNode, entries: readonly HostHighlight[]): DecorationSet {
  const decorations: Decoration[] = [];
  let total = 0;
  let cursor = 0;
  let over = false;
  doc.descendants((node, pos) => {
    if (over) return false;
    if (node.type.name !== "code_block") return true;
    const text = node.textContent;
    total += text.length;
    if (total > CODE_DECORATION_LIMIT) {
      over = true;
      return false;
    }
    let tokens: CodeToken[] | null = null;
    for (let i = cursor; i < entries.length; i++) {
      const source = entries[i].source;
      if (source === text || source === text + "\n") {
        tokens = entries[i].tokens;
        cursor = i + 1;
        break;
      }
    }
    tokens ??= builtInTokens(text, node.attrs.language as string);
    const start = pos + 1;
    for (const t of tokens) {
      const to = Math.min(t.to, text.length);
      if (t.from >= to) continue;
      decorations.push(Decoration.inline(start + t.from, start + to, { class: t.className }));
    }
    return false;
  });
  return DecorationSet.create(doc, decorations);
}

export const codeHighlightKey = new PluginKey("tolv-code-highlight");

export interface CodeHighlighter {
  plugin: ReturnType<typeof $prose>;
  // False when the code blocks of the new HTML are those already read: the colours stay as they are.
  setHighlightedHtml(html: string): boolean;
}

// The code blocks of rendered HTML, in order: all the highlighting is read from. A rendering after a key typed in
// prose has the same ones, and then nothing needs parsing or drawing again.
export function codeBlocksOf(html: string): string {
  let out = "";
  for (let at = 0; ; ) {
    const start = html.indexOf("<pre", at);
    if (start < 0) return out;
    const end = html.indexOf("</pre>", start);
    if (end < 0) return out + html.slice(start);
    out += html.slice(start, end + 6);
    at = end + 6;
  }
}

// Whether a transaction touched any code block: when it did not, the colours only move with the text around them.
function touchesCode(tr: Transaction): boolean {
  let touched = false;
  const look = (doc: ProseNode, from: number, to: number) => {
    if (touched) return;
    doc.nodesBetween(from, Math.min(to, doc.content.size), (node) => {
      if (node.type.name === "code_block") touched = true;
      return !touched && !node.isTextblock;
    });
  };
  // Before and after each step, so that a block that became code counts too.
  tr.steps.forEach((step, i) => {
    const after = i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc;
    step.getMap().forEach((oldFrom, oldTo, newFrom, newTo) => {
      look(tr.docs[i], oldFrom, oldTo);
      look(after, newFrom, newTo);
    });
  });
  return touched;
}

export function createCodeHighlighter(html: string): CodeHighlighter {
  let blocks = codeBlocksOf(html);
  let entries = readHostHighlighting(blocks);
  const plugin = $prose(
    () =>
      new Plugin<DecorationSet>({
        key: codeHighlightKey,
        state: {
          init: (_config, state) => codeDecorations(state.doc, entries),
          apply(tr, old) {
            if (tr.getMeta(codeHighlightKey)) return codeDecorations(tr.doc, entries);
            if (!tr.docChanged) return old;
            return touchesCode(tr) ? codeDecorations(tr.doc, entries) : old.map(tr.mapping, tr.doc);
          },
        },
        props: {
          decorations: (state) => codeHighlightKey.getState(state),
        },
      }),
  );
  return {
    plugin,
    setHighlightedHtml(next: string) {
      const nextBlocks = codeBlocksOf(next);
      if (nextBlocks === blocks) return false;
      blocks = nextBlocks;
      entries = readHostHighlighting(blocks);
      return true;
    },
  };
}
