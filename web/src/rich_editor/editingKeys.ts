// Keys and clicks the program takes before the editor's own keymaps: typed line prefixes, Enter as a line break
// first, Backspace in an empty code block, and task checkboxes. Document-level capture listeners run before any
// of the editor's handlers on its own element, so a key taken here never reaches the presets.
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Selection, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { canSplit } from "@milkdown/kit/prose/transform";
import type { EditorView } from "@milkdown/kit/prose/view";
import { lineConversion, qualifyingParagraph, type BlockTarget } from "./blockConversions";

export interface EditingKeysDeps {
  root: HTMLElement;
  view: () => EditorView;
  // Reports the document at once (a checkbox click).
  flush: () => void;
}

// Decides what a typed prefix before the cursor turns the line into; null when it is no prefix.
export function prefixTarget(key: "space" | "backtick", before: string): BlockTarget | null {
  if (key === "backtick") return /^ {0,3}``$/.test(before) ? { kind: "code" } : null;
  let m: RegExpExecArray | null;
  if ((m = /^ {0,3}(#{1,6})$/.exec(before))) return { kind: "heading", level: m[1].length };
  if ((m = /^ {0,3}[-+*]\s+\[([ xX])\]$/.exec(before))) return { kind: "task", checked: m[1] !== " " };
  if (/^ {0,3}[-+*]$/.test(before)) return { kind: "bullet" };
  // Nine digits at most: a longer number starts no list and would not survive as a number.
  if ((m = /^ {0,3}(\d{1,9})[.)]$/.exec(before))) return { kind: "ordered", start: Number(m[1]) };
  if (/^ {0,3}>$/.test(before)) return { kind: "blockquote" };
  return null;
}

function lineTextBefore(state: EditorState): string | null {
  const found = qualifyingParagraph(state);
  if (!found || !state.selection.empty) return null;
  const { node, pos } = found;
  const offset = state.selection.from - pos - 1;
  let start = 0;
  node.forEach((child, at) => {
    if (child.type.name === "hardbreak" && at < offset) start = at + child.nodeSize;
  });
  return node.textBetween(start, offset, undefined, "\ufffc");
}

// A typed prefix at the start of a line: the line becomes the block, the text after the cursor its content.
export function typedPrefix(state: EditorState, key: "space" | "backtick"): Transaction | null {
  const before = lineTextBefore(state);
  if (before === null) return key === "space" ? taskBoxInItem(state) : null;
  const target = prefixTarget(key, before);
  if (!target) return null;
  return lineConversion(state, target, { typedPrefix: true });
}

// "[ ]" typed at the start of a list item's paragraph makes the item a task item.
function taskBoxInItem(state: EditorState): Transaction | null {
  const { $from, empty } = state.selection;
  if (!empty || $from.parent.type.name !== "paragraph" || $from.depth < 2) return null;
  const item = $from.node($from.depth - 1);
  if (item.type.name !== "list_item") return null;
  const m = /^ {0,3}\[([ xX])\]$/.exec($from.parent.textBetween(0, $from.parentOffset, undefined, "\ufffc"));
  if (!m) return null;
  const start = $from.start();
  const tr = state.tr.delete(start, $from.pos);
  tr.setNodeMarkup($from.before($from.depth - 1), undefined, { ...item.attrs, checked: m[1] !== " " }, item.marks);
  tr.setSelection(TextSelection.create(tr.doc, start));
  return tr.scrollIntoView();
}

// Backspace with the cursor in an empty code block.
export function backspaceInEmptyCode(state: EditorState): Transaction | null {
  const { $from, empty } = state.selection;
  if (!empty || $from.parent.type.name !== "code_block" || $from.parent.content.size > 0) return null;
  const pos = $from.before();
  const end = $from.after();
  const container = $from.node($from.depth - 1);
  let tr: Transaction;
  if (container.childCount > 1) {
    tr = state.tr.delete(pos, end);
    const near = Selection.findFrom(tr.doc.resolve(Math.min(pos, tr.doc.content.size)), -1, true) ??
      Selection.near(tr.doc.resolve(Math.min(pos, tr.doc.content.size)), -1);
    tr.setSelection(near);
  } else {
    tr = state.tr.replaceWith(pos, end, state.schema.nodes.paragraph.create());
    tr.setSelection(TextSelection.create(tr.doc, pos + 1));
  }
  return tr.scrollIntoView();
}

const ENTER_BLOCKERS = new Set(["blockquote", "bullet_list", "code_block", "heading", "list_item", "ordered_list", "table", "table_cell", "table_header"]);

export function enterKey(state: EditorState): Transaction | null {
  const { $from, $to, empty } = state.selection;
  const schema = state.schema;
  if ($from.sameParent($to) && $from.parent.inlineContent) {
    for (let d = $from.depth; d > 0; d--) {
      const name = $from.node(d).type.name;
      if ((name === "table_cell" || name === "table_header") && schema.nodes.html) {
        const br = schema.nodes.html.create({ value: '<br data-tolv-preserve="true">' });
        return state.tr.replaceSelectionWith(br, false).scrollIntoView();
      }
    }
  }
  if (!empty || $from.parent.type.name !== "paragraph") return null;
  for (let d = $from.depth - 1; d > 0; d--) if (ENTER_BLOCKERS.has($from.node(d).type.name)) return null;
  const before = $from.nodeBefore;
  if (before && before.type.name === "hardbreak") {
    const at = $from.pos - before.nodeSize;
    const tr = state.tr.delete(at, $from.pos);
    if (!canSplit(tr.doc, at)) return null;
    return tr.split(at).scrollIntoView();
  }
  return state.tr.replaceSelectionWith(schema.nodes.hardbreak.create({ isInline: true }), false).scrollIntoView();
}

// The checkbox box of a task item, in viewport pixels, as the document style draws it.
export function checkboxBox(item: DOMRect, itemFontSize: number, rootFontSize: number, offsetEm: number) {
  const left = item.left - offsetEm * rootFontSize;
  const top = item.top + 0.34 * itemFontSize;
  return { left, top, right: left + 16, bottom: top + 16 };
}

export const CHECKBOX_SLOP = 6;

// The document style sets the offset on the list as a length ("1.8rem"); a bare number counts in root ems.
export function offsetInRootEms(value: string, rootFont: number, itemFont: number): number {
  const v = value.trim();
  const n = parseFloat(v);
  if (!Number.isFinite(n)) return 1.72;
  if (v.endsWith("px")) return n / rootFont;
  if (v.endsWith("rem")) return n;
  if (v.endsWith("em")) return (n * itemFont) / rootFont;
  return n;
}

export function hitsBox(box: { left: number; top: number; right: number; bottom: number }, x: number, y: number): boolean {
  return x >= box.left - CHECKBOX_SLOP && x <= box.right + CHECKBOX_SLOP && y >= box.top - CHECKBOX_SLOP && y <= box.bottom + CHECKBOX_SLOP;
}

const TASK_ITEM = 'li[data-item-type="task"], li[data-checked]';

function taskItemAt(root: HTMLElement, target: EventTarget | null, x: number, y: number): HTMLElement | null {
  const start = target instanceof Element ? target : document.elementFromPoint(x, y);
  let item = start?.closest<HTMLElement>(TASK_ITEM) ?? null;
  // The slop around the box reaches into the list's own padding, where the list itself is the target.
  if (!item && start && /^(UL|OL)$/.test(start.tagName)) {
    item = Array.from(start.children).find((li): li is HTMLElement => li instanceof HTMLElement && li.matches(TASK_ITEM) && checkboxHit(li, null, x, y)) ?? null;
  }
  if (!item || !root.contains(item) || item.closest(".ai-editor-suggestion-preview")) return null;
  return item;
}

function checkboxHit(item: HTMLElement, target: EventTarget | null, x: number, y: number): boolean {
  if (target instanceof HTMLInputElement && target.type === "checkbox" && item.contains(target)) return true;
  const rootFont = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const itemStyle = getComputedStyle(item);
  const itemFont = parseFloat(itemStyle.fontSize) || rootFont;
  const offset = offsetInRootEms(itemStyle.getPropertyValue("--reader-task-checkbox-offset"), rootFont, itemFont);
  const box = checkboxBox(item.getBoundingClientRect(), itemFont, rootFont, offset);
  return hitsBox(box, x, y);
}

function taskNodeNear(doc: ProseNode, pos: number): number | null {
  if (pos < 0 || pos > doc.content.size) return null;
  const $p = doc.resolve(pos);
  for (let d = $p.depth; d > 0; d--) {
    if (typeof $p.node(d).attrs.checked === "boolean") return $p.before(d);
  }
  const after = $p.nodeAfter;
  if (after && typeof after.attrs.checked === "boolean") return pos;
  const before = $p.nodeBefore;
  if (before && typeof before.attrs.checked === "boolean") return pos - before.nodeSize;
  return null;
}

export function installEditingKeys({ root, view, flush }: EditingKeysDeps): () => void {
  const content = () => root.querySelector(".ProseMirror") ?? root;
  // A node view's own fields (a formula's source, a code block's picker) handle their keys themselves.
  const inContent = (target: EventTarget | null) =>
    target instanceof Node && content().contains(target) &&
    !(target instanceof Element && target.closest('textarea, input, select, [contenteditable="false"]'));
  const run = (event: Event, tr: Transaction | null): boolean => {
    if (!tr || !view().editable) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    const v = view();
    v.dispatch(tr);
    v.focus();
    return true;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing || event.keyCode === 229 || !inContent(event.target)) return;
    if (event.key === "Enter") {
      if (event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
      run(event, enterKey(view().state));
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const state = view().state;
    if (event.key === " ") run(event, typedPrefix(state, "space"));
    else if (event.key === "`" || (event.code === "Backquote" && !event.shiftKey)) run(event, typedPrefix(state, "backtick"));
    else if (event.key === "Backspace") run(event, backspaceInEmptyCode(state));
  };

  const onClick = (event: MouseEvent) => {
    if (event.button !== 0 || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
    const item = taskItemAt(root, event.target, event.clientX, event.clientY);
    if (!item || !checkboxHit(item, event.target, event.clientX, event.clientY)) return;
    const v = view();
    // A read-only surface: the click changes nothing, and the box's own input may not toggle either.
    if (!v.editable) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    const doc = v.state.doc;
    let pos: number | null = null;
    const at = v.posAtCoords({ left: event.clientX, top: event.clientY });
    if (at) pos = taskNodeNear(doc, at.inside >= 0 ? at.inside : at.pos) ?? taskNodeNear(doc, at.pos);
    if (pos === null) {
      try {
        pos = taskNodeNear(doc, v.posAtDOM(item, 0));
      } catch {
        pos = null;
      }
    }
    if (pos === null) {
      const index = Array.from(root.querySelectorAll(TASK_ITEM)).indexOf(item);
      let seen = 0;
      doc.descendants((node, p) => {
        if (pos !== null) return false;
        if (node.type.name === "list_item" && typeof node.attrs.checked === "boolean") {
          if (seen === index) pos = p;
          seen++;
        }
        return true;
      });
    }
    if (pos === null) return;
    const node = doc.nodeAt(pos);
    if (!node) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    v.dispatch(v.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked: !node.attrs.checked }, node.marks).scrollIntoView());
    v.focus();
    flush();
  };

  // The pointer cursor over a checkbox: the document style reads this attribute.
  const onPointerMove = (event: PointerEvent) => {
    const item = taskItemAt(root, event.target, event.clientX, event.clientY);
    const over = item !== null && view().editable && checkboxHit(item, event.target, event.clientX, event.clientY);
    if (over) root.setAttribute("data-task-checkbox-cursor", "true");
    else root.removeAttribute("data-task-checkbox-cursor");
  };
  const onPointerLeave = () => root.removeAttribute("data-task-checkbox-cursor");

  document.addEventListener("keydown", onKeyDown, true);
  root.addEventListener("click", onClick, true);
  root.addEventListener("pointermove", onPointerMove);
  root.addEventListener("pointerleave", onPointerLeave);
  return () => {
    document.removeEventListener("keydown", onKeyDown, true);
    root.removeEventListener("click", onClick, true);
    root.removeEventListener("pointermove", onPointerMove);
    root.removeEventListener("pointerleave", onPointerLeave);
    root.removeAttribute("data-task-checkbox-cursor");
  };
}
