// The four panels beside the document: at most one is open. The rules take the panels as they are and answer the
// panels as they become, plus whether the source panel's draft must be committed first.

export interface Panels {
  toc: boolean;
  recent: boolean;
  fileBrowser: boolean;
  source: boolean;
}

export type PanelName = keyof Panels;

export interface PanelContext {
  hasDocument: boolean;
  settingsLoaded: boolean;
}

export interface PanelStep {
  panels: Panels;
  commitSource: boolean; // the source panel closes, so its draft is committed first
}

export const NO_PANELS: Panels = { toc: false, recent: false, fileBrowser: false, source: false };

export function togglePanel(panels: Panels, name: PanelName, ctx: PanelContext): PanelStep {
  const unchanged = { panels, commitSource: false };
  if (name === "toc" && !ctx.hasDocument) return unchanged;
  if (name === "source" && (!ctx.hasDocument || !ctx.settingsLoaded)) return unchanged;
  if (panels[name]) {
    return { panels: { ...panels, [name]: false }, commitSource: name === "source" };
  }
  return { panels: { ...NO_PANELS, [name]: true }, commitSource: panels.source };
}

export function openPanelCount(panels: Panels): number {
  return Object.values(panels).filter(Boolean).length;
}

export interface PreviewToggleContext extends PanelContext {
  sourcePanelOpen: boolean;
  sourceDraftPending: boolean; // the source panel holds a draft not yet in the document
}

// The hidden preview is toggled only over a settled rich surface; any other state ignores the request.
export function allowsHiddenPreviewToggle(ctx: PreviewToggleContext): boolean {
  return ctx.hasDocument && ctx.settingsLoaded && !ctx.sourcePanelOpen && !ctx.sourceDraftPending;
}
