// Keys typed while the editor builds, shown in the rendered view where they will be typed: at the click before
// them, or at the document's start when the window gave its editor the focus; each followed by a caret.
import type { TypedKey } from "../rich_editor/typedKeys";

export const SHOWN_CLASS = "opening-typed";

// A click in the view: where it was on screen and how far the document was scrolled then.
export interface ViewPoint {
  x: number;
  y: number;
  scrollTop: number;
}

type CaretRangeDocument = Document & { caretRangeFromPoint?(x: number, y: number): Range | null };

// Draws `keys` into `shown` (made at the place the first time, and again when the view has replaced it); answers
// the element drawn into.
export function showKeys(
  view: HTMLElement,
  scroller: HTMLElement | null,
  place: ViewPoint | "start",
  keys: TypedKey[],
  shown: HTMLElement | null,
): HTMLElement {
  const doc = view.ownerDocument;
  let span = shown;
  if (!span || !span.isConnected) {
    span = doc.createElement("span");
    span.className = SHOWN_CLASS;
    if (place === "start") {
      const body = view.querySelector("article") ?? view;
      const first = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT).nextNode();
      if (first) first.parentNode!.insertBefore(span, first);
      else body.appendChild(span);
    } else {
      const { x, y, scrollTop } = place;
      const top = y + scrollTop - (scroller?.scrollTop ?? scrollTop);
      const at = (doc as CaretRangeDocument).caretRangeFromPoint?.(x, top);
      if (at && view.contains(at.startContainer)) at.insertNode(span);
      else view.appendChild(span);
    }
  }
  const nodes = keys.flatMap((k): Node[] =>
    k.kind === "text" ? [doc.createTextNode(k.text)] : k.key === "Enter" ? [doc.createElement("br")] : [],
  );
  span.replaceChildren(...nodes);
  return span;
}
