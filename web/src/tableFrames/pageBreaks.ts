// Page-break markers: on-screen labels "i/n", and markers made from page-break comments in copied editor content.
const BREAK = '.tolv-page-break[data-tolv-page-break="true"]';
const LABELLED = ".rich-page-break-marker, [data-page-break-label]";
const LABEL_CLASS = "rich-page-break-marker";
const LABEL_ATTR = "data-page-break-label";
const CODE = "pre, code, .rich-code-block, .cm-editor, .cm-content";
const COMMENT_TEXT = "pagebreak";
const LITERAL_TEXT = "<!-- pagebreak -->";

function unlabel(el: Element) {
  el.classList.remove(LABEL_CLASS);
  el.removeAttribute(LABEL_ATTR);
}

function withRoot(root: Element, selector: string): Element[] {
  const found = Array.from(root.querySelectorAll(selector));
  return root.matches(selector) ? [root, ...found] : found;
}

export function clearPageBreakLabels(root: Element): void {
  for (const el of Array.from(root.querySelectorAll(LABELLED))) unlabel(el);
}

export function labelPageBreaks(root: Element): void {
  for (const el of withRoot(root, LABELLED)) unlabel(el);
  const breaks = withRoot(root, BREAK);
  breaks.forEach((el, i) => {
    el.classList.add(LABEL_CLASS);
    el.setAttribute(LABEL_ATTR, `${i + 1}/${breaks.length}`);
  });
}

const isBlankText = (n: Node) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? "").trim() === "";

function nonBlankChildren(el: Node): Node[] {
  return Array.from(el.childNodes).filter((n) => !isBlankText(n) && n.nodeType !== Node.PROCESSING_INSTRUCTION_NODE);
}

// True when `el` holds the break and nothing else: its text is the literal, or its only-child chain ends in the node.
function holdsOnly(el: Element, node: Node): boolean {
  const kids = nonBlankChildren(el);
  if (kids.length !== 1) return false;
  if (node.nodeType === Node.TEXT_NODE) return (el.textContent ?? "").trim().toLowerCase() === LITERAL_TEXT;
  let cur: Node = kids[0];
  for (;;) {
    if (cur === node) return true;
    if (cur.nodeType !== Node.ELEMENT_NODE) return false;
    const next = nonBlankChildren(cur);
    if (next.length !== 1) return false;
    cur = next[0];
  }
}

export function convertPageBreakComments(root: Element): void {
  const doc = root.ownerDocument;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_COMMENT | NodeFilter.SHOW_TEXT);
  const found: Node[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = (n.textContent ?? "").trim().toLowerCase();
    const hit = n.nodeType === Node.COMMENT_NODE ? text === COMMENT_TEXT : text === LITERAL_TEXT;
    if (hit && !n.parentElement?.closest(CODE)) found.push(n);
  }
  for (const node of found) {
    if (!root.contains(node)) continue;
    let target: Node = node;
    for (let up = node.parentElement; up && up !== root && root.contains(up); up = up.parentElement) {
      if (!holdsOnly(up, node)) break;
      target = up;
    }
    const marker = doc.createElement("div");
    marker.className = "tolv-page-break";
    marker.setAttribute("data-tolv-page-break", "true");
    target.parentNode?.replaceChild(marker, target);
  }
}
