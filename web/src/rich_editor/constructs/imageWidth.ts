// Image widths written as `![alt](src){width=N}`.
import { imageSchema } from "@milkdown/kit/preset/commonmark";
import { $remark } from "@milkdown/kit/utils";
import type { Image } from "mdast";
import { defaultHandlers, type Handle } from "mdast-util-to-markdown";
import { imageSourceAttributes } from "../../EditorScreen/images/remoteImageGate";
import { eachParent, type AnyNode } from "./shared";

export const MIN_WIDTH = 64;
export const MAX_WIDTH = 4096;

export function validWidth(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= MIN_WIDTH && value <= MAX_WIDTH ? value : null;
}

function widthFromAttr(text: string | null): number | null {
  return text !== null && /^\d+$/.test(text) ? validWidth(Number(text)) : null;
}

export const imageWidthRemark = $remark("tolvImageWidthRemark", () => () => (tree) => {
  eachParent(tree as AnyNode, (parent) => {
    const kids = parent.children as AnyNode[];
    for (let i = 0; i + 1 < kids.length; i++) {
      const next = kids[i + 1];
      if (kids[i].type !== "image" || next.type !== "text" || !(next.value ?? "").startsWith("{width=")) continue;
      const value = next.value!;
      const close = value.indexOf("}");
      if (close < 0 || value[close + 1] === "{") continue;
      const width = widthFromAttr(value.slice(7, close));
      if (width === null) continue;
      (kids[i] as AnyNode & { tolvWidth?: number }).tolvWidth = width;
      const rest = value.slice(close + 1);
      if (rest === "") kids.splice(i + 1, 1);
      else next.value = rest;
    }
  });
});

export const imageWidthSchema = imageSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, width: { default: null } },
    parseDOM: [
      {
        tag: "img[src]",
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          return {
            src: el.getAttribute("data-tolv-original-src") ?? el.getAttribute("src") ?? "",
            alt: el.getAttribute("alt") ?? "",
            title: el.getAttribute("title") || el.getAttribute("alt") || "",
            width: widthFromAttr(el.getAttribute("width")),
          };
        },
      },
    ],
    toDOM: (node) => {
      // A blocked remote address never reaches `src`, not even for the moment before the image policy runs.
      const attrs: Record<string, string> = { ...imageSourceAttributes(String(node.attrs.src ?? "")), alt: node.attrs.alt };
      if (node.attrs.title) attrs.title = node.attrs.title;
      const width = validWidth(node.attrs.width);
      if (width !== null) attrs.width = String(width);
      return ["img", attrs];
    },
    parseMarkdown: {
      match: (node) => node.type === "image",
      runner: (state, node, type) => {
        state.addNode(type, {
          src: String(node.url ?? ""),
          alt: String(node.alt ?? ""),
          title: String(node.title ?? ""),
          width: validWidth(node.tolvWidth),
        });
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === "image",
      runner: (state, node) => {
        state.addNode("image", undefined, undefined, {
          title: node.attrs.title,
          url: node.attrs.src,
          alt: node.attrs.alt,
          tolvWidth: validWidth(node.attrs.width),
        });
      },
    },
  };
});

// The serializer's own image form (it escapes and brackets destinations itself), then the width.
export const imageHandler: Handle = (node, parent, state, info) => {
  const image = node as Image & { tolvWidth?: number | null };
  const text = defaultHandlers.image(image, parent, state, info);
  const width = validWidth(image.tolvWidth);
  return width === null ? text : text + "{width=" + width + "}";
};

export const imageWidthConstruct = [imageWidthRemark, imageWidthSchema].flat();
