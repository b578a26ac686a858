import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DocumentWindow } from "../src/window/DocumentWindow";
import type { DocumentSnapshot } from "../src/index/native/records";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";
import { FakeBridge, flush, installBridge, setPlatform } from "./fakeBridge";
import { waitUntil } from "./waitUntil";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const snapshot = (path: string): DocumentSnapshot => ({
  id: "doc-" + path, path, title: path.split("/").pop()!, source: "# A\n\nPLATYPUS\n", source_hash: "h1", modified_at: 10,
  line_ending: "LF", encoding: "Utf8", dirty: false, html: "<h1>A</h1><p>PLATYPUS</p>", headings: [], blocks: [],
});

let bridge: FakeBridge;
let root: Root | null = null;

beforeEach(() => {
  setPlatform("Linux x86_64");
  bridge = installBridge(new FakeBridge());
  bridge.answers.set("load_settings", { ...DEFAULT_SETTINGS, language: "en" });
  bridge.answers.set("open_document", (a: Record<string, unknown>) => snapshot(a.path as string));
  bridge.answers.set("take_open_document_requests", []);
  bridge.answers.set("record_recent_document", []);
  bridge.answers.set("supports_native_pdf_export", true);
  window.history.replaceState(null, "", "/index.html?file=%2Fd%2FReport.MD");
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
});

async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await act(flush);
}
async function mount() {
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  await act(async () => root!.render(<DocumentWindow />));
  await waitUntil(() => !!document.querySelector(".editor-document-surface"));
  await settle();
}
async function clickMenuEntry(action: string) {
  await act(async () => (document.querySelector('[data-control="moreActions"]') as HTMLButtonElement).click());
  await act(async () => (document.querySelector(`[data-action="${action}"]`) as HTMLButtonElement).click());
}
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toast = () => document.querySelector(".toast")?.textContent ?? null;

describe("export PDF from the window", () => {
  it("offers the document's folder and stem, shows the base name as title during the run, and cleans up", async () => {
    let titleDuring: string | null = null;
    let surfaceDuring = false;
    bridge.answers.set("pick_pdf_save_path", "/d/Report.pdf");
    bridge.answers.set("export_current_webview_pdf", () => {
      titleDuring = document.title;
      surfaceDuring = document.getElementById("tolv-pdf-export-root")?.textContent?.includes("PLATYPUS") ?? false;
      return null;
    });
    await mount();
    await clickMenuEntry("exportPdf");
    await waitUntil(() => calls("export_current_webview_pdf").length > 0);
    await settle();
    expect(calls("pick_pdf_save_path")).toEqual([{ defaultPath: "/d/Report.pdf" }]);
    expect(calls("export_current_webview_pdf")[0]).toEqual({
      path: "/d/Report.pdf",
      options: { paper: "A4", orientation: "portrait", margin: "normal" },
    });
    expect(titleDuring).toBe("Report");
    expect(surfaceDuring).toBe(true);
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
    expect(document.querySelector(".pdf-progress-dialog")).toBeNull();
    expect(toast()).toBeNull();
    expect(document.title).toBe("/d/Report.MD");
  });

  it("does nothing visible when the save dialog is cancelled", async () => {
    bridge.answers.set("pick_pdf_save_path", null);
    await mount();
    await clickMenuEntry("exportPdf");
    await settle();
    expect(calls("export_current_webview_pdf")).toHaveLength(0);
    expect(document.querySelector(".pdf-progress-dialog")).toBeNull();
    expect(toast()).toBeNull();
  });

  it("shows the failure toast when the host export fails, with the surface gone", async () => {
    bridge.answers.set("pick_pdf_save_path", "/d/Report.pdf");
    bridge.failures.set("export_current_webview_pdf", "disk full");
    await mount();
    await clickMenuEntry("exportPdf");
    await waitUntil(() => !!toast());
    expect(toast()).toBe("PDF export failed.");
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
  });
});
