// Diagram SVG clean-up: nothing that can run script or leave the picture survives; shapes get small layout fixes.
export const INVALID_SVG = "Invalid Mermaid SVG";
export const FLOWCHART_CORNER_RADIUS = "3";
export const ACTOR_BASELINE_FACTOR = 0.22;
export const DEFAULT_FONT_SIZE = 16;

function isUnsafeAttribute(name: string, value: string): boolean {
  const lower = name.toLowerCase();
  if (lower.startsWith("on")) return true;
  // Blanks and control characters inside a scheme are ignored by URL parsers, so they are here too.
  if (/^javascript:/i.test(value.trim().replace(/[\u0000-\u0020]/g, ""))) return true;
  if (lower.endsWith("href") && value !== "" && !value.startsWith("#")) return true;
  return false;
}

function stripUnsafe(root: Element) {
  for (const el of Array.from(root.querySelectorAll("script, foreignObject, foreignobject"))) el.remove();
  // Animations could write a link or a handler after the clean-up, so those that target one go too.
  for (const el of Array.from(root.querySelectorAll("set, animate"))) {
    const target = (el.getAttribute("attributeName") ?? "").trim().toLowerCase();
    if (target.startsWith("on") || target.endsWith("href")) el.remove();
  }
  for (const el of [root, ...Array.from(root.querySelectorAll("*"))]) {
    for (const attr of Array.from(el.attributes)) {
      if (isUnsafeAttribute(attr.name, attr.value)) el.removeAttributeNode(attr);
    }
  }
}

function roundFlowchartNodes(root: Element) {
  if (!root.classList.contains("flowchart")) return;
  for (const rect of Array.from(root.querySelectorAll("g.node rect.label-container"))) {
    if (!rect.hasAttribute("rx")) rect.setAttribute("rx", FLOWCHART_CORNER_RADIUS);
    if (!rect.hasAttribute("ry")) rect.setAttribute("ry", FLOWCHART_CORNER_RADIUS);
  }
}

function fontSizeOf(text: Element): number {
  const attr = parseFloat(text.getAttribute("font-size") ?? "");
  if (Number.isFinite(attr)) return attr;
  const m = /font-size\s*:\s*([0-9.]+)/i.exec(text.getAttribute("style") ?? "");
  const fromStyle = m ? parseFloat(m[1]) : NaN;
  return Number.isFinite(fromStyle) ? fromStyle : DEFAULT_FONT_SIZE;
}

const twoDecimals = (n: number) => String(Number(n.toFixed(2)));

function centreActorLabels(root: Element) {
  for (const g of Array.from(root.querySelectorAll("g"))) {
    const kids = Array.from(g.children);
    const rects = kids.filter((c) => c.localName === "rect" && c.classList.contains("actor"));
    const texts = kids.filter((c) => c.localName === "text" && c.classList.contains("actor"));
    for (let i = 0; i < Math.min(rects.length, texts.length); i++) {
      const rect = rects[i];
      const text = texts[i];
      const height = parseFloat(rect.getAttribute("height") ?? "");
      if (!Number.isFinite(height)) continue;
      const rectY = parseFloat(rect.getAttribute("y") ?? "") || 0;
      const y = rectY + height / 2 + fontSizeOf(text) * ACTOR_BASELINE_FACTOR;
      const oldY = parseFloat(text.getAttribute("y") ?? "") || 0;
      const value = twoDecimals(y);
      text.setAttribute("y", value);
      text.setAttribute("dominant-baseline", "central");
      text.setAttribute("alignment-baseline", "central");
      const spans = Array.from(text.children).filter((c) => c.localName === "tspan");
      if (spans.length <= 1) {
        for (const s of spans) {
          s.setAttribute("y", value);
          s.setAttribute("dy", "0");
        }
      } else {
        for (const s of spans) {
          const sy = parseFloat(s.getAttribute("y") ?? "");
          if (s.hasAttribute("y") && Number.isFinite(sy)) s.setAttribute("y", twoDecimals(sy + (y - oldY)));
        }
      }
    }
  }
}

// Parses, cleans and imports the SVG into `target`; throws INVALID_SVG for anything that is not one SVG picture.
export function cleanDiagramSvg(svgText: string, target: Document = document): SVGSVGElement {
  const parsed = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const root = parsed.documentElement;
  // Some engines put the parse error inside the document rather than as its root.
  if (!root || root.localName !== "svg" || parsed.getElementsByTagName("parsererror").length > 0) {
    throw new Error(INVALID_SVG);
  }
  stripUnsafe(root);
  roundFlowchartNodes(root);
  centreActorLabels(root);
  return target.importNode(root, true) as unknown as SVGSVGElement;
}
