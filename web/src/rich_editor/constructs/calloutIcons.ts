// Outline icons of the callout types, as ProseMirror DOM specs (24 by 24, drawn with the text colour).
import type { DOMOutputSpec } from "@milkdown/kit/prose/model";

const SVG = "http://www.w3.org/2000/svg ";

const SHAPES: Record<string, string[]> = {
  bulb: ["M9 18h6", "M10 22h4", "M12 2a7 7 0 0 0-4 12.7V17h8v-2.3A7 7 0 0 0 12 2z"],
  bubble: ["M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z", "M12 7v4", "M12 14h.01"],
  triangle: ["M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z", "M12 9v4", "M12 17h.01"],
  octagon: ["M7.9 2h8.2L22 7.9v8.2L16.1 22H7.9L2 16.1V7.9z", "M12 8v4", "M12 16h.01"],
  list: ["M8 6h13", "M8 12h13", "M8 18h13", "M3 6h.01", "M3 12h.01", "M3 18h.01"],
  quote: ["M3 21c3 0 7-1 7-8V5H3v7h4", "M14 21c3 0 7-1 7-8V5h-7v7h4"],
  info: ["M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20z", "M12 16v-4", "M12 8h.01"],
};

const SHAPE_OF: Record<string, string> = {
  tip: "bulb", success: "bulb", important: "bubble", question: "bubble", warning: "triangle", caution: "triangle",
  danger: "octagon", error: "octagon", example: "list", quote: "quote",
};

export function calloutIconSpec(type: string): DOMOutputSpec {
  const paths = SHAPES[SHAPE_OF[type] ?? "info"];
  return [
    SVG + "svg",
    {
      class: "markdown-callout-icon", viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", "stroke-width": "2",
      "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true", focusable: "false",
    },
    ...paths.map((d) => [SVG + "path", { d }] as DOMOutputSpec),
  ] as DOMOutputSpec;
}
