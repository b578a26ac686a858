// Typesets a surface's math sources near the viewport; the rest as they scroll into reach.
import { applyRenderedMath, renderMathToString } from "./typesetter";
import { hydrateLazily, type Hydration, type LazyItem } from "./viewportQueue";

interface MathItem extends LazyItem {
  source: string;
  display: boolean;
}

const keyOf = (display: boolean, source: string) => `${display}\u0000${source}`;

function currentKey(item: MathItem): string | null {
  const el = item.element;
  if (!el.classList.contains("tolv-math-source")) return null;
  return keyOf(el.getAttribute("data-math-display") === "true", el.textContent ?? "");
}

export function hydrateMath(root: Element): Hydration {
  const items: MathItem[] = [];
  for (const element of Array.from(root.querySelectorAll(".tolv-math-source"))) {
    const source = element.textContent ?? "";
    if (source === "") continue;
    const display = element.getAttribute("data-math-display") === "true";
    items.push({ element, source, display, key: keyOf(display, source), rendered: false, rendering: null });
  }
  return hydrateLazily({
    root,
    items,
    currentKey,
    render: async (item, live) => {
      let html: string;
      try {
        html = await renderMathToString(item.source, item.display);
      } catch {
        if (live()) {
          item.element.classList.add("tolv-math-error");
          item.rendered = true;
        }
        return;
      }
      if (!live()) return;
      const span = item.element.ownerDocument.createElement("span");
      applyRenderedMath(span, html, item.display);
      item.element.replaceWith(span);
      item.rendered = true;
    },
  });
}
