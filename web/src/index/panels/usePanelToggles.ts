// The one place the four side panels are opened and closed. The mirror is written first, so a second toggle in
// the same turn sees the first one's result.
import { useMemo, useRef, useState } from "react";
import type { WindowCore } from "../document/windowCore";
import { NO_PANELS, togglePanel, type PanelName, type Panels } from "./panelToggles";

export function usePanelToggles(core: WindowCore, commitSourcePanelDraft: () => void) {
  const [panels, setPanelsState] = useState<Panels>(NO_PANELS);
  const mirror = useRef<Panels>(NO_PANELS);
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
    };
  }, [core, commitSourcePanelDraft]);
  return { panels, ...toggles };
}
