import { describe, expect, it, vi } from "vitest";
import type { WindowCore } from "../src/index/document/windowCore";
import { FakeBridge, installBridge } from "./fakeBridge";

// The counts of an opened document feed only the performance recorder; on a document of many megabytes their
// scans took most of a second, so they are not taken while the recorder is off.
const counted = vi.hoisted(() => ({ calls: 0 }));
vi.mock("../src/index/document/documentRules", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/index/document/documentRules")>();
  return {
    ...real,
    documentMetrics: (doc: Parameters<typeof real.documentMetrics>[0]) => {
      counted.calls += 1;
      return real.documentMetrics(doc);
    },
  };
});

async function open(recorder: boolean) {
  localStorage.clear();
  if (recorder) localStorage.setItem("tolv:performance", "true");
  vi.resetModules();
  counted.calls = 0;
  const { createDocumentActions } = await import("../src/index/document/documentActions");
  const { createHolders } = await import("../src/index/document/windowCore");
  const { createUntitledDocument } = await import("../src/index/document/documentRules");
  const bridge = installBridge(new FakeBridge());
  bridge.answers.set("open_document", () => ({ ...createUntitledDocument(1), id: "b", path: "/d/b.md", source: "# B\n" }));
  const core: WindowCore = {
    holders: createHolders(),
    setCurrentDocument: () => undefined,
    setSettings: () => undefined,
    setConflict: () => undefined,
    setSourcePanelOpen: () => undefined,
    setSourcePanelDirty: () => undefined,
    setRecentDocuments: () => undefined,
    showToast: () => undefined,
  };
  await createDocumentActions(core).openDocumentUnchecked("/d/b.md");
  return { path: core.holders.currentDocument?.path, calls: counted.calls };
}

describe("opening a document", () => {
  it.each([
    ["off: not counted", false, 0],
    ["on: counted once for its three records", true, 1],
  ])("with the recorder %s", async (_, recorder, calls) => {
    expect(await open(recorder)).toEqual({ path: "/d/b.md", calls });
  });
});
