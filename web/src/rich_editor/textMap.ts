// Where each position of a text block's content was read from in the source: the characters of its text, with
// escapes and character references, and the leaves (images, line breaks, inline HTML) it holds. Built from the
// block's source characters as parsed; markup between the characters (emphasis runs, link brackets and targets,
// the quote markers of later lines) is what lies between the mapped characters.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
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
  node.forEach((child) => {
    if (failed) return;
    const link = child.marks.some((m) => m.type.name === "link");
    if (inLink && !link) s = skipLinkEnd(source, s, to);
    inLink = link;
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
  });
  return failed ? null : { start, end };
}
