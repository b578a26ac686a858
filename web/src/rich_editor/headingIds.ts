// The ids the editor's headings carry in the page: "heading-" and the heading's words, as the host's rendering
// names its own. Without the prefix a heading could take an id of the program's own elements ("Tolv PDF export
// page style" would be the export's style element), and a pasted heading could bring any id with it.
import { headingSchema } from "@milkdown/kit/preset/commonmark";
import type { Node } from "@milkdown/kit/prose/model";

export function headingElementId(node: Node): string {
  return "heading-" + node.textContent.toLowerCase().trim().replace(/\s+/g, "-");
}

export const headingIdSchema = headingSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    toDOM: (node) => {
      const [tag, attrs] = base.toDOM!(node) as [string, Record<string, unknown>, 0];
      return [tag, { ...attrs, id: headingElementId(node) }, 0];
    },
  };
});
