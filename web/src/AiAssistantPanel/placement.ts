// Where the floating AI panel, card and bubble sit: kept a margin inside the viewport.
import { availablePopupWidth, clampPopupPosition } from "../EditorScreen/menus/popupGeometry";

export const AI_PANEL_WIDTH = 460;
export const AI_PROMPT_MAX_HEIGHT = 118;
export const VIEWPORT_MARGIN = 8;
export const DEFAULT_PANEL_POSITION = { left: 384, top: 44 };
export const FALLBACK_PANEL_HEIGHT = 44;

export interface PopupPosition {
  left: number;
  top: number;
}
export interface PopupSize {
  width: number;
  height: number;
}

// Unlike the menus' measure, each side falls back on its own: a panel not laid out yet keeps its known width.
function measurePopup(element: HTMLElement | null, fallback: PopupSize): PopupSize {
  const rect = element?.getBoundingClientRect();
  return { width: rect && rect.width > 0 ? rect.width : fallback.width, height: rect && rect.height > 0 ? rect.height : fallback.height };
}

export function panelPlacement(position: PopupPosition | null, element: HTMLElement | null, viewport?: PopupSize): PopupPosition & { width: number } {
  // The panel measures against the window, not the document element the menus use.
  const view = viewport ?? { width: window.innerWidth, height: window.innerHeight };
  const width = Math.min(AI_PANEL_WIDTH, availablePopupWidth(VIEWPORT_MARGIN, view));
  const size = measurePopup(element, { width, height: FALLBACK_PANEL_HEIGHT });
  return { ...clampPopupPosition(position ?? DEFAULT_PANEL_POSITION, size, VIEWPORT_MARGIN, view), width };
}

// The card and the waiting bubble stand where the panel was, never above the top margin.
export function belowTopMargin(position: PopupPosition | null, viewport?: PopupSize): PopupPosition {
  const at = panelPlacement(position, null, viewport);
  return { left: at.left, top: Math.max(VIEWPORT_MARGIN, at.top) };
}
