import { describe, expect, it } from "vitest";
import { NO_PANELS, openPanelCount, togglePanel, type PanelName, type Panels } from "../../src/window/panels/panelToggles";

const ctx = { hasDocument: true, settingsLoaded: true };
const open = (name: PanelName): Panels => ({ ...NO_PANELS, [name]: true });

describe("panel toggles", () => {
  it.each<[string, Panels, PanelName, typeof ctx, Panels, boolean]>([
    ["toc opens", NO_PANELS, "toc", ctx, open("toc"), false],
    ["toc closes only itself", open("toc"), "toc", ctx, NO_PANELS, false],
    ["toc without a document does nothing", open("recent"), "toc", { ...ctx, hasDocument: false }, open("recent"), false],
    ["toc closes the source panel with a commit", open("source"), "toc", ctx, open("toc"), true],
    ["recent replaces toc", open("toc"), "recent", ctx, open("recent"), false],
    ["recent opens without a document", NO_PANELS, "recent", { ...ctx, hasDocument: false }, open("recent"), false],
    ["file browser replaces recent", open("recent"), "fileBrowser", ctx, open("fileBrowser"), false],
    ["file browser closes the source panel", open("source"), "fileBrowser", ctx, open("fileBrowser"), true],
    ["source closes the three", open("fileBrowser"), "source", ctx, open("source"), false],
    ["source closing commits", open("source"), "source", ctx, NO_PANELS, true],
    ["source before settings does nothing", NO_PANELS, "source", { ...ctx, settingsLoaded: false }, NO_PANELS, false],
    ["source without a document does nothing", NO_PANELS, "source", { ...ctx, hasDocument: false }, NO_PANELS, false],
  ])("%s", (_name, before, name, c, after, commit) => {
    expect(togglePanel(before, name, c)).toEqual({ panels: after, commitSource: commit });
  });

  it("never leaves two panels open over any sequence", () => {
    const names: PanelName[] = ["toc", "recent", "fileBrowser", "source"];
    let panels = NO_PANELS;
    for (let i = 0; i < 200; i++) {
      panels = togglePanel(panels, names[(i * 7 + (i >> 2)) % 4], ctx).panels;
      expect(openPanelCount(panels)).toBeLessThanOrEqual(1);
    }
  });
});
