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

function contentWidth(textarea: HTMLTextAreaElement, style: CSSStyleDeclaration): number {
  const px = (v: string) => parseFloat(v) || 0;
  if (style.boxSizing === "border-box") {
    const rendered = textarea.getBoundingClientRect().width;
    if (rendered > 0) return rendered;
    if (textarea.offsetWidth > 0) return textarea.offsetWidth;
    return textarea.clientWidth + px(style.borderLeftWidth) + px(style.borderRightWidth);
  }
  return textarea.clientWidth - px(style.paddingLeft) - px(style.paddingRight);
}

export function sourceLineTop(textarea: HTMLTextAreaElement, line: number): number {
  const doc = textarea.ownerDocument;
  const style = getComputedStyle(textarea);
  const width = contentWidth(textarea, style);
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
