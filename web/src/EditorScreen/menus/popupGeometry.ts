// Where floating popups go: the selection toolbar, its submenus and the AI panel's anchor. Pure functions of boxes
// and the viewport, so the rules can be checked without a layout engine.
export interface Point {
  left: number;
  top: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const POPUP_MARGIN = 8;
export const TOOLBAR_GAP = 10;
export const TOOLBAR_FALLBACK: Size = { width: 168, height: 40 };
export const HEADING_MENU_SIZE: Size = { width: 112, height: 134 };
export const IMAGE_MENU_SIZE: Size = { width: 164, height: 88 };
export const AI_ANCHOR_MAX_WIDTH = 460;
export const AI_ANCHOR_HEIGHT = 48;

export function viewportSize(): Size {
  const el = document.documentElement;
  if (el && el.clientWidth > 0 && el.clientHeight > 0) return { width: el.clientWidth, height: el.clientHeight };
  return { width: window.innerWidth, height: window.innerHeight };
}

export function clampPopupPosition(position: Point, size: Size, margin = POPUP_MARGIN, viewport: Size = viewportSize()): Point {
  const clamp = (value: number, low: number, high: number) => (high < low ? low : Math.min(Math.max(value, low), high));
  return {
    left: clamp(position.left, margin, viewport.width - size.width - margin),
    top: clamp(position.top, margin, viewport.height - size.height - margin),
  };
}

export function measurePopup(element: Element | null, fallback: Size): Size {
  const rect = element?.getBoundingClientRect();
  return rect && rect.width > 0 && rect.height > 0 ? { width: rect.width, height: rect.height } : fallback;
}

export function availablePopupWidth(margin = POPUP_MARGIN, viewport: Size = viewportSize()): number {
  return Math.max(0, viewport.width - 2 * margin);
}

// Centred above the box, or below it when above would leave the margin below `visibleTop` (where the scrolled
// document starts to show: above it the window's own toolbar covers the page).
export function aboveOrBelow(box: Box, size: Size, visibleTop = 0): Point {
  const left = (box.left + box.right) / 2 - size.width / 2;
  const above = box.top - size.height - TOOLBAR_GAP;
  return { left, top: above >= visibleTop + POPUP_MARGIN ? above : box.bottom + TOOLBAR_GAP };
}

export function atContextAnchor(anchor: Point, size: Size, visibleTop = 0): Point {
  const above = anchor.top - size.height - TOOLBAR_GAP;
  return { left: anchor.left - size.width / 2, top: above >= visibleTop + POPUP_MARGIN ? above : anchor.top + TOOLBAR_GAP };
}

export type ToolbarTarget = { anchor: Point } | { box: Box } | null;

// The toolbar's place for a context anchor or a selection box; null keeps it hidden.
export function placeToolbar(target: ToolbarTarget, size: Size, viewport: Size = viewportSize(), visibleTop = 0): Point | null {
  if (!target) return null;
  const raw = "anchor" in target ? atContextAnchor(target.anchor, size, visibleTop) : aboveOrBelow(target.box, size, visibleTop);
  return clampPopupPosition(raw, size, POPUP_MARGIN, viewport);
}

// The union of non-empty boxes; null when there is none.
export function unionBox(rects: Iterable<Box & { width?: number; height?: number }>): Box | null {
  let out: Box | null = null;
  for (const r of rects) {
    if (r.right - r.left <= 0 && r.bottom - r.top <= 0) continue;
    out = out
      ? { left: Math.min(out.left, r.left), top: Math.min(out.top, r.top), right: Math.max(out.right, r.right), bottom: Math.max(out.bottom, r.bottom) }
      : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
  return out;
}

export function headingMenuPosition(button: Box | null, toolbar: Point, viewport: Size = viewportSize()): Point {
  const raw = button ? { left: button.left, top: button.bottom + 8 } : { left: toolbar.left, top: toolbar.top + TOOLBAR_FALLBACK.height + 8 };
  return clampPopupPosition(raw, HEADING_MENU_SIZE, POPUP_MARGIN, viewport);
}

export function imageMenuPosition(toolbarBox: Box | null, toolbar: Point, viewport: Size = viewportSize()): Point {
  const raw = toolbarBox
    ? { left: toolbarBox.right - IMAGE_MENU_SIZE.width, top: toolbarBox.bottom + 8 }
    : { left: toolbar.left + TOOLBAR_FALLBACK.width - IMAGE_MENU_SIZE.width, top: toolbar.top + TOOLBAR_FALLBACK.height + 8 };
  return clampPopupPosition(raw, IMAGE_MENU_SIZE, POPUP_MARGIN, viewport);
}

// Where the AI panel opens from the toolbar: as wide as it may be, its bottom on the toolbar's bottom.
export function aiAnchorPosition(toolbar: Point | null, toolbarBox: Box | null, viewport: Size = viewportSize()): (Point & { width: number }) | null {
  if (!toolbar) return null;
  const width = Math.min(AI_ANCHOR_MAX_WIDTH, availablePopupWidth(POPUP_MARGIN, viewport));
  const centre = toolbarBox ? (toolbarBox.left + toolbarBox.right) / 2 : toolbar.left + 160;
  const height = toolbarBox ? toolbarBox.bottom - toolbarBox.top : TOOLBAR_FALLBACK.height;
  const at = clampPopupPosition({ left: centre - width / 2, top: toolbar.top + height - AI_ANCHOR_HEIGHT }, { width, height: AI_ANCHOR_HEIGHT }, POPUP_MARGIN, viewport);
  return { ...at, width };
}
