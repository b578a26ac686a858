// Appearance settings on the page's root element, and the window's native theme and background to match.
import type { AppSettings } from "../native/records";

export const BUILTIN_BODY_FONT = "builtin:pretendard";
export const BUILTIN_CODE_FONT = "builtin:ibm-plex-mono";

export const DEFAULT_BODY_FONT_STACK = [
  '"Pretendard Variable"',
  "Pretendard",
  "system-ui",
  "-apple-system",
  "BlinkMacSystemFont",
  '"Segoe UI"',
  '"Apple SD Gothic Neo"',
  '"Malgun Gothic"',
  '"Yu Gothic"',
  '"Hiragino Sans"',
  '"Noto Sans CJK KR"',
  '"Noto Sans CJK JP"',
  "sans-serif",
].join(", ");

export const DEFAULT_CODE_FONT_STACK = [
  '"IBM Plex Mono"',
  "ui-monospace",
  "SFMono-Regular",
  "Menlo",
  "Consolas",
  '"Liberation Mono"',
  "monospace",
].join(", ");

export type FontKind = "body" | "code";

export function customFontFamily(value: string): string | null {
  if (!value.startsWith("font:")) return null;
  const family = value.slice("font:".length).trim();
  return family === "" ? null : family;
}

// A chosen family goes first, quoted as a CSS string, before the kind's own list.
export function resolveFontStack(value: string, kind: FontKind): string {
  const base = kind === "body" ? DEFAULT_BODY_FONT_STACK : DEFAULT_CODE_FONT_STACK;
  const family = customFontFamily(value);
  return family === null ? base : JSON.stringify(family) + ", " + base;
}

export function fontDisplayName(value: string, kind: FontKind): string {
  const family = customFontFamily(value);
  if (family !== null) return family;
  return kind === "body" ? "Pretendard" : "IBM Plex Mono";
}

export interface MediaQueryLike {
  matches: boolean;
  addEventListener?: (type: "change", listener: () => void) => void;
  removeEventListener?: (type: "change", listener: () => void) => void;
  addListener?: (listener: () => void) => void;
  removeListener?: (listener: () => void) => void;
}

export function subscribeMediaQuery(query: MediaQueryLike, listener: () => void): () => void {
  if (query.addEventListener) {
    query.addEventListener("change", listener);
    return () => query.removeEventListener?.("change", listener);
  }
  query.addListener?.(listener);
  return () => query.removeListener?.(listener);
}

export function applyAppearance(root: HTMLElement, settings: AppSettings) {
  root.setAttribute("data-theme", settings.theme);
  root.style.setProperty("--body-font-size", settings.font_size + "px");
  root.style.setProperty("--tolv-body-font-family", resolveFontStack(settings.body_font, "body"));
  root.style.setProperty("--tolv-code-font-family", resolveFontStack(settings.code_font, "code"));
  root.setAttribute("data-width", settings.document_width);
  root.setAttribute("data-line-height", settings.line_height);
}

// The window is resized only when a remembered width changes; the first application never resizes.
export function widthResizeNeeded(remembered: string | null, next: string): boolean {
  return remembered !== null && remembered !== next;
}
