// How TeX math is found in Markdown text: the rules the host renderer follows, shared by the editor's pre-pass
// and the typing rule, and the written forms of a formula.

export type MathDelimiter = "paren" | "bracket" | "dollar";
export type MathFormat = "inline" | "block";

export interface InlineMatch {
  from: number;
  to: number;
  source: string;
  delimiter: "paren" | "dollar";
}

export interface DisplayMatch {
  // Index of the last line the formula takes.
  endLine: number;
  source: string;
  delimiter: "bracket" | "dollar";
  format: MathFormat;
}

export function isEscaped(text: string, at: number): boolean {
  let n = 0;
  for (let i = at - 1; i >= 0 && text[i] === "\\"; i--) n++;
  return n % 2 === 1;
}

// The end (exclusive) of the code span opened by the backtick run at `at`, or -1 without a matching run.
export function codeSpanEnd(text: string, at: number): number {
  let runEnd = at;
  while (text[runEnd] === "`") runEnd++;
  const run = runEnd - at;
  let j = runEnd;
  while (j < text.length) {
    if (text[j] !== "`") {
      j++;
      continue;
    }
    let k = j;
    while (text[k] === "`") k++;
    if (k - j === run) return k;
    j = k;
  }
  return -1;
}

export function findUnescaped(text: string, needle: string, from: number): number {
  for (let i = text.indexOf(needle, from); i >= 0; i = text.indexOf(needle, i + 1)) {
    if (!isEscaped(text, i)) return i;
  }
  return -1;
}

const WORD_AFTER = /[A-Za-z0-9_]/;

export function matchInlineDollar(text: string, p: number): InlineMatch | null {
  if (text[p] !== "$" || text[p + 1] === "$" || isEscaped(text, p)) return null;
  if (p + 1 >= text.length || /\s/.test(text[p + 1])) return null;
  let q = p + 1;
  while (q < text.length) {
    const c = text[q];
    if (c === "`") {
      const end = codeSpanEnd(text, q);
      q = end < 0 ? q + 1 : end;
      continue;
    }
    if (c !== "$") {
      q++;
      continue;
    }
    if (isEscaped(text, q)) {
      q++;
      continue;
    }
    let run = q;
    while (text[run] === "$") run++;
    if (run - q >= 2) {
      q = run;
      continue;
    }
    if (q === p + 1 || /\s/.test(text[q - 1]) || (q + 1 < text.length && WORD_AFTER.test(text[q + 1]))) return null;
    return { from: p, to: q + 1, source: text.slice(p + 1, q), delimiter: "dollar" };
  }
  return null;
}

export function matchInlineParen(text: string, p: number): InlineMatch | null {
  if (!text.startsWith("\\(", p) || isEscaped(text, p)) return null;
  const close = findUnescaped(text, "\\)", p + 2);
  if (close < 0) return null;
  return { from: p, to: close + 2, source: text.slice(p + 2, close), delimiter: "paren" };
}

// Every inline formula of a text, scanned from its start; code spans are jumped over.
export function scanInlineMath(text: string): InlineMatch[] {
  const out: InlineMatch[] = [];
  // A link reference definition's target and title hold no formula.
  if (DEFINITION.test(text)) return out;
  let p = 0;
  while (p < text.length) {
    const c = text[p];
    // Nor does a link's destination: `[a](\(b\))` links to `(b)`.
    if (c === "]" && text[p + 1] === "(") {
      p = destinationEnd(text, p + 1);
      continue;
    }
    if (c === "`") {
      const end = codeSpanEnd(text, p);
      if (end < 0) {
        let run = p;
        while (text[run] === "`") run++;
        p = run;
      } else p = end;
      continue;
    }
    if (c === "\\") {
      const m = matchInlineParen(text, p);
      if (m) {
        out.push(m);
        p = m.to;
      } else p++;
      continue;
    }
    if (c === "$") {
      if (text[p + 1] === "$") {
        while (text[p] === "$") p++;
        continue;
      }
      const m = matchInlineDollar(text, p);
      if (m) {
        out.push(m);
        p = m.to;
      } else p++;
      continue;
    }
    p++;
  }
  return out;
}

const DEFINITION = /^[ \t>]*\[(?:[^\]\\]|\\.)+\]:/;

// Past the `(...)` of a link at `open`: parentheses balanced, escapes and an angle-bracketed target skipped.
function destinationEnd(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "<" && i === open + 1) {
      const close = text.indexOf(">", i);
      if (close < 0) return open + 1;
      i = close;
    } else if (c === "(") depth++;
    else if (c === ")" && --depth === 0) return i + 1;
    else if (c === " " && depth === 1) {
      // A title follows: what stands in it is no formula either.
      const close = text.indexOf(")", i);
      return close < 0 ? open + 1 : close + 1;
    }
  }
  return open + 1;
}

// Display math starting at line `i`, or null. `missing` remembers closers that no later line holds, so a scan
// of many lines going forward stays linear.
export function matchDisplayMath(lines: readonly string[], i: number, missing?: Set<string>): DisplayMatch | null {
  const trimmed = lines[i].trim();
  const delimiter = trimmed.startsWith("\\[") ? "bracket" : trimmed.startsWith("$$") ? "dollar" : null;
  if (delimiter === null) return null;
  const opener = delimiter === "bracket" ? "\\[" : "$$";
  const closer = delimiter === "bracket" ? "\\]" : "$$";
  const close = findUnescaped(trimmed, closer, 2);
  if (close >= 0 && trimmed.slice(close + 2).trim() === "") {
    return { endLine: i, source: trimmed.slice(2, close), delimiter, format: "inline" };
  }
  if (trimmed !== opener || missing?.has(closer)) return null;
  for (let j = i + 1; j < lines.length; j++) {
    if (lines[j].trim() === closer) return { endLine: j, source: lines.slice(i + 1, j).join("\n"), delimiter, format: "block" };
  }
  missing?.add(closer);
  return null;
}

// The Markdown a formula is written as.
export function mathMarkdown(display: boolean, source: string, delimiter: string, format: string): string {
  if (!display) return delimiter === "dollar" ? "$" + source + "$" : "\\(" + source + "\\)";
  const [open, close] = delimiter === "dollar" ? ["$$", "$$"] : ["\\[", "\\]"];
  return format === "block" ? open + "\n" + source + "\n" + close : open + source + close;
}

export function encodeBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function decodeBase64(base64: string): string | null {
  try {
    const binary = atob(base64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export interface Placeholder {
  kind: "inline" | "display";
  delimiter: MathDelimiter;
  format: MathFormat;
  source: string;
}

export function placeholderHtml(kind: "inline" | "display", delimiter: MathDelimiter, format: MathFormat, source: string): string {
  return `<span data-tolv-math="${kind}" data-tolv-delimiter="${delimiter}" data-tolv-format="${format}" data-tolv-source="${encodeBase64(source)}"></span>`;
}

const OPEN_TAG = '<span data-tolv-math="(inline|display)" data-tolv-delimiter="(paren|bracket|dollar)" data-tolv-format="(inline|block)" data-tolv-source="([A-Za-z0-9+/=]*)">';
export const PLACEHOLDER_OPEN = new RegExp("^" + OPEN_TAG + "$");
export const PLACEHOLDER_WHOLE = new RegExp("^" + OPEN_TAG + "</span>$");
export const PLACEHOLDER_ANYWHERE = new RegExp(OPEN_TAG + "</span>", "g");

function placeholderOf(m: RegExpExecArray | RegExpMatchArray): Placeholder | null {
  const source = decodeBase64(m[4]);
  if (source === null) return null;
  return { kind: m[1] as Placeholder["kind"], delimiter: m[2] as MathDelimiter, format: m[3] as MathFormat, source };
}

// A placeholder as one raw-HTML value: the whole span, or (`open`) only its opening tag.
export function readPlaceholder(html: string, open: boolean): Placeholder | null {
  const m = (open ? PLACEHOLDER_OPEN : PLACEHOLDER_WHOLE).exec(html);
  return m ? placeholderOf(m) : null;
}

// Every placeholder in a piece of text back to its Markdown; one that does not decode stays. A display formula
// is read only from lines of its own: text beside it on its line (typed after or before it) goes to a line of its
// own. `before` is what stands before the text on its line.
export function placeholdersToMarkdown(text: string, before = ""): string {
  if (!text.includes("data-tolv-math")) return text;
  return text.replace(PLACEHOLDER_ANYWHERE, (...args) => {
    const p = placeholderOf(args as unknown as RegExpMatchArray);
    const match = args[0] as string;
    if (!p) return match;
    let written = mathMarkdown(p.kind === "display", p.source, p.delimiter, p.format);
    if (p.kind !== "display") return written;
    const at = args[args.length - 2] as number;
    const head = (before + text.slice(0, at)).split("\n").pop()!;
    const tail = text.slice(at + match.length).split("\n")[0];
    if (!LINE_PREFIX.test(head)) written = "\n" + written;
    if (tail.trim() !== "") written += "\n";
    return written;
  });
}

// What may stand before a display formula on its line: indentation, quote markers, list markers.
const LINE_PREFIX = /^(?:[ \t>]|(?:[-+*]|\d{1,9}[.)])(?=[ \t]))*$/;

// Inline formulas of a piece of line text to placeholders (the caller keeps code spans out).
export function inlineMathToPlaceholders(text: string): string {
  if (!/[$\\]/.test(text)) return text;
  const matches = scanInlineMath(text);
  if (matches.length === 0) return text;
  let out = "";
  let at = 0;
  for (const m of matches) {
    out += text.slice(at, m.from) + placeholderHtml("inline", m.delimiter, "inline", m.source);
    at = m.to;
  }
  return out + text.slice(at);
}
