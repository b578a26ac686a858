// Where each position of a text block's content was read from in the source: the characters of its text, with
// escapes and character references, and the leaves (images, line breaks, inline HTML) it holds. Built from the
// block's source characters as parsed; markup between the characters (emphasis runs, link brackets and targets,
// the quote markers of later lines) is what lies between the mapped characters.
import type { Mark, Node as ProseNode } from "@milkdown/kit/prose/model";
import { decodeNamedCharacterReference } from "decode-named-character-reference";

export interface TextMap {
  // Source range of the content position `i` (a character or a leaf).
  start: number[];
  end: number[];
}

const PUNCT = /[!-/:-@[-`{-~]/;
const REFERENCE = /^&(?:#[xX]([0-9A-Fa-f]{1,6})|#([0-9]{1,7})|([A-Za-z][A-Za-z0-9]{0,31}));/;

function decodeReference(text: string): { value: string; length: number } | null {
  const m = REFERENCE.exec(text);
  if (!m) return null;
  let value: string | false;
  if (m[1] !== undefined || m[2] !== undefined) {
    const code = m[1] !== undefined ? parseInt(m[1], 16) : parseInt(m[2], 10);
    value = code === 0 || code > 0x10ffff ? "\uFFFD" : String.fromCodePoint(code);
  } else value = decodeNamedCharacterReference(m[3]);
  return value === false ? null : { value, length: m[0].length };
}

// Past the end of a link's text: `](target)` or `][label]` or `]`.
function skipLinkEnd(source: string, at: number, to: number): number {
  let i = at;
  while (i < to && source[i] !== "]") i += source[i] === "\\" ? 2 : 1;
  if (i >= to) return at;
  i++;
  if (source[i] === "(") {
    let depth = 0;
    let angle = false;
    for (; i < to; i++) {
      const c = source[i];
      if (c === "\\") i++;
      else if (c === "<" && depth === 1) angle = true;
      else if (c === ">" && angle) angle = false;
      else if (!angle && c === "(") depth++;
      else if (!angle && c === ")" && --depth === 0) return i + 1;
    }
    return at;
  }
  if (source[i] === "[") {
    const close = source.indexOf("]", i);
    return close < 0 || close >= to ? at : close + 1;
  }
  return i;
}

export function buildTextMap(node: ProseNode, source: string, from: number, to: number): TextMap | null {
  const start: number[] = [];
  const end: number[] = [];
  let s = from;
  let failed = false;
  let inLink = false;
  let openLink: Mark | null = null;
  // Where the scan stood when a link's text began, and the source of its first character: a link written with
  // brackets has its `[` between them, an address (`<...>` or bare) has none.
  let linkFrom = -1;
  let linkFirst = -1;
  const endLink = () => {
    const bracketed = linkFirst >= 0 && source.slice(linkFrom, linkFirst).includes("[");
    if (bracketed) s = skipLinkEnd(source, s, to);
    else if (source[s] === ">" && source[linkFirst - 1] === "<") s++;
  };
  node.forEach((child) => {
    if (failed) return;
    const linkMark = child.marks.find((m) => m.type.name === "link") ?? null;
    const link = linkMark !== null;
    // Two links side by side are two runs.
    const another = inLink && link && !linkMark.eq(openLink!);
    if (inLink && (!link || another)) endLink();
    if (link && (!inLink || another)) {
      linkFrom = s;
      linkFirst = -1;
    }
    inLink = link;
    openLink = linkMark;
    const mapped = start.length;
    if (child.isText) {
      const text = child.text!;
      const code = child.marks.some((m) => m.type.name === "inlineCode");
      for (let k = 0; k < text.length && !failed; ) {
        const ch = text[k];
        let found = false;
        while (s < to) {
          // A reference first: its `&` is no character of the text.
          if (!code && source[s] === "&") {
            const ref = decodeReference(source.slice(s, Math.min(to, s + 40)));
            if (ref && text.startsWith(ref.value, k)) {
              for (let r = 0; r < ref.value.length; r++) {
                start.push(s);
                end.push(s + ref.length);
              }
              s += ref.length;
              k += ref.value.length;
              found = true;
              break;
            }
          }
          if (source[s] === ch) {
            start.push(s);
            end.push(s + 1);
            s++;
            k++;
            found = true;
            break;
          }
          if (!code && source[s] === "\\" && s + 1 < to && source[s + 1] === ch && PUNCT.test(ch)) {
            start.push(s);
            end.push(s + 2);
            s += 2;
            k++;
            found = true;
            break;
          }
          s++;
        }
        if (!found) failed = true;
      }
      if (link && linkFirst < 0 && start.length > mapped) linkFirst = start[mapped];
      return;
    }
    // Leaves.
    const name = child.type.name;
    let at = -1;
    let after = -1;
    if (name === "hardbreak") {
      at = source.indexOf("\n", s);
      if (at >= 0 && at < to) {
        // The spaces or backslash before the line end belong to the break.
        let b = at;
        while (b > s && (source[b - 1] === " " || source[b - 1] === "\t" || source[b - 1] === "\r")) b--;
        if (b > s && source[b - 1] === "\\" && !child.attrs.isInline) b--;
        after = at + 1;
        at = b;
      }
    } else if (name === "html") {
      const value = String(child.attrs.value ?? "");
      at = value === "" ? -1 : source.indexOf(value, s);
      after = at + value.length;
    } else if (name === "image") {
      at = source.indexOf("![", s);
      after = at >= 0 ? skipLinkEnd(source, at + 2, to) : -1;
      if (after === at + 2) at = -1;
      const width = /^\{width=\d+\}/.exec(source.slice(after, to));
      if (width && child.attrs.width) after += width[0].length;
    } else if (name === "footnote_reference") {
      const written = "[^" + String(child.attrs.label ?? "") + "]";
      at = source.indexOf(written, s);
      after = at + written.length;
    }
    if (at < 0 || at >= to || after > to) {
      failed = true;
      return;
    }
    start.push(at);
    end.push(after);
    s = after;
    if (link && linkFirst < 0) linkFirst = at;
  });
  return failed ? null : { start, end };
}
