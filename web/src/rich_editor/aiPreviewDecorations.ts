// The AI suggestion preview: while an AI edit is under review, the text it would replace is marked and the proposal
// is drawn beside it, without touching the document. The first document change clears it.
import { DOMSerializer, type Node as ProseNode, type ResolvedPos, type Schema } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";

export interface AiSuggestionPreview {
  range: { from: number; to: number };
  after: string;
}

// Anything else than a well-formed preview clears it.
export function asAiPreview(value: unknown): AiSuggestionPreview | null {
  if (!value || typeof value !== "object") return null;
  const { range, after } = value as { range?: { from?: unknown; to?: unknown }; after?: unknown };
  if (!range || typeof range.from !== "number" || typeof range.to !== "number" || typeof after !== "string") return null;
  return { range: { from: range.from, to: range.to }, after };
}

export const aiPreviewKey = new PluginKey<AiSuggestionPreview | null>("tolv-ai-preview");

const CONTAINERS = new Set(["blockquote", "bullet_list", "ordered_list", "list_item", "table", "table_row", "table_cell", "table_header"]);
const LISTS = new Set(["bullet_list", "ordered_list"]);
const QUOTE_LINE = /^ {0,3}> ?/;
const LIST_LINE = /^ {0,3}(?:[-*+]\s+(?:\[[ xX]\](?:\s+|$))?|\d+[.)]\s+)(.*)$/;
const BLOCK_START = /^ {0,3}(?:#{1,6}\s|[-*+]\s|\d+[.)]\s|>\s|`{3,}|~{3,}|\|)/;

export function previewHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h;
}

function ancestor($pos: ResolvedPos, name: string): number {
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type.name === name) return d;
  return -1;
}

// Consecutive sibling list items exactly covering [from, to), as their start positions.
function wholeListItems(doc: ProseNode, from: number, to: number): number[] {
  if (from >= to) return [];
  const items: number[] = [];
  let pos = from;
  while (pos < to) {
    const node = doc.resolve(pos).nodeAfter;
    if (!node || node.type.name !== "list_item") return [];
    items.push(pos);
    pos += node.nodeSize;
  }
  return pos === to ? items : [];
}

function adjustProposal(after: string, $from: ResolvedPos): string {
  let text = after;
  if (ancestor($from, "blockquote") > 0) {
    const trimmed = text.trim();
    const lines = trimmed.split("\n");
    if (lines.every((line) => line.trim() === "" || QUOTE_LINE.test(line))) {
      const stripped = lines.map((line) => line.replace(QUOTE_LINE, "")).join("\n").trim();
      if (stripped !== "") text = stripped;
    }
  }
  if (ancestor($from, "list_item") > 0) {
    const trimmed = text.trim();
    const match = trimmed.includes("\n") ? null : LIST_LINE.exec(trimmed);
    if (match && match[1].trim() !== "") text = match[1];
  }
  return text;
}

function isInlineProposal(text: string): boolean {
  const trimmed = text.trim();
  return trimmed !== "" && !trimmed.includes("\n") && !BLOCK_START.test(trimmed);
}

function outermostContainer($pos: ResolvedPos, maxDepth: number): number {
  for (let d = 1; d <= maxDepth; d++) if (CONTAINERS.has($pos.node(d).type.name)) return $pos.after(d);
  return -1;
}

function blockWidgetPosition(doc: ProseNode, from: number, to: number): number {
  const $from = doc.resolve(from);
  const $end = doc.resolve(Math.max(from, to - 1));
  const range = $from.blockRange($end);
  if (range && range.depth > 0) {
    for (let d = range.depth; d > 0; d--) {
      if ($from.node(d).type.name === "list_item" && $end.depth >= d && $from.node(d) === $end.node(d) && $from.before(d) === $end.before(d)) {
        return $from.after(d);
      }
    }
    const outer = outermostContainer($from, range.depth);
    return outer >= 0 ? outer : $from.after(range.depth);
  }
  const $to = doc.resolve(to);
  const outer = outermostContainer($to, $to.depth);
  if (outer >= 0) return outer;
  return $to.depth > 0 ? $to.after($to.depth) : to;
}

export interface PreviewPlan {
  from: number;
  to: number;
  items: number[];
  proposal: string;
  inline: boolean;
  position: number;
  listItemWidget: boolean;
}

// Where and how a preview is drawn in a document; null when nothing is drawn.
export function planPreview(doc: ProseNode, preview: AiSuggestionPreview | null): PreviewPlan | null {
  if (!preview || preview.after === "") return null;
  const size = doc.content.size;
  const from = Math.max(0, Math.min(Math.trunc(preview.range.from) || 0, size));
  const to = Math.max(from, Math.min(Math.trunc(preview.range.to) || 0, size));
  const items = wholeListItems(doc, from, to);
  const $from = doc.resolve(from);
  const $last = doc.resolve(Math.max(0, to - 1));
  const oneTextBlock = $from.parent.isTextblock && $last.parent.isTextblock && $from.start() === $last.start();
  const proposal = oneTextBlock ? adjustProposal(preview.after, $from) : preview.after;
  const inline = items.length === 0 && from < to && oneTextBlock && isInlineProposal(proposal);
  const position = inline ? to : items.length > 0 ? to : blockWidgetPosition(doc, from, to);
  const listItemWidget = items.length > 0 && LISTS.has(doc.resolve(position).parent.type.name);
  return { from, to, items, proposal, inline, position, listItemWidget };
}

type Parse = (markdown: string) => ProseNode;

function inlineWidget(schema: Schema, parse: Parse, proposal: string): HTMLElement {
  const span = document.createElement("span");
  span.className = "ai-editor-suggestion-inline";
  span.contentEditable = "false";
  try {
    const parsed = parse(proposal);
    if (parsed.childCount === 1 && parsed.firstChild!.isTextblock) {
      span.append(DOMSerializer.fromSchema(schema).serializeFragment(parsed.firstChild!.content));
      return span;
    }
  } catch {
    // drawn as plain text below
  }
  span.textContent = proposal;
  return span;
}

function blockWidget(doc: ProseNode, parse: Parse, plan: PreviewPlan, after: string): HTMLElement {
  const serializer = DOMSerializer.fromSchema(doc.type.schema);
  let element: HTMLElement;
  if (plan.listItemWidget) {
    element = listWidget(doc, parse, plan, after, serializer);
  } else {
    try {
      element = document.createElement("div");
      element.append(serializer.serializeFragment(parse(after).content));
    } catch {
      element = document.createElement("pre");
      element.textContent = after;
    }
  }
  element.classList.add("ai-editor-suggestion-preview", plan.from < plan.to ? "is-replacement" : "is-insertion");
  if (plan.listItemWidget) element.classList.add("is-list-item");
  element.contentEditable = "false";
  return element;
}

function listWidget(doc: ProseNode, parse: Parse, plan: PreviewPlan, after: string, serializer: DOMSerializer): HTMLElement {
  try {
    const parsed = parse(after);
    const list = parsed.childCount === 1 ? parsed.firstChild! : null;
    if (list && LISTS.has(list.type.name) && list.childCount > 0) {
      let onlyItems = true;
      list.forEach((child) => {
        if (child.type.name !== "list_item") onlyItems = false;
      });
      if (onlyItems) {
        if (list.childCount === 1) return serializer.serializeNode(list.firstChild!) as HTMLElement;
        const div = document.createElement("div");
        list.forEach((child) => div.append(serializer.serializeNode(child)));
        return div;
      }
    }
  } catch {
    // the plain item below
  }
  const li = document.createElement("li");
  li.textContent = after;
  if (plan.items.length === 1) {
    const checked = doc.nodeAt(plan.items[0])?.attrs.checked;
    if (checked === true || checked === false) li.dataset.checked = String(checked);
  }
  return li;
}

export function aiPreviewDecorationSet(doc: ProseNode, preview: AiSuggestionPreview | null, parse: Parse): DecorationSet {
  const plan = planPreview(doc, preview);
  if (!plan || !preview) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  if (plan.items.length > 0) {
    for (const pos of plan.items) {
      decorations.push(Decoration.node(pos, pos + doc.nodeAt(pos)!.nodeSize, { class: "ai-editor-suggestion-replaced" }));
    }
  } else if (plan.from < plan.to) {
    decorations.push(Decoration.inline(plan.from, plan.to, { class: "ai-editor-suggestion-replaced" }));
  }
  const after = preview.after;
  const key = `ai-preview-${plan.from}-${plan.to}-${plan.position}-${after.length}-${previewHash(after)}`;
  const toDOM = plan.inline
    ? () => inlineWidget(doc.type.schema, parse, plan.proposal)
    : () => blockWidget(doc, parse, plan, after);
  decorations.push(Decoration.widget(plan.position, toDOM, { side: 1, key, ignoreSelection: true }));
  return DecorationSet.create(doc, decorations);
}

export function aiPreviewPlugin(parse: () => Parse): Plugin<AiSuggestionPreview | null> {
  let lastDoc: ProseNode | null = null;
  let lastPreview: AiSuggestionPreview | null = null;
  let lastSet = DecorationSet.empty;
  return new Plugin<AiSuggestionPreview | null>({
    key: aiPreviewKey,
    state: {
      init: () => null,
      apply: (tr, value) => {
        const meta = tr.getMeta(aiPreviewKey);
        if (meta !== undefined) return meta ?? null;
        return tr.docChanged ? null : value;
      },
    },
    props: {
      decorations(state: EditorState) {
        const preview = aiPreviewKey.getState(state) ?? null;
        if (state.doc !== lastDoc || preview !== lastPreview) {
          lastSet = aiPreviewDecorationSet(state.doc, preview, parse());
          lastDoc = state.doc;
          lastPreview = preview;
        }
        return lastSet;
      },
      // A click in the proposal is not a click in the document (a task box there toggles nothing).
      handleDOMEvents: {
        mousedown: (_view, event) => event.target instanceof Element && event.target.closest(".ai-editor-suggestion-preview") !== null,
      },
    },
  });
}
