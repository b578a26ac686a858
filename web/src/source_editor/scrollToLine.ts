// Scrolls every source editor on the page so that a line's top is at the top, measured as the textarea wraps.
import { fallbackLineTop, lineStartOffset } from "./lines";

const EDITORS = ".source-panel .source-fallback-editor, .source-fallback-shell .source-fallback-editor";

const COPIED = [
  "borderLeftWidth",
  "borderRightWidth",
  "fontFamily",
  "fontSize",
  "fontStyle",
  "fontVariant",
  "fontWeight",
  "letterSpacing",
  "lineHeight",
  "paddingTop",
  "paddingRight",
  "paddingBottom",
  "paddingLeft",
  "tabSize",
  "textTransform",
  "wordBreak",
] as const;

// The mirror's width in its (the textarea's) box sizing, such that its text wraps where the textarea's does: the
// vertical scroll bar's gutter is no room for text.
function mirrorWidth(textarea: HTMLTextAreaElement, style: CSSStyleDeclaration): number {
  const px = (v: string) => parseFloat(v) || 0;
  const borders = px(style.borderLeftWidth) + px(style.borderRightWidth);
  if (style.boxSizing === "border-box") {
    const gutter = textarea.offsetWidth > 0 ? Math.max(0, textarea.offsetWidth - borders - textarea.clientWidth) : 0;
    // The rendered width keeps the fraction that offsetWidth and clientWidth round away.
    const rendered = textarea.getBoundingClientRect().width;
    const outer = rendered > 0 ? rendered : textarea.offsetWidth > 0 ? textarea.offsetWidth : textarea.clientWidth + borders;
    return outer - gutter;
  }
  // clientWidth already leaves out the borders and the scroll bar.
  return textarea.clientWidth - px(style.paddingLeft) - px(style.paddingRight);
}

export function sourceLineTop(textarea: HTMLTextAreaElement, line: number): number {
  const doc = textarea.ownerDocument;
  const style = getComputedStyle(textarea);
  const width = mirrorWidth(textarea, style);
  if (!doc.body || !(width > 0))
    return fallbackLineTop(line, parseFloat(style.lineHeight), parseFloat(style.fontSize));
  const offset = lineStartOffset(textarea.value, line);
  const mirror = doc.createElement("div");
  const s = mirror.style;
  Object.assign(s, {
    position: "absolute",
    visibility: "hidden",
    pointerEvents: "none",
    left: "-9999px",
    top: "0",
    height: "auto",
    overflow: "hidden",
    boxSizing: style.boxSizing,
    whiteSpace: "pre-wrap",
    overflowWrap: "break-word",
    width: width + "px",
  });
  for (const name of COPIED) s[name] = style[name];
  mirror.textContent = textarea.value.slice(0, offset);
  const marker = doc.createElement("span");
  marker.textContent = "\u200b";
  mirror.appendChild(marker);
  doc.body.appendChild(mirror);
  const top = marker.offsetTop - (parseFloat(style.paddingTop) || 0);
  mirror.remove();
  return Math.max(0, top);
}

export function scrollSourceEditorsToLine(line: number): void {
  for (const textarea of document.querySelectorAll<HTMLTextAreaElement>(EDITORS)) {
    const top = sourceLineTop(textarea, line);
    if (typeof textarea.scrollTo === "function") textarea.scrollTo({ top, behavior: "smooth" });
    else textarea.scrollTop = top;
  }
}
