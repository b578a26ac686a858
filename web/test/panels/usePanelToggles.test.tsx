import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { createHolders, type WindowCore } from "../../src/index/document/windowCore";
import type { DocumentRecord } from "../../src/index/document/documentRules";
import { usePanelToggles } from "../../src/window/panels/usePanelToggles";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const doc = { id: "d1", path: "/r/a.md", source: "# A\n", dirty: false } as DocumentRecord;

let core: WindowCore;
let commit: Mock<() => void>;
let toggles: ReturnType<typeof usePanelToggles>;
let root: Root | null = null;

function Probe() {
  toggles = usePanelToggles(core, commit);
  return null;
}

beforeEach(async () => {
  const holders = createHolders();
  holders.currentDocument = doc;
  holders.settingsApplied = true;
  core = {
    holders,
    setCurrentDocument: vi.fn(),
    setSettings: vi.fn(),
    setConflict: vi.fn(),
    setSourcePanelOpen: (open) => {
      holders.sourcePanelOpen = open;
    },
    setSourcePanelDirty: vi.fn(),
    setRecentDocuments: vi.fn(),
    showToast: vi.fn(),
  };
  commit = vi.fn<() => void>();
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  await act(async () => root!.render(<Probe />));
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
});

describe("the source panel's width", () => {
  it.each([
    [1000, 720],
    [100, 320],
    [500, 500],
    [Number.NaN, 320],
  ])("a width of %s becomes %s", (asked, shown) => {
    act(() => toggles.resizeSourcePanel(asked));
    expect(toggles.sourcePanelWidth).toBe(shown);
  });

  it("starts at 450 and reopens at the last width used", () => {
    expect(toggles.sourcePanelWidth).toBe(450);
    act(() => toggles.toggleSourcePanel());
    act(() => toggles.resizeSourcePanel(610));
    act(() => toggles.toggleSourcePanel());
    act(() => toggles.toggleFileBrowserPanel());
    act(() => toggles.toggleSourcePanel());
    expect(toggles.panels).toMatchObject({ source: true, fileBrowser: false });
    expect(toggles.sourcePanelWidth).toBe(610);
  });
});

describe("the hidden preview request", () => {
  const blocked: [string, () => void][] = [
    ["no document", () => (core.holders.currentDocument = null)],
    ["settings not loaded", () => (core.holders.settingsApplied = false)],
    ["the source panel open", () => act(() => toggles.toggleSourcePanel())],
    ["an uncommitted draft", () => (core.holders.sourcePanelDraft = { documentId: "d1", source: "# B\n", editorValidationError: null })],
  ];
  it("counts up with a settled document", () => {
    act(() => toggles.requestHiddenPreviewToggle());
    act(() => toggles.requestHiddenPreviewToggle());
    expect(toggles.previewToggleRequest).toBe(2);
  });
  it.each(blocked)("does nothing with %s", (_name, arrange) => {
    arrange();
    act(() => toggles.requestHiddenPreviewToggle());
    expect(toggles.previewToggleRequest).toBe(0);
  });
  it("a draft equal to the document does not block it", () => {
    core.holders.sourcePanelDraft = { documentId: "d1", source: doc.source, editorValidationError: null };
    act(() => toggles.requestHiddenPreviewToggle());
    expect(toggles.previewToggleRequest).toBe(1);
  });
});

describe("closing the source panel", () => {
  it("opening the contents over an open source panel commits its draft once", () => {
    act(() => toggles.toggleSourcePanel());
    act(() => toggles.toggleTocPanel());
    expect(commit).toHaveBeenCalledTimes(1);
    expect(toggles.panels).toMatchObject({ toc: true, source: false });
  });
});
