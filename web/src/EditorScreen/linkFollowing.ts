// Which links the rich surface follows, and where the popover for one goes. Pure functions.
import { isAnchorLink, isMarkdownPath, isSafeLink, isWebOrMailUrl } from "../tableFrames";

export type LinkKind = "external" | "markdown";

export const POPOVER_WIDTH = 280;
export const POPOVER_HEIGHT = 56;
export const POPOVER_GAP = 8;
export const LINK_HOVER_DELAY_MS = 1000;

export function classifyLinkTarget(target: string, documentPath: string | null): LinkKind | null {
  const t = target.trim();
  if (isAnchorLink(t)) return null;
  if (isWebOrMailUrl(t)) return "external";
  if (documentPath && isMarkdownPath(t) && isSafeLink(t)) return "markdown";
  return null;
}

// Cmd on every platform; Ctrl too except on Mac.
export function hasOpenModifier(e: { metaKey: boolean; ctrlKey: boolean }, mac: boolean): boolean {
  return e.metaKey || (!mac && e.ctrlKey);
}

export interface RectLike {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export function popoverPosition(
  link: RectLike,
  toolbarBottom: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number; width: number } {
  const width = Math.max(0, Math.min(POPOVER_WIDTH, windowWidth - 2 * POPOVER_GAP));
  const centre = (link.left + link.right) / 2;
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
  const left = clamp(centre - width / 2, POPOVER_GAP, Math.max(POPOVER_GAP, windowWidth - width - POPOVER_GAP));
  const topLimit = Math.max(POPOVER_GAP, toolbarBottom + POPOVER_GAP);
  const bottomLimit = Math.max(topLimit, windowHeight - POPOVER_HEIGHT - POPOVER_GAP);
  const above = link.top - POPOVER_HEIGHT - POPOVER_GAP;
  const top = clamp(above >= topLimit ? above : link.bottom + POPOVER_GAP, topLimit, bottomLimit);
  return { left, top, width };
}
