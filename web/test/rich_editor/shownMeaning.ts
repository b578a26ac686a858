// What a document means as the rich editor shows it, and as the host shows its HTML, in one form: blocks with
// their kinds and attributes, and inline content as characters each with the marks over it. The editor can show a
// document when the two forms are the same; where they differ the editor holds something the host does not show
// (or the other way round: emphasis inside emphasis of its kind, a table whose rows the editor fills), and no save
// can be judged by the host's reading of it.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";

export type ShownBlock =
  | { kind: "paragraph" | `h${number}`; inline: string }
  | { kind: "quote"; blocks: ShownBlock[] }
  | { kind: "list"; ordered: boolean; start: number | null; loose: boolean | null; items: ShownItem[] }
  | { kind: "code"; language: string; text: string }
  | { kind: "table"; rows: { cells: { head: boolean; align: string | null; inline: string }[] }[] }
  | { kind: "rule" }
  // Whatever else a side holds (an HTML block, a comment, a formula): never the same as the other side's.
  | { kind: "other"; what: string };

export interface ShownItem {
  checked: boolean | null;
  blocks: ShownBlock[];
}

// Marks in the order the editor's DOM nests them (its schema's order), named as the host's tags are. Each side's
// marks over a character are put in this order: marks of two kinds nest either way, but a mark twice over one
// character (emphasis in emphasis) is something the editor cannot hold.
const MARK_ORDER = ["em", "strong", "code", "a", "del"];

// A line break, which carries no marks.
const BREAK = "<br>";

interface Unit {
  // One character, or a line break, an image, an inline HTML tag.
  c: string;
  marks: string[];
}

// Characters with their marks, white space as the host's HTML shows it (runs of blanks as one, none at a block's
// edges or around a line break), written as one string: `c{marks}` per character.
function inlineText(units: Unit[]): string {
  const out: Unit[] = [];
  for (const u of units) {
    // HTML's white space (a no-break space is a character of its own).
    const blank = /^[ \t\n\r\f]$/.test(u.c);
    const prev = out[out.length - 1];
    if (blank && (!prev || prev.c === " " || prev.c === BREAK)) continue;
    if (u.c === BREAK && prev?.c === " ") out.pop();
    out.push(blank ? { c: " ", marks: u.marks } : u);
  }
  while (out.length > 0 && out[out.length - 1].c === " ") out.pop();
  return out.map((u) => `${u.c}{${[...u.marks].sort((a, b) => rank(a) - rank(b)).join(",")}}`).join("");
}

const rank = (mark: string) => MARK_ORDER.indexOf(mark.replace(/\(.*$/s, ""));

// An address compared as the characters it names (the host writes non-ASCII ones percent-encoded).
function address(url: string): string {
  try {
    return decodeURI(url);
  } catch {
    return url;
  }
}

const linkMark = (href: string, title: string | null) => `a(${address(href)}|${title ?? ""})`;

// An inline HTML tag by its name alone (the host keeps some attributes, the editor all of them).
function tagUnit(value: string): string {
  const tag = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)[^>]*>$/.exec(value.trim());
  return tag ? `<${tag[1]}${tag[2].toLowerCase()}>` : `<html:${value}>`;
}

// ---- The editor's side.

function editorInline(node: ProseNode): string {
  const units: Unit[] = [];
  node.forEach((child) => {
    const marks = child.marks.map((m) => {
      if (m.type.name === "link") return linkMark(m.attrs.href, m.attrs.title);
      return { emphasis: "em", strong: "strong", inlineCode: "code", strike_through: "del" }[m.type.name] ?? `?${m.type.name}`;
    });
    if (child.isText) for (const c of child.text!) units.push({ c, marks });
    // Both kinds of break (a soft one too) are drawn as a line break.
    else if (child.type.name === "hardbreak") units.push({ c: BREAK, marks: [] });
    else if (child.type.name === "image") units.push({ c: `<img ${address(child.attrs.src)}|${child.attrs.alt ?? ""}|${child.attrs.title ?? ""}>`, marks });
    else if (child.type.name === "html") {
      // A comment is drawn as nothing; an HTML line break the editor keeps as a tag.
      const value = String(child.attrs.value);
      if (value.trim().startsWith("<!--")) return;
      units.push(/^<br\b/i.test(value.trim()) ? { c: BREAK, marks: [] } : { c: tagUnit(value), marks });
    }
    else units.push({ c: `<${child.type.name}:${JSON.stringify(child.attrs)}>`, marks });
  });
  return inlineText(units);
}

function editorBlocks(parent: ProseNode): ShownBlock[] {
  const out: ShownBlock[] = [];
  parent.forEach((node) => {
    const name = node.type.name;
    if (name === "paragraph") out.push({ kind: "paragraph", inline: editorInline(node) });
    else if (name === "heading") out.push({ kind: `h${node.attrs.level}`, inline: editorInline(node) });
    else if (name === "blockquote") out.push({ kind: "quote", blocks: editorBlocks(node) });
    else if (name === "code_block") out.push({ kind: "code", language: firstWord(node.attrs.language), text: node.textContent });
    else if (name === "hr") out.push({ kind: "rule" });
    // Kept as an invisible atom, as the host shows no comment.
    else if (name === "htmlComment") return;
    else if (name === "bullet_list" || name === "ordered_list") {
      const items: ShownItem[] = [];
      let loose = node.attrs.spread === true;
      node.forEach((item) => {
        if (item.attrs.spread === true) loose = true;
        const blocks = editorBlocks(item);
        // The schema starts every item with a paragraph; an empty one before another block stands for none.
        if (blocks[0]?.kind === "paragraph" && blocks[0].inline === "") blocks.shift();
        items.push({ checked: item.attrs.checked ?? null, blocks });
      });
      out.push({ kind: "list", ordered: name === "ordered_list", start: name === "ordered_list" ? node.attrs.order : null, loose, items });
    } else if (name === "table") {
      const rows: { cells: { head: boolean; align: string | null; inline: string }[] }[] = [];
      node.forEach((row) => {
        const cells: { head: boolean; align: string | null; inline: string }[] = [];
        row.forEach((cell) => {
          const inline = cell.childCount === 1 && cell.child(0).type.name === "paragraph" ? editorInline(cell.child(0)) : "?";
          cells.push({ head: cell.type.name === "table_header", align: cell.attrs.alignment ?? null, inline });
        });
        rows.push({ cells });
      });
      out.push({ kind: "table", rows });
    } else out.push({ kind: "other", what: `editor:${name}` });
  });
  // A document, quote or item the schema cannot leave empty holds one empty paragraph: it shows nothing.
  if (out.length === 1 && out[0].kind === "paragraph" && out[0].inline === "") return [];
  return out;
}

const firstWord = (language: string | null | undefined) => (language ?? "").trim().split(/\s+/)[0] ?? "";

export function editorShown(doc: ProseNode): ShownBlock[] {
  return editorBlocks(doc);
}

// ---- The host's side.

const INLINE_MARKS: Record<string, string> = { em: "em", strong: "strong", code: "code", del: "del" };
const BLOCK_TAGS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "li", "pre", "table", "hr", "div", "section", "details", "figure"]);

function hostUnits(nodes: Node[], marks: string[], units: Unit[]): void {
  for (const node of nodes) {
    if (node.nodeType === 3) {
      for (const c of node.textContent ?? "") units.push({ c, marks });
      continue;
    }
    if (node.nodeType !== 1) continue;
    const el = node as Element;
    const tag = el.tagName.toLowerCase();
    const kids = [...el.childNodes];
    if (tag === "br") units.push({ c: BREAK, marks: [] });
    else if (tag === "img") units.push({ c: `<img ${address(el.getAttribute("src") ?? "")}|${el.getAttribute("alt") ?? ""}|${el.getAttribute("title") ?? ""}>`, marks });
    else if (tag === "a" && el.classList.contains("anchor")) continue;
    else if (tag === "a") hostUnits(kids, [...marks, linkMark(el.getAttribute("href") ?? "", el.getAttribute("title"))], units);
    else if (INLINE_MARKS[tag]) hostUnits(kids, [...marks, INLINE_MARKS[tag]], units);
    else {
      units.push({ c: `<${tag}>`, marks });
      hostUnits(kids, marks, units);
      units.push({ c: `</${tag}>`, marks });
    }
  }
}

const isBlock = (node: Node) => node.nodeType === 1 && BLOCK_TAGS.has((node as Element).tagName.toLowerCase());
const isBlank = (node: Node) => node.nodeType === 8 || (node.nodeType === 3 && (node.textContent ?? "").trim() === "");

// Children of a container; inline content between blocks (a tight item's text) is a paragraph. `paragraphs` notes
// which kind an item held: its text bare (tight) or in paragraphs (loose).
function hostBlocks(nodes: Node[], paragraphs?: { bare: boolean; wrapped: boolean }): ShownBlock[] {
  const out: ShownBlock[] = [];
  let inline: Node[] = [];
  const flush = () => {
    if (inline.some((n) => !isBlank(n))) {
      const units: Unit[] = [];
      hostUnits(inline, [], units);
      out.push({ kind: "paragraph", inline: inlineText(units) });
      if (paragraphs) paragraphs.bare = true;
    }
    inline = [];
  };
  for (const node of nodes) {
    if (!isBlock(node)) {
      inline.push(node);
      continue;
    }
    flush();
    const el = node as Element;
    const tag = el.tagName.toLowerCase();
    if (tag === "p" || /^h[1-6]$/.test(tag)) {
      const units: Unit[] = [];
      hostUnits([...el.childNodes], [], units);
      out.push({ kind: tag === "p" ? "paragraph" : (tag as `h${number}`), inline: inlineText(units) });
      if (tag === "p" && paragraphs) paragraphs.wrapped = true;
    } else if (tag === "blockquote") out.push({ kind: "quote", blocks: hostBlocks([...el.childNodes]) });
    else if (tag === "hr") out.push({ kind: "rule" });
    else if (tag === "pre" && el.firstElementChild?.tagName.toLowerCase() === "code" && el.childElementCount === 1) {
      const code = el.firstElementChild;
      const language = /(?:^|\s)language-(\S+)/.exec(code.getAttribute("class") ?? "")?.[1] ?? "";
      out.push({ kind: "code", language, text: (code.textContent ?? "").replace(/\n$/, "") });
    } else if (tag === "ul" || tag === "ol") out.push(hostList(el));
    else if (tag === "table") out.push(hostTable(el));
    else out.push({ kind: "other", what: `host:${el.outerHTML}` });
  }
  flush();
  return out;
}

function hostList(el: Element): ShownBlock {
  const kinds = { bare: false, wrapped: false };
  const items: ShownItem[] = [];
  for (const li of [...el.children]) {
    const kids = [...li.childNodes];
    let checked: boolean | null = null;
    // A task item's box comes first, in the item or in its first paragraph.
    const holder = kids.find((n) => !isBlank(n));
    const box = holder?.nodeType === 1 && (holder as Element).tagName.toLowerCase() === "p" ? (holder as Element).firstElementChild : holder;
    if (li.classList.contains("task-list-item") && box?.nodeType === 1 && (box as Element).tagName.toLowerCase() === "input") {
      checked = (box as Element).hasAttribute("checked");
      box.parentNode!.removeChild(box);
    }
    items.push({ checked, blocks: hostBlocks([...li.childNodes], kinds) });
  }
  const ordered = el.tagName.toLowerCase() === "ol";
  // An item's text in a paragraph is a loose list's, bare it is a tight one's; with neither it could be both.
  const loose = kinds.wrapped ? true : kinds.bare ? false : null;
  return { kind: "list", ordered, start: ordered ? Number(el.getAttribute("start") ?? 1) : null, loose, items };
}

function hostTable(el: Element): ShownBlock {
  const rows: { cells: { head: boolean; align: string | null; inline: string }[] }[] = [];
  for (const tr of [...el.querySelectorAll("tr")]) {
    const cells: { head: boolean; align: string | null; inline: string }[] = [];
    for (const cell of [...tr.children]) {
      const units: Unit[] = [];
      hostUnits([...cell.childNodes], [], units);
      cells.push({ head: cell.tagName.toLowerCase() === "th", align: cell.getAttribute("align"), inline: inlineText(units) });
    }
    rows.push({ cells });
  }
  return { kind: "table", rows };
}

export function hostShown(html: string): ShownBlock[] {
  const box = document.createElement("div");
  box.innerHTML = html;
  return hostBlocks([...box.childNodes]);
}

// ---- The two compared.

// The same, where a list whose looseness one side cannot tell (no item holds a paragraph) matches either.
function same(a: unknown, b: unknown, key = ""): boolean {
  if (key === "loose" && (a === null || b === null)) return true;
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => same((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k], k));
}

// The first place the two differ, or null where the editor shows what the host does.
export function shownDifference(doc: ProseNode, hostHtml: string): string | null {
  const editor = editorShown(doc);
  const host = hostShown(hostHtml);
  if (same(editor, host)) return null;
  const a = JSON.stringify(editor);
  const b = JSON.stringify(host);
  let at = 0;
  while (at < a.length && a[at] === b[at]) at++;
  return `editor ${a.slice(Math.max(0, at - 60), at + 80)} / host ${b.slice(Math.max(0, at - 60), at + 80)}`;
}

export const editorCanShow = (doc: ProseNode, hostHtml: string) => shownDifference(doc, hostHtml) === null;
