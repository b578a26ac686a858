// The one place the four side panels are opened and closed. The mirror is written first, so a second toggle in
// the same turn sees the first one's result.
import { useMemo, useRef, useState } from "react";
import type { WindowCore } from "../../index/document/windowCore";
import { clampSourcePanelWidth, SOURCE_PANEL_DEFAULT_WIDTH } from "../../source_editor";
import { allowsHiddenPreviewToggle, NO_PANELS, togglePanel, type PanelName, type Panels } from "./panelToggles";

export function usePanelToggles(core: WindowCore, commitSourcePanelDraft: () => void) {
  const [panels, setPanelsState] = useState<Panels>(NO_PANELS);
  const mirror = useRef<Panels>(NO_PANELS);
  // Shown and remembered at once: the next opening starts at the last width used.
  const [sourcePanelWidth, setSourcePanelWidth] = useState(SOURCE_PANEL_DEFAULT_WIDTH);
  const [previewToggleRequest, setPreviewToggleRequest] = useState(0);
  const toggles = useMemo(() => {
    const h = core.holders;
    const set = (next: Panels) => {
      mirror.current = next;
      h.recentPanelOpen = next.recent;
      if (next.source !== h.sourcePanelOpen) core.setSourcePanelOpen(next.source);
      setPanelsState(next);
    };
    const toggle = (name: PanelName) => {
      // The document window may have closed the source panel itself (a new document).
      const current = { ...mirror.current, source: h.sourcePanelOpen };
      const step = togglePanel(current, name, { hasDocument: h.currentDocument !== null, settingsLoaded: h.settingsApplied });
      if (step.panels === current) return;
      if (step.commitSource) commitSourcePanelDraft();
      set(step.panels);
    };
    // Read from the holders, not the rendered flag, so a draft typed in this turn already counts.
    const sourceDraftPending = () => {
      const draft = h.sourcePanelDraft;
      const doc = h.currentDocument;
      return draft != null && doc != null && draft.documentId === doc.id && draft.source !== doc.source;
    };
    return {
      toggleTocPanel: () => toggle("toc"),
      toggleRecentPanel: () => toggle("recent"),
      toggleFileBrowserPanel: () => toggle("fileBrowser"),
      toggleSourcePanel: () => toggle("source"),
      closeSourcePanel: () => {
        if (!h.sourcePanelOpen && !mirror.current.source) return;
        commitSourcePanelDraft();
        set({ ...mirror.current, source: false });
      },
      // The drag's final flag changes nothing: the width follows the pointer live.
      resizeSourcePanel: (width: number) => setSourcePanelWidth(clampSourcePanelWidth(width)),
      requestHiddenPreviewToggle: () => {
        const allowed = allowsHiddenPreviewToggle({
          hasDocument: h.currentDocument !== null,
          settingsLoaded: h.settingsApplied,
          sourcePanelOpen: h.sourcePanelOpen,
          sourceDraftPending: sourceDraftPending(),
        });
        if (allowed) setPreviewToggleRequest((n) => n + 1);
      },
    };
  }, [core, commitSourcePanelDraft]);
  return { panels, sourcePanelWidth, previewToggleRequest, ...toggles };
}
