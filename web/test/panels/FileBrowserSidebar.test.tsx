import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileBrowserDirectory, FileBrowserEntry } from "../../src/window/panels/fileBrowserState";
import { FileBrowserSidebar } from "../../src/window/panels/FileBrowserSidebar";
import { FILE_BROWSER_REFRESH_DELAY_MS } from "../../src/window/panels/useFileBrowser";
import { FakeBridge, flush, installBridge } from "../fakeBridge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (name: string, kind: FileBrowserEntry["kind"] = "markdown", id = "e-" + name): FileBrowserEntry => ({
  id, name, path: "/r/" + name, kind,
});
const dir = (id: string, entries: FileBrowserEntry[]): FileBrowserDirectory => ({
  id, name: id, path: "/" + id, parent_available: true, entries,
});

let bridge: FakeBridge;
let root: Root | null = null;

async function settle() {
  for (let i = 0; i < 6; i++) await act(flush);
}
async function render(currentPath: string | null) {
  await act(async () =>
    root!.render(
      <FileBrowserSidebar
        currentPath={currentPath}
        onOpenDocument={vi.fn()}
        beforeRenameEntry={vi.fn(async () => true)}
        beforeDeleteEntry={vi.fn(async () => true)}
        onDocumentRenamed={vi.fn()}
        onDocumentDeleted={vi.fn()}
        onError={vi.fn()}
      />,
    ),
  );
  await settle();
}
async function refresh(directoryId: string, answer: FileBrowserDirectory) {
  bridge.answers.set("refresh_file_browser_directory", answer);
  vi.useFakeTimers();
  bridge.deliver("file_browser_changed", { directory_id: directoryId });
  await act(async () => vi.advanceTimersByTime(FILE_BROWSER_REFRESH_DELAY_MS + 1));
  vi.useRealTimers();
  await settle();
}
const rows = () => [...document.querySelectorAll(".file-browser-row")].map((b) => b.textContent);
const current = () => document.querySelector(".file-browser-row[aria-current=page]")?.textContent ?? null;

beforeEach(() => {
  bridge = installBridge(new FakeBridge());
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  vi.useRealTimers();
});

describe("the file browser's rows follow every change", () => {
  it("a refresh shows a renamed entry under the same id, and the current mark follows the document", async () => {
    bridge.answers.set("initialize_file_browser_root", dir("root", [entry("a.md"), entry("b.md")]));
    await render("/r/a.md");
    expect([rows(), current()]).toEqual([["a.md", "b.md"], "a.md"]);
    await refresh("root", dir("root", [entry("a.md"), { ...entry("c.md"), id: "e-b.md" }]));
    expect(rows()).toEqual(["a.md", "c.md"]);
    await render("/r/c.md");
    expect(current()).toBe("c.md");
  });

  it("an open folder shows its refreshed listing", async () => {
    bridge.answers.set("initialize_file_browser_root", dir("root", [entry("sub", "directory"), entry("a.md")]));
    bridge.answers.set("list_file_browser_directory", dir("d-sub", [entry("x.md")]));
    await render(null);
    (document.querySelector(".file-browser-row") as HTMLButtonElement).click();
    await settle();
    expect(rows()).toEqual(["sub", "x.md", "a.md"]);
    await refresh("d-sub", dir("d-sub", [entry("x.md"), entry("y.md")]));
    expect(rows()).toEqual(["sub", "x.md", "y.md", "a.md"]);
  });
});

describe("renaming", () => {
  it.each([
    ["a folder", entry("sub", "directory"), "svg.file-browser-chevron", "lucide-folder"],
    ["a file", entry("a.md"), "span.file-browser-chevron", "lucide-file-text"],
  ])("the rename form of %s keeps the row's chevron column and icon", async (_n, item, chevron, icon) => {
    bridge.answers.set("initialize_file_browser_root", dir("root", [item]));
    await render(null);
    const group = document.querySelector(".file-browser-row-group")!;
    await act(async () => void group.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    const rename = [...document.querySelectorAll(".file-browser-context-menu [role=menuitem]")].find(
      (b) => b.textContent === "Rename",
    ) as HTMLButtonElement;
    await act(async () => rename.click());
    const form = document.querySelector("form.file-browser-rename-row")!;
    expect([...form.children].map((c) => c.tagName.toLowerCase())).toEqual(["svg", "svg", "input"].map((t, i) =>
      i === 0 && chevron.startsWith("span") ? "span" : t));
    expect(form.querySelector(chevron)).not.toBeNull();
    expect(form.querySelector("svg." + icon)).not.toBeNull();
    expect(form.querySelector("input")!.value).toBe(item.name);
  });
});
