// Callouts in rendered HTML: a quote whose first paragraph starts with a `[!TYPE]` marker gets a title and icon.
import {
  calloutDefaultTitle,
  calloutTypeOf,
  normaliseCalloutType,
  parseCalloutMarker,
} from "../rich_editor/constructs/calloutMarker";
import { calloutIconSpec } from "../rich_editor/constructs/calloutIcons";

export { calloutDefaultTitle, calloutTypeOf, parseCalloutMarker };
// The raw type as stored and written: a malformed one becomes "note".
export const calloutRawType = normaliseCalloutType;

type Spec = [string, Record<string, string>, ...Spec[]];

function build(doc: Document, spec: Spec): Element {
  const [qualified, attrs, ...children] = spec;
  const space = qualified.indexOf(" ");
  const el = doc.createElementNS(qualified.slice(0, space), qualified.slice(space + 1));
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  for (const child of children) el.appendChild(build(doc, child));
  return el;
}

export function createCalloutIcon(doc: Document, type: string): SVGSVGElement {
  return build(doc, calloutIconSpec(type) as unknown as Spec) as SVGSVGElement;
}

const ICON = ":scope > .markdown-callout-icon";

function typeOfDecorated(quote: Element): string {
  const attr = quote.getAttribute("data-callout-type");
  if (attr) return attr;
  const cls = Array.from(quote.classList).find((c) => c.startsWith("markdown-callout-"));
  return cls ? cls.slice("markdown-callout-".length) : "note";
}

// Removes `count` characters from the front of `el`'s content; returns what is still to remove.
function removeFront(el: Node, count: number): number {
  while (count > 0 && el.firstChild) {
    const child = el.firstChild;
    const len = (child.textContent ?? "").length;
    if (child.nodeType === Node.TEXT_NODE) {
      const text = child as Text;
      if (len <= count) {
        text.remove();
        count -= len;
      } else {
        text.data = text.data.slice(count);
        count = 0;
      }
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      if (len <= count) {
        child.remove();
        count -= len;
      } else {
        count = removeFront(child, count);
      }
    } else {
      child.remove();
    }
  }
  return count;
}

function paragraphText(p: Element): string {
  // Line breaks count as the newline the marker rule looks for.
  let s = "";
  const walk = (n: Node) => {
    for (const c of Array.from(n.childNodes)) {
      if (c.nodeType === Node.TEXT_NODE) s += (c as Text).data;
      else if (c.nodeType === Node.ELEMENT_NODE) {
        if ((c as Element).tagName === "BR") s += "\n";
        else walk(c);
      }
    }
  };
  walk(p);
  return s;
}

function dropLeadingBlank(p: Element) {
  while (p.firstChild) {
    const c = p.firstChild;
    if (c.nodeType === Node.TEXT_NODE && (c.textContent ?? "").trim() === "") c.remove();
    else if (c.nodeType === Node.ELEMENT_NODE && (c as Element).tagName === "BR") c.remove();
    else break;
  }
}

function decorateOne(quote: HTMLElement) {
  const doc = quote.ownerDocument;
  if (quote.classList.contains("markdown-callout")) {
    const title = quote.querySelector(":scope > .markdown-callout-title");
    if (title && !title.querySelector(ICON)) title.insertBefore(createCalloutIcon(doc, typeOfDecorated(quote)), title.firstChild);
    return;
  }
  if (quote.getAttribute("data-callout-enhanced") === "true") return;
  const first = quote.firstElementChild;
  if (!first || first.tagName !== "P") return;
  const marker = parseCalloutMarker(paragraphText(first));
  if (!marker) return;
  removeFront(first, marker.length);
  dropLeadingBlank(first);

  quote.setAttribute("data-callout-enhanced", "true");
  quote.setAttribute("data-callout-type", marker.type);
  quote.setAttribute("data-callout-raw-type", marker.rawType);
  quote.setAttribute("data-callout-inline-body", marker.inlineBody ? "true" : "false");
  if (marker.title !== null) quote.setAttribute("data-callout-title", marker.title);
  quote.classList.add("markdown-callout", "markdown-callout-" + marker.type);

  const title = doc.createElement("div");
  title.className = "markdown-callout-title";
  title.appendChild(createCalloutIcon(doc, marker.type));
  const label = doc.createElement("span");
  label.textContent = marker.title ?? calloutDefaultTitle(marker.rawType);
  title.appendChild(label);
  if ((first.textContent ?? "") === "" && first.children.length === 0) first.remove();
  const content = doc.createElement("div");
  content.className = "markdown-callout-content";
  while (quote.firstChild) content.appendChild(quote.firstChild);
  quote.appendChild(title);
  quote.appendChild(content);
}

export function decorateCallouts(root: Element): void {
  const quotes = Array.from(root.querySelectorAll("blockquote"));
  for (const q of quotes) decorateOne(q as HTMLElement);
}
