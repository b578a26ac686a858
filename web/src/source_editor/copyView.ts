// Applies the model's splices to the `code` element of the drawn copy: only the touched lines are built again,
// the others are kept as they are (numbers rewritten only when the line count changed). Built from text nodes.
import type { CopySplice, LineModel } from "./copyModel";

function lineElement(doc: Document, model: LineModel, number: number): { line: HTMLElement; number: Text } {
  const line = doc.createElement("span");
  line.className = "markdown-source-line";
  const numberSpan = doc.createElement("span");
  numberSpan.className = "markdown-source-line-number";
  numberSpan.setAttribute("aria-hidden", "true");
  const numberText = doc.createTextNode(String(number));
  numberSpan.appendChild(numberText);
  line.appendChild(numberSpan);
  for (const segment of model.segments) {
    let into: HTMLElement = line;
    if (segment.token !== null) {
      into = doc.createElement("span");
      into.className = "md-token-" + segment.token;
      line.appendChild(into);
    }
    for (const part of segment.parts) {
      if (part.mark) {
        const mark = doc.createElement("mark");
        mark.className = "source-search-mark";
        mark.textContent = part.text;
        into.appendChild(mark);
      } else {
        into.appendChild(doc.createTextNode(part.text));
      }
    }
  }
  return { line, number: numberText };
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };
const escapeHtml = (text: string) => text.replace(/[&<>]/g, (c) => ESCAPES[c]);

// A whole copy at once is parsed from one string (much cheaper than building node by node); every text is escaped.
function linesHtml(models: readonly LineModel[], firstLine: number): string {
  const out: string[] = [];
  for (let i = 0; i < models.length; i++) {
    out.push('<span class="markdown-source-line"><span class="markdown-source-line-number" aria-hidden="true">', String(firstLine + i + 1), "</span>");
    for (const segment of models[i].segments) {
      if (segment.token !== null) out.push('<span class="md-token-', segment.token, '">');
      for (const part of segment.parts)
        out.push(part.mark ? '<mark class="source-search-mark">' + escapeHtml(part.text) + "</mark>" : escapeHtml(part.text));
      if (segment.token !== null) out.push("</span>");
    }
    out.push(i < models.length - 1 ? "\n</span>" : "</span>");
  }
  return out.join("");
}

export class CopyView {
  private lines: HTMLElement[] = [];
  private numbers: Text[] = [];
  private issue: HTMLElement | null = null;
  private plain = false;

  constructor(private readonly code: HTMLElement) {}

  get lineElements(): readonly HTMLElement[] {
    return this.lines;
  }

  apply(splice: CopySplice): void {
    const doc = this.code.ownerDocument;
    if (splice.mode === "plain") {
      this.lines = [];
      this.numbers = [];
      this.issue = null;
      this.plain = true;
      // Uncoloured: the text area shows its own text, the copy (drawn clear) only gives the box its height.
      this.code.textContent = splice.plainText;
      return;
    }
    if (this.plain || splice.full) {
      this.plain = false;
      this.issue = null;
      this.code.innerHTML = linesHtml(splice.inserted, splice.firstLine);
      this.lines = Array.from(this.code.children) as HTMLElement[];
      this.numbers = this.lines.map((line) => line.firstChild!.firstChild as Text);
      return;
    }
    const oldLen = this.lines.length;
    const removed = splice.full ? 0 : splice.removed;
    for (let i = 0; i < removed; i++) {
      const el = this.lines[splice.start + i];
      if (el === this.issue) this.issue = null;
      el.remove();
    }
    const before = this.lines[splice.start + removed] ?? null;
    const built = splice.inserted.map((m, k) => lineElement(doc, m, splice.firstLine + splice.start + k + 1));
    const fragment = doc.createDocumentFragment();
    for (const b of built) fragment.appendChild(b.line);
    this.code.insertBefore(fragment, before);
    this.lines.splice(splice.start, removed, ...built.map((b) => b.line));
    this.numbers.splice(splice.start, removed, ...built.map((b) => b.number));
    const total = this.lines.length;
    if (total !== oldLen) {
      for (let i = splice.start + built.length; i < total; i++) this.numbers[i].data = String(splice.firstLine + i + 1);
    }
    // Every line but the last ends in "\n"; only the new lines and the one before them can be wrong (a change
    // at the end has no kept lines after it).
    const fix = (i: number) => {
      const el = this.lines[i];
      // Line contents hold no "\n", so a last text ending in one ends the line (parsed copies merge the two).
      const last = el.lastChild;
      const hasNewline = last !== null && last.nodeType === 3 && (last as Text).data.endsWith("\n");
      if (i < total - 1 && !hasNewline) el.appendChild(doc.createTextNode("\n"));
      else if (i === total - 1 && hasNewline) {
        const text = last as Text;
        if (text.data === "\n") text.remove();
        else text.data = text.data.slice(0, -1);
      }
    };
    for (let i = Math.max(0, splice.start - 1); i < Math.min(total, splice.start + built.length); i++) fix(i);
  }

  // `line` is 1-based in the whole text; `firstLine` the 0-based line the copy starts at.
  setIssueLine(line: number | null, firstLine = 0): void {
    const el = line !== null && line - firstLine >= 1 && !this.plain ? (this.lines[line - firstLine - 1] ?? null) : null;
    if (el === this.issue) return;
    this.issue?.removeAttribute("data-issue-line");
    el?.setAttribute("data-issue-line", "true");
    this.issue = el;
  }
}
