// A link's target as written, kept beside the shown `href`. The framework blanks an `href` it does not trust
// (file:, custom schemes) before it becomes a real anchor, so HTML taken from the editor (the webview's own copy of
// a selection, a middle-click paste) would lose it; the data attribute is never followed and brings it back.
import { linkSchema } from "@milkdown/kit/preset/commonmark";

export const LINK_TARGET = "data-tolv-link-target";

export const linkTargetSchema = linkSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  const toDOM = base.toDOM!;
  return {
    ...base,
    parseDOM: [
      {
        tag: "a[href]",
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          return { href: el.getAttribute(LINK_TARGET) ?? el.getAttribute("href"), title: el.getAttribute("title") };
        },
      },
    ],
    toDOM: (mark, inline) => {
      const spec = toDOM(mark, inline) as [string, Record<string, unknown>, ...unknown[]];
      return [spec[0], { ...spec[1], [LINK_TARGET]: mark.attrs.href }, ...spec.slice(2)] as typeof spec;
    },
  };
});

export const linkTargetConstruct = [linkTargetSchema].flat();
