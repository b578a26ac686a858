// Line arithmetic over "\n" only: an empty text is one line, a final "\n" adds an empty last line.

// A text as a text area holds it: every CR LF and every lone CR is one LF. The editor keeps its text in this form,
// so that an offset the text area reports is an offset of the whole text; saving puts the document's own line
// ending back.
export function textAreaForm(text: string): string {
  return text.indexOf("\r") === -1 ? text : text.replace(/\r\n?/g, "\n");
}

export function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

// The offset where a 1-based line starts; the text's length when the text has fewer lines.
export function lineStartOffset(text: string, line: number): number {
  let offset = 0;
  for (let n = 1; n < line; n++) {
    const next = text.indexOf("\n", offset);
    if (next === -1) return text.length;
    offset = next + 1;
  }
  return offset;
}

// The scroll position that puts a 1-based line a quarter of the way down the visible height.
export function scrollTopForLine(line: number, lineHeight: number, clientHeight: number): number {
  const height = Number.isFinite(lineHeight) && lineHeight > 0 ? lineHeight : 22;
  return Math.max(0, (line - 1) * height - 0.25 * clientHeight);
}

// Without a page to measure in: lines times the computed line height, else font size × 1.55, else 20.
export function fallbackLineTop(line: number, lineHeight: number, fontSize: number): number {
  const height =
    Number.isFinite(lineHeight) && lineHeight > 0
      ? lineHeight
      : Number.isFinite(fontSize) && fontSize > 0
        ? fontSize * 1.55
        : 20;
  return Math.max(0, (line - 1) * height);
}
