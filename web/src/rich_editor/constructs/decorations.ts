// Editor-only helpers of the constructs: the image-block class, callout clipboard text, the inline-HTML display pass.
import { serializerCtx } from "@milkdown/kit/core";
import type { Node as ProseNode, Slice } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { postPass } from "../markdownPasses";

function imageBlocks(doc: ProseNode): DecorationSet {
  const decorations: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === "paragraph") {
      if (node.childCount === 1 && node.firstChild!.type.name === "image") {
        decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: "markdown-image-block" }));
      }
      return false;
    }
    return node.isBlock;
  });
  return DecorationSet.create(doc, decorations);
}

const imageBlockKey = new PluginKey<DecorationSet>("tolv-image-block");

export const imageBlockDecoration = $prose(
  () =>
    new Plugin<DecorationSet>({
      key: imageBlockKey,
      state: {
        init: (_, state) => imageBlocks(state.doc),
        apply: (tr, set) => (tr.docChanged ? imageBlocks(tr.doc) : set),
      },
      props: { decorations: (state) => imageBlockKey.getState(state) },
    }),
);

function hasCallout(slice: Slice): boolean {
  let found = false;
  slice.content.descendants((node) => {
    if (node.type.name === "callout") found = true;
    return !found;
  });
  return found;
}

export const calloutClipboardText = $prose(
  (ctx) =>
    new Plugin({
      key: new PluginKey("tolv-callout-clipboard"),
      props: {
        // An empty answer lets the clipboard service's own text serializer apply.
        clipboardTextSerializer: (slice, view) => {
          if (!hasCallout(slice)) return "";
          try {
            const doc = view.state.schema.topNodeType.createAndFill(undefined, slice.content);
            return doc ? postPass(ctx.get(serializerCtx)(doc)) : "";
          } catch {
            return "";
          }
        },
      },
    }),
);

// Inline raw HTML is drawn as its literal text; comments show nothing and preserved breaks show `<br>`.
export function inlineHtmlDisplayPass(root: ParentNode): void {
  for (const el of root.querySelectorAll<HTMLElement>('span[data-type="html"]')) {
    const value = el.getAttribute("data-value") ?? "";
    if (value.trim().startsWith("<!--")) {
      el.setAttribute("data-tolv-html-comment", "true");
      if (el.textContent !== "\u200b") el.textContent = "\u200b";
    } else if (value.toLowerCase() === '<br data-tolv-preserve="true">') {
      if (el.textContent !== "<br>") el.textContent = "<br>";
    }
  }
}
