// Scrolls every source editor on the page to a line; also measures where a text area wraps a line (for tests).
import { fallbackLineTop, lineStartOffset } from "./lines";

export interface RegisteredSourceEditor {
  readonly textarea: HTMLTextAreaElement;
  readonly text: string;
  selection(): { start: number; end: number };
  select(start: number, end: number): void;
  scrollToLine(line: number, smooth?: boolean): void;
}

const editors = new Set<RegisteredSourceEditor>();

// Every mounted source editor registers itself while it is on the page.
export function registerSourceEditor(editor: RegisteredSourceEditor): () => void {
  editors.add(editor);
  return () => editors.delete(editor);
}

// The editor whose text area this is (its text area may hold only part of the text).
export function sourceEditorOf(textarea: Element | null): RegisteredSourceEditor | undefined {
  for (const editor of editors) if (editor.textarea === textarea) return editor;
  return undefined;
}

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

// The top of a 1-based line of the text area's own text, as the text area wraps it.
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
    whiteSpace: style.whiteSpace === "break-spaces" ? "break-spaces" : "pre-wrap",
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
  for (const editor of editors) editor.scrollToLine(line, true);
}
