import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileBrowserDirectory, FileBrowserEntry } from "../../src/window/panels/fileBrowserState";
import { FILE_BROWSER_REFRESH_DELAY_MS, useFileBrowser, type FileBrowserCallbacks } from "../../src/window/panels/useFileBrowser";
import { FakeBridge, flush, installBridge } from "../fakeBridge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const md = (name: string): FileBrowserEntry => ({ id: "e-" + name, name, path: "/r/" + name, kind: "markdown" });
const rootDir = (names: string[]): FileBrowserDirectory => ({
  id: "d-root", name: "r", path: "/r", parent_available: true, entries: names.map(md),
});

let bridge: FakeBridge;
let root: Root | null = null;
let browser: ReturnType<typeof useFileBrowser>;
let callbacks: FileBrowserCallbacks;

function Probe(props: FileBrowserCallbacks) {
  browser = useFileBrowser(props);
  return null;
}
async function settle() {
  for (let i = 0; i < 6; i++) await act(flush);
}
async function mount() {
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  await act(async () => root!.render(<Probe {...callbacks} />));
  await settle();
}
const count = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;

beforeEach(() => {
  bridge = installBridge(new FakeBridge());
  bridge.answers.set("initialize_file_browser_root", rootDir(["a.md"]));
  callbacks = {
    initialCurrentPath: "/r/a.md",
    onOpenDocument: vi.fn(),
    beforeRenameEntry: vi.fn(async () => true),
    beforeDeleteEntry: vi.fn(async () => true),
    onDocumentRenamed: vi.fn(),
    onDocumentDeleted: vi.fn(),
    onError: vi.fn(),
  };
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  vi.useRealTimers();
});

describe("the file browser over the host", () => {
  it("starts from the document's path and shows the root", async () => {
    await mount();
    expect(bridge.calls.find((c) => c.cmd === "initialize_file_browser_root")?.args).toEqual({ activeDocumentPath: "/r/a.md" });
    expect(browser.state.root?.entries.map((e) => e.name)).toEqual(["a.md"]);
    expect(browser.state.loadingRoot).toBe(false);
  });

  it("a burst of changes to one folder causes one refresh after the quiet time", async () => {
    await mount();
    vi.useFakeTimers();
    bridge.answers.set("refresh_file_browser_directory", rootDir(["a.md", "b.md"]));
    for (let i = 0; i < 10; i++) {
      bridge.deliver("file_browser_changed", { directory_id: "d-root" });
      await act(async () => vi.advanceTimersByTime(FILE_BROWSER_REFRESH_DELAY_MS - 10));
    }
    expect(count("refresh_file_browser_directory")).toBe(0);
    await act(async () => vi.advanceTimersByTime(20));
    vi.useRealTimers();
    await settle();
    expect(count("refresh_file_browser_directory")).toBe(1);
    expect(browser.state.root?.entries.map((e) => e.name)).toEqual(["a.md", "b.md"]);
  });

  it("no refresh runs after the panel went", async () => {
    await mount();
    vi.useFakeTimers();
    bridge.deliver("file_browser_changed", { directory_id: "d-root" });
    act(() => root!.unmount());
    root = null;
    await act(async () => vi.advanceTimersByTime(FILE_BROWSER_REFRESH_DELAY_MS * 2));
    expect(count("refresh_file_browser_directory")).toBe(0);
  });

  it.each([
    ["the same name does nothing", "a.md", true, 0, 0],
    ["a refused rename asks the host nothing", "b.md", false, 0, 0],
    ["an allowed rename is applied and reported", "b.md", true, 1, 1],
  ])("rename: %s", async (_n, name, allowed, renames, reported) => {
    callbacks.beforeRenameEntry = vi.fn(async () => allowed);
    bridge.answers.set("rename_file_browser_entry", {
      directory: rootDir(["b.md"]), old_path: "/r/a.md", new_path: "/r/b.md", kind: "markdown",
    });
    await mount();
    await act(() => browser.renameEntry(md("a.md"), name));
    expect(count("rename_file_browser_entry")).toBe(renames);
    expect(vi.mocked(callbacks.onDocumentRenamed).mock.calls.length).toBe(reported);
    if (reported) expect(browser.state.root?.entries.map((e) => e.name)).toEqual(["b.md"]);
  });

  it.each([
    ["a refused delete asks the host nothing", false, null, 0],
    ["an allowed delete is applied and reported", true, null, 1],
    ["a failed delete shows the delete message", true, "denied", 0],
  ])("delete: %s", async (_n, allowed, failure, reported) => {
    callbacks.beforeDeleteEntry = vi.fn(async () => allowed);
    bridge.answers.set("delete_file_browser_entry", { directory: rootDir([]), deleted_path: "/r/a.md", kind: "markdown" });
    if (failure) bridge.failures.set("delete_file_browser_entry", failure);
    await mount();
    await act(() => browser.deleteEntry(md("a.md")));
    expect(vi.mocked(callbacks.onDocumentDeleted).mock.calls.length).toBe(reported);
    expect(vi.mocked(callbacks.onError).mock.calls).toEqual(failure ? [["delete"]] : []);
  });

  it("New File applies the listing and answers the new entry", async () => {
    bridge.answers.set("create_file_browser_markdown", { directory: rootDir(["a.md", "Untitled.md"]), entry: md("Untitled.md") });
    await mount();
    let created: FileBrowserEntry | null = null;
    await act(async () => {
      created = await browser.createMarkdownFile();
    });
    expect(bridge.calls.find((c) => c.cmd === "create_file_browser_markdown")?.args).toEqual({ directoryId: "d-root" });
    expect(created).toEqual(md("Untitled.md"));
    expect(browser.state.root?.entries.map((e) => e.name)).toEqual(["a.md", "Untitled.md"]);
  });
});
