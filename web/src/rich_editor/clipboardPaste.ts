// The paste side of the clipboard flavours (clipboardFlavour.ts): a plugin ahead of the framework's clipboard.
import { parserCtx } from "@milkdown/kit/core";
import { Fragment, Slice, type Mark, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type Selection } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import { markdownFlavourOf, withoutPageAddress } from "./clipboardFlavour";

function cleanMarks(marks: readonly Mark[], page: string): readonly Mark[] {
  let changed = false;
  const kept: Mark[] = [];
  for (const mark of marks) {
    const href = mark.type.name === "link" ? mark.attrs.href : null;
    if (typeof href !== "string") {
      kept.push(mark);
      continue;
    }
    const clean = withoutPageAddress(href, page);
    if (clean === href) {
      kept.push(mark);
      continue;
    }
    changed = true;
    if (clean !== null) kept.push(mark.type.create({ ...mark.attrs, href: clean }));
  }
  return changed ? kept : marks;
}

function cleanNode(node: ProseNode, page: string): ProseNode {
  const marks = cleanMarks(node.marks, page);
  if (node.isText) return marks === node.marks ? node : node.mark(marks);
  let attrs = node.attrs;
  if (typeof attrs.src === "string") {
    const src = withoutPageAddress(attrs.src, page);
    if (src !== attrs.src) attrs = { ...attrs, src: src ?? "" };
  }
  const content = cleanFragment(node.content, page);
  if (attrs === node.attrs && marks === node.marks && content === node.content) return node;
  return node.type.create(attrs, content, marks);
}

function cleanFragment(fragment: Fragment, page: string): Fragment {
  let changed = false;
  const children: ProseNode[] = [];
  fragment.forEach((child) => {
    const clean = cleanNode(child, page);
    if (clean !== child) changed = true;
    children.push(clean);
  });
  return changed ? Fragment.fromArray(children) : fragment;
}

export function sliceWithoutPageAddress(slice: Slice, page: string): Slice {
  const content = cleanFragment(slice.content, page);
  return content === slice.content ? slice : new Slice(content, slice.openStart, slice.openEnd);
}

// Parsed Markdown as a paste puts it in: one paragraph joins the text at the cursor; blocks go in with the
// selection's open depths, as the framework's own insert does.
export function pasteSliceOf(parsed: ProseNode, selection: Selection): Slice {
  const single =
    parsed.childCount === 1 && parsed.firstChild!.type.name === "paragraph" && selection.$from.parent.isTextblock;
  const open = single ? { openStart: 1, openEnd: 1 } : selection.content();
  return new Slice(parsed.content, open.openStart, open.openEnd);
}

const pageAddress = () => (typeof location === "undefined" ? "" : location.href);

// Ahead of the framework's clipboard plugin: the editor's own HTML pastes as its Markdown, any other pasted slice
// loses the page's address.
export const clipboardFlavour = $prose((ctx) => new Plugin({
  key: new PluginKey("TOLV_CLIPBOARD_FLAVOUR"),
  props: {
    handlePaste: (view, event) => {
      if (!view.editable || view.state.selection.$from.parent.type.spec.code) return false;
      const markdown = markdownFlavourOf(event.clipboardData?.getData("text/html"));
      if (markdown === null) return false;
      const parsed = ctx.get(parserCtx)(markdown);
      if (!parsed || typeof parsed === "string") return false;
      view.dispatch(view.state.tr.replaceSelection(pasteSliceOf(parsed, view.state.selection)).scrollIntoView());
      return true;
    },
    transformPasted: (slice) => sliceWithoutPageAddress(slice, pageAddress()),
  },
}));
