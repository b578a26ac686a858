import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DocumentWindow, EXTERNAL_CHANGE_INTERVAL_MS } from "../src/window/DocumentWindow";
import { catalogue } from "../src/index/messages/catalogue";
import type { DocumentSnapshot } from "../src/index/native/records";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";
import { FakeBridge, flush, installBridge } from "./fakeBridge";
import { waitUntil } from "./waitUntil";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The window is tested over a plain text area in place of the editing surface (which has tests of its own).
vi.mock("../src/EditorScreen/EditorScreen", async () => ({ EditorScreen: (await import("./fakeEditorScreen")).FakeEditorScreen }));
// The typesetter's preload, held back where a test asks for it.
const mathGate = vi.hoisted(() => ({ hold: null as Promise<void> | null, asked: [] as string[] }));
vi.mock("../src/index/math/typesetter", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/index/math/typesetter")>();
  return {
    ...real,
    preloadMathTypesetter: (html: string) => {
      mathGate.asked.push(html);
      return mathGate.hold ?? real.preloadMathTypesetter(html);
    },
  };
});

// The toolbar's and the side panels' draws, counted.
const draws = vi.hoisted(() => {
  const counts = { toolbar: 0, toc: 0, recent: 0, files: 0 };
  const counting =
    <P, R>(name: keyof typeof counts, draw: (props: P) => R) =>
    (props: P): R => {
      counts[name]++;
      return draw(props);
    };
  return { counts, counting };
});
vi.mock("../src/index/chrome/Toolbar", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/index/chrome/Toolbar")>();
  return { ...real, Toolbar: draws.counting("toolbar", real.Toolbar) };
});
vi.mock("../src/window/panels/TocSidebar", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/window/panels/TocSidebar")>();
  return { ...real, TocSidebar: draws.counting("toc", real.TocSidebar) };
});
vi.mock("../src/window/panels/FileBrowserSidebar", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/window/panels/FileBrowserSidebar")>();
  return { ...real, FileBrowserSidebar: draws.counting("files", real.FileBrowserSidebar) };
});
vi.mock("../src/window/panels/RecentSidebar", async (importOriginal) => {
  const real = await importOriginal<typeof import("../src/window/panels/RecentSidebar")>();
  const { createElement, forwardRef } = await import("react");
  return {
    ...real,
    RecentSidebar: forwardRef<HTMLElement, Parameters<typeof real.RecentSidebar>[0]>((props, ref) => {
      draws.counts.recent++;
      return createElement(real.RecentSidebar, { ...props, ref });
    }),
  };
});

const snapshot = (path: string, fields: Partial<DocumentSnapshot> = {}): DocumentSnapshot => ({
  id: "doc-" + path, path, title: path.split("/").pop()!, source: "# " + path, source_hash: "h1", modified_at: 10,
  line_ending: "CRLF", encoding: "Utf8Bom", dirty: false, html: `<h1>${path}</h1>`, headings: [], blocks: [], ...fields,
});

let bridge: FakeBridge;
let root: Root | null = null;

beforeEach(() => {
  bridge = installBridge(new FakeBridge());
  bridge.answers.set("load_settings", { ...DEFAULT_SETTINGS, language: "en" });
  bridge.answers.set("open_document", (a: Record<string, unknown>) => snapshot(a.path as string));
  bridge.answers.set("take_open_document_requests", []);
  bridge.answers.set("record_recent_document", []);
  window.history.replaceState(null, "", "/index.html");
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  vi.useRealTimers();
});

async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await act(flush);
}
// `withSurface`: a document is expected on screen, so its editing surface is waited for.
async function mount(element: ReactElement = <DocumentWindow />, withSurface = true) {
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  await act(async () => root!.render(element));
  await settle();
  // The editing surface's module loads on first use; under load that takes a while.
  if (withSurface) await waitUntil(() => !!document.querySelector("textarea"));
  await settle();
}
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const shownId = () => document.querySelector("[data-window]")?.getAttribute("data-document-id");
const toast = () => document.querySelector(".toast")?.textContent ?? null;
// Through the More Actions menu, as a user does.
async function clickMenuEntry(action: string) {
  await act(async () => (document.querySelector('[data-control="moreActions"]') as HTMLButtonElement).click());
  await act(async () => (document.querySelector(`[data-action="${action}"]`) as HTMLButtonElement).click());
}
const textarea = () => document.querySelector("textarea")!;
async function type(value: string) {
  await act(async () => {
    const area = textarea();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, value);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle(2);
}
function answerDialog(button: "Save" | "Discard" | "Cancel") {
  bridge.answers.set("plugin:dialog|message", button);
}

describe("start-up", () => {
  it.each([
    ["no paths: the untitled document", [], null, [], true],
    ["a Markdown file and a PDF: the Markdown file only", ["/d/a.md", "/d/r.pdf"], "doc-/d/a.md", [], false],
    ["two Markdown files: the first here, the second in a new window", ["/d/a.md", "/d/b.MD", "/d/a.md"], "doc-/d/a.md",
      ["/d/b.MD"], false],
  ])("%s", async (_, paths, id, windows, untitled) => {
    const now = Date.now();
    bridge.answers.set("startup_paths", paths);
    await mount();
    if (untitled) {
      expect(shownId()).toMatch(/^untitled-\d+$/);
      expect(Number(shownId()!.slice(9))).toBeGreaterThanOrEqual(now);
      expect(document.activeElement).toBe(textarea());
    } else expect(shownId()).toBe(id);
    expect(calls("open_document_window").map((a) => a.path)).toEqual(windows);
    expect(calls("startup_paths")).toHaveLength(1);
  });

  it("opens the file key's path whatever its extension, and never asks for start-up paths", async () => {
    window.history.replaceState(null, "", "/index.html?file=%2Fd%2Fnotes.txt");
    await mount();
    expect(shownId()).toBe("doc-/d/notes.txt");
    expect(calls("startup_paths")).toHaveLength(0);
  });

  it("falls back to the defaults with a toast when the settings fail, and to untitled when the document fails", async () => {
    bridge.failures.set("load_settings", "broken");
    bridge.failures.set("open_document", "gone");
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    expect(shownId()).toMatch(/^untitled-/);
    expect(catalogue.language).toBe("en");
    expect(toast()).toMatch(/Settings could not be loaded\.|Could not open \/d\/a\.md: gone/);
  });

  it("shows an opened document with math only once the typesetter has loaded", async () => {
    let release = () => undefined as void;
    mathGate.hold = new Promise<void>((r) => (release = r));
    mathGate.asked = [];
    const html = '<p><span class="tolv-math-source" data-math-display="false">a^2</span></p>';
    bridge.answers.set("open_document", (a: Record<string, unknown>) => snapshot(a.path as string, { html }));
    bridge.answers.set("startup_paths", ["/d/m.md"]);
    try {
      await mount(undefined, false);
      expect(mathGate.asked).toContain(html);
      expect(shownId()).not.toBe("doc-/d/m.md");
      release();
      await settle();
      expect(shownId()).toBe("doc-/d/m.md");
    } finally {
      mathGate.hold = null;
    }
  });

  it("names the start-up document that cannot be opened, and why", async () => {
    bridge.failures.set("open_document", "file operation failed: not a regular file");
    bridge.answers.set("startup_paths", ["/d/pipe.md"]);
    await mount();
    expect(shownId()).toMatch(/^untitled-/);
    expect(toast()).toBe("Could not open /d/pipe.md: file operation failed: not a regular file");
  });

  it("asks for the start-up paths once under the development double run", async () => {
    const { StrictMode } = await import("react");
    let handed = false;
    bridge.answers.set("startup_paths", () => (handed ? [] : ((handed = true), ["/d/a.md"])));
    await mount(<StrictMode><DocumentWindow /></StrictMode>);
    expect(calls("startup_paths")).toHaveLength(1);
    expect(shownId()).toBe("doc-/d/a.md");
  });
});

describe("open requests", () => {
  it("queues a request that arrives before the first document, then handles it once", async () => {
    let release: (paths: string[]) => void = () => undefined;
    bridge.answers.set("startup_paths", () => new Promise((r) => (release = r)));
    bridge.answers.set("take_open_document_requests", () => [{ id: 7, paths: ["/d/b.md"] }]);
    await mount(undefined, false);
    await act(async () => {
      bridge.deliver("document_open_requested", { id: 7, paths: ["/d/b.md"] });
      bridge.deliver("document_open_requested", { id: 7, paths: ["/d/b.md"] });
    });
    expect(calls("open_document")).toHaveLength(0);
    await act(async () => release([]));
    await settle();
    expect(calls("open_document").map((a) => a.path)).toEqual(["/d/b.md"]);
    expect(calls("discard_open_document_request")).toEqual([{ id: 7 }]);
    expect(shownId()).toBe("doc-/d/b.md");
  });

  it.each([
    ["naming the shown document: nothing opens", { id: 1, paths: ["/d/a.md"] }, [], "doc-/d/a.md"],
    ["to a saved document: every path in a new window", { id: 2, paths: ["/d/b.md", "/d/c.md", "/d/x.pdf"] },
      ["/d/b.md", "/d/c.md"], "doc-/d/a.md"],
  ])("a request %s, and it is discarded; met again at the host it is not handled twice", async (_, request, windows, id) => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    bridge.answers.set("take_open_document_requests", [request]);
    await act(async () => void bridge.deliver("document_open_requested", request));
    await settle();
    expect(calls("open_document_window").map((a) => a.path)).toEqual(windows);
    expect(calls("discard_open_document_request")).toEqual([{ id: request.id }]);
    expect(shownId()).toBe(id);
  });

  it("sends everything to new windows from an edited untitled document; a failed request stays pending", async () => {
    bridge.answers.set("startup_paths", []);
    await mount();
    await type("typed");
    bridge.failures.set("open_document_window", "refused");
    await act(async () => void bridge.deliver("document_open_requested", { id: 3, paths: ["/d/b.md"] }));
    await settle();
    expect(calls("discard_open_document_request")).toHaveLength(0);
    bridge.failures.delete("open_document_window");
    bridge.answers.set("take_open_document_requests", [{ id: 3, paths: ["/d/b.md"] }]);
    await act(async () => void bridge.deliver("document_open_requested", { id: 4, paths: [] }));
    await settle();
    expect(calls("open_document_window").map((a) => a.path)).toEqual(["/d/b.md", "/d/b.md"]);
    expect(calls("discard_open_document_request")).toEqual([{ id: 4 }, { id: 3 }]);
    expect(textarea().value).toBe("typed");
  });
});

describe("the unsaved-changes prompt and saving", () => {
  async function editedWindow(path: string | null = "/d/a.md") {
    bridge.answers.set("startup_paths", path ? [path] : []);
    await mount();
    await type("edited");
  }
  const closeRequest = async () => {
    await act(async () => void bridge.deliver("tolv://close-requested", null));
    await settle();
    return calls("plugin:window|destroy").length > 0;
  };

  it("lets a clean window close without asking", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    expect(await closeRequest()).toBe(true);
    expect(calls("plugin:dialog|message")).toHaveLength(0);
  });

  it.each([
    ["Cancel keeps the window", "Cancel", null, false, false],
    ["Discard closes it", "Discard", null, false, true],
    ["Save writes the document and closes", "Save", null, true, true],
    ["Save that fails keeps it open and unsaved", "Save", "disk full", true, false],
  ] as const)("%s", async (_, button, saveFailure, saved, closed) => {
    await editedWindow();
    answerDialog(button);
    bridge.answers.set("save_document", (a: Record<string, unknown>) =>
      snapshot("/d/a.md", { source: (a.request as { source: string }).source }));
    if (saveFailure) bridge.failures.set("save_document", saveFailure);
    expect(await closeRequest()).toBe(closed);
    const dialog = calls("plugin:dialog|message")[0];
    expect(dialog).toMatchObject({ title: "Unsaved changes", message: "Discard unsaved changes and open another document?",
      kind: "warning", buttons: { YesNoCancelCustom: ["Save", "Discard", "Cancel"] } });
    expect(calls("save_document")).toEqual(
      saved ? [{ request: { path: "/d/a.md", source: "edited", line_ending: "CRLF", encoding: "Utf8Bom" } }] : []);
    if (saveFailure) {
      expect(toast()).toBe("Save failed.");
      expect(document.querySelector("[data-window]")?.getAttribute("data-dirty")).toBe("true");
    }
  });

  it("Save on an untitled document asks for a path; a cancelled dialog keeps the window", async () => {
    await editedWindow(null);
    answerDialog("Save");
    bridge.answers.set("pick_save_path", null);
    expect(await closeRequest()).toBe(false);
    expect(calls("pick_save_path")).toEqual([{ defaultPath: "Untitled.md" }]);
    expect(calls("save_document")).toHaveLength(0);
  });

  it("refuses a second close request while the prompt is open", async () => {
    await editedWindow();
    let answer: (b: string) => void = () => undefined;
    bridge.answers.set("plugin:dialog|message", () => new Promise((r) => (answer = r)));
    await act(async () => void bridge.deliver("tolv://close-requested", null));
    await act(async () => void bridge.deliver("tolv://close-requested", null));
    await settle();
    expect(calls("plugin:dialog|message")).toHaveLength(1);
    await act(async () => answer("Discard"));
    await settle();
    expect(calls("plugin:window|destroy")).toHaveLength(1);
  });

  it("saving an untitled document under a path keeps its editing surface; another document gets a new one", async () => {
    await editedWindow(null);
    const surface = document.querySelector(".editor-screen");
    bridge.answers.set("pick_save_path", "/d/new.md");
    bridge.answers.set("save_document", (a: Record<string, unknown>) =>
      snapshot("/d/new.md", { source: (a.request as { source: string }).source, source_hash: "h2" }));
    await clickMenuEntry("saveDocument");
    await settle();
    expect(shownId()).toBe("doc-/d/new.md");
    expect(document.querySelector(".editor-screen")).toBe(surface);
    expect(textarea().value).toBe("edited");
    bridge.answers.set("pick_markdown_file", "/d/b.md");
    await clickMenuEntry("openPickedDocument");
    for (let i = 0; i < 50 && shownId() !== "doc-/d/b.md"; i++) await settle(1);
    expect(document.querySelector(".editor-screen")).not.toBe(surface);
  });

  it("typing leaves the toolbar as it was drawn", async () => {
    await editedWindow();
    const before = draws.counts.toolbar;
    for (const text of ["e", "ed", "edi", "edit"]) await type(text);
    expect(textarea().value).toBe("edit");
    expect(draws.counts.toolbar).toBe(before);
  });

  it("keeps text typed while a save was under way, still unsaved", async () => {
    await editedWindow();
    let finish: () => void = () => undefined;
    bridge.answers.set("save_document", (a: Record<string, unknown>) =>
      new Promise((r) => (finish = () => r(snapshot("/d/a.md", { source: (a.request as { source: string }).source, source_hash: "h2" })))));
    await clickMenuEntry("saveDocument");
    await type("edited more");
    await act(async () => finish());
    await settle();
    expect(textarea().value).toBe("edited more");
    expect(document.querySelector("[data-window]")?.getAttribute("data-dirty")).toBe("true");
  });
});

describe("a file that is not valid UTF-8", () => {
  const lossyText = "This file is not valid UTF-8: 3 byte(s) are shown as \ufffd. Saving would write \ufffd in their place.";
  async function lossyWindow() {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    bridge.answers.set("open_document", (a: Record<string, unknown>) =>
      snapshot(a.path as string, { source: "Caf\ufffd", replaced_bytes: 3 }));
    bridge.answers.set("save_document", (a: Record<string, unknown>) =>
      snapshot((a.request as { path: string }).path, { source: (a.request as { source: string }).source, source_hash: "h2" }));
    await mount();
  }
  const lossyQuestions = () => calls("plugin:dialog|message").filter((a) => a.title === "Replace bytes that are not UTF-8?");

  it("says so when it opens; a valid file says nothing", async () => {
    await lossyWindow();
    expect(toast()).toBe(lossyText);
    if (root) act(() => root!.unmount());
    root = null;
    bridge.answers.set("open_document", (a: Record<string, unknown>) => snapshot(a.path as string));
    await mount();
    expect(toast()).toBe(null);
  });

  it.each([
    ["Cancel writes nothing", "Cancel", false],
    ["Save writes the text as shown", "Save", true],
  ] as const)("Save asks first, naming the bytes: %s", async (_, button, saved) => {
    await lossyWindow();
    bridge.answers.set("plugin:dialog|message", button);
    await clickMenuEntry("saveDocument");
    await settle();
    expect(lossyQuestions()).toEqual([{
      title: "Replace bytes that are not UTF-8?",
      message: "3 byte(s) of this file are not valid UTF-8. Saving writes \ufffd in their place, and the original bytes are lost.",
      kind: "warning", buttons: { OkCancelCustom: ["Save", "Cancel"] },
    }]);
    expect(calls("save_document")).toHaveLength(saved ? 1 : 0);
    // Once saved, the file holds what the window shows: the next save asks nothing.
    if (saved) {
      await type("more");
      await clickMenuEntry("saveDocument");
      await settle();
      expect(lossyQuestions()).toHaveLength(1);
      expect(calls("save_document")).toHaveLength(2);
    }
  });

  it("the unsaved-changes prompt's Save asks too, and Cancel keeps the window", async () => {
    await lossyWindow();
    await type("edited");
    bridge.answers.set("plugin:dialog|message", (a: Record<string, unknown>) =>
      a.title === "Unsaved changes" ? "Save" : "Cancel");
    await act(async () => void bridge.deliver("tolv://close-requested", null));
    await settle();
    expect(lossyQuestions()).toHaveLength(1);
    expect(calls("save_document")).toHaveLength(0);
    expect(calls("plugin:window|destroy")).toHaveLength(0);
  });

  it("Save As to another file leaves the original alone and asks nothing; a valid file never asks", async () => {
    await lossyWindow();
    bridge.answers.set("pick_save_path", "/d/copy.md");
    await clickMenuEntry("saveAsDocument");
    await settle();
    expect(lossyQuestions()).toHaveLength(0);
    expect(calls("save_document")).toHaveLength(1);
    if (root) act(() => root!.unmount());
    root = null;
    bridge.calls.length = 0;
    bridge.answers.set("open_document", (a: Record<string, unknown>) => snapshot(a.path as string));
    await mount();
    await type("edited");
    await clickMenuEntry("saveDocument");
    await settle();
    expect(calls("plugin:dialog|message")).toHaveLength(0);
    expect(calls("save_document")).toHaveLength(1);
  });
});

describe("the outside-change watch", () => {
  async function watched() {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
  }
  async function tick() {
    await act(async () => void vi.advanceTimersByTime(EXTERNAL_CHANGE_INTERVAL_MS));
    await settle();
  }

  it.each([
    ["an unchanged file leaves the document alone", { exists: true, source_hash: null }, false, "none", false],
    ["the same text with a new time leaves it alone", { exists: true, source_hash: "h1" }, false, "none", false],
    ["other text reloads a clean document with a toast", { exists: true, source_hash: "h2" }, false, "none", true],
    ["other text under local edits is a conflict", { exists: true, source_hash: "h2" }, true, "changed", false],
    ["a deleted file is missing", { exists: false, source_hash: null }, true, "missing", false],
  ])("%s", async (_, status, edit, conflict, reloaded) => {
    await watched();
    if (edit) await type("local");
    bridge.answers.set("stat_document", status);
    bridge.answers.set("open_document", snapshot("/d/a.md", { source: "# outside", source_hash: "h2" }));
    await tick();
    expect(calls("stat_document")[0]).toEqual({ path: "/d/a.md", knownModifiedAt: 10 });
    expect(document.querySelector("[data-window]")?.getAttribute("data-conflict")).toBe(conflict);
    expect(textarea().value).toBe(reloaded ? "# outside" : edit ? "local" : "# /d/a.md");
    expect(toast()).toBe(reloaded ? "This file was changed by another app." : null);
  });

  it("keeps 'missing' after the file comes back, and drops a reload overtaken by an edit", async () => {
    await watched();
    bridge.answers.set("stat_document", { exists: false });
    await tick();
    bridge.answers.set("stat_document", { exists: true, source_hash: null });
    await tick();
    expect(document.querySelector("[data-window]")?.getAttribute("data-conflict")).toBe("missing");

    let arrive: () => void = () => undefined;
    bridge.answers.set("stat_document", { exists: true, source_hash: "h2" });
    bridge.answers.set("open_document", () =>
      new Promise((r) => (arrive = () => r(snapshot("/d/a.md", { source: "# outside", source_hash: "h2" })))));
    await tick();
    await type("mine");
    await act(async () => arrive());
    await settle();
    expect(textarea().value).toBe("mine");
  });
});

describe("embedded export", () => {
  it.each([
    [{ embedded_count: 2, skipped_count: 1 }, null, "Exported Markdown with 2 embedded image(s). 1 image(s) were left as links."],
    [{ embedded_count: 3, skipped_count: 0 }, null, "Exported Markdown with 3 embedded image(s)."],
    [null, "same file", "Markdown export failed."],
  ])("answers %j with its toast", async (result, failure, text) => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    bridge.answers.set("pick_save_path", "/d/out.md");
    bridge.answers.set("export_markdown_with_embedded_images", result);
    if (failure) bridge.failures.set("export_markdown_with_embedded_images", failure);
    await mount();
    await clickMenuEntry("exportEmbeddedMarkdown");
    await settle();
    expect(calls("pick_save_path")).toEqual([{ defaultPath: "/d/a-embedded.md" }]);
    expect(calls("export_markdown_with_embedded_images")[0]).toEqual({ request: { path: "/d/out.md",
      source_document_path: "/d/a.md", source: "# /d/a.md", line_ending: "CRLF", encoding: "Utf8Bom" } });
    expect(toast()).toBe(text);
    expect(shownId()).toBe("doc-/d/a.md");
  });
});

describe("drops", () => {
  it("opens the first dropped Markdown file here, the second in a new window, and hands the PDF back", async () => {
    bridge.answers.set("startup_paths", []);
    bridge.answers.set("plugin:window|scale_factor", 1);
    await mount();
    await act(async () => void bridge.deliver("tolv://drag-drop",
      { type: "drop", paths: ["/d/a.md", "/d/r.pdf", "/d/b.md"], position: { x: 5, y: 5 } }));
    await settle();
    expect(calls("revoke_import_paths")).toEqual([{ paths: ["/d/r.pdf"] }]);
    expect(shownId()).toBe("doc-/d/a.md");
    expect(calls("open_document_window").map((a) => a.path)).toEqual(["/d/b.md"]);
  });

  it("goes on after a dropped path that cannot be opened and hands its approval back", async () => {
    bridge.answers.set("startup_paths", []);
    bridge.answers.set("plugin:window|scale_factor", 1);
    bridge.answers.set("open_document", (a: Record<string, unknown>) => {
      if (a.path === "/d/folder.md") throw "Is a directory";
      return snapshot(a.path as string);
    });
    bridge.answers.set("open_document_window", (a: Record<string, unknown>) => {
      if (a.path === "/d/gone.md") throw "not found";
      return null;
    });
    await mount();
    await act(async () => void bridge.deliver("tolv://drag-drop",
      { type: "drop", paths: ["/d/folder.md", "/d/second.md", "/d/gone.md", "/d/third.md"], position: null }));
    await settle();
    expect(shownId()).toBe("doc-/d/second.md");
    expect(calls("open_document_window").map((a) => a.path)).toEqual(["/d/gone.md", "/d/third.md"]);
    expect(calls("revoke_open_paths")).toEqual([{ paths: ["/d/folder.md", "/d/gone.md"] }]);
    expect(toast()).toBe("Could not open /d/folder.md: Is a directory");
  });

  it("hands the open approvals back when the prompt is cancelled", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    bridge.answers.set("plugin:window|scale_factor", 1);
    await mount();
    await type("edited");
    answerDialog("Cancel");
    await act(async () => void bridge.deliver("tolv://drag-drop", { type: "drop", paths: ["/d/b.md"], position: null }));
    await settle();
    expect(calls("revoke_open_paths")).toEqual([{ paths: ["/d/b.md"] }]);
    expect(shownId()).toBe("doc-/d/a.md");
  });
});

describe("document import", () => {
  // Every message box answered with its first button.
  const acceptDialogs = () =>
    bridge.answers.set("plugin:dialog|message", (a: Record<string, unknown>) =>
      Object.values((a.buttons ?? {}) as Record<string, string[]>)[0]?.[0] ?? "Ok");
  beforeEach(() => {
    bridge.answers.set("startup_paths", []);
    bridge.answers.set("plugin:window|scale_factor", 1);
    bridge.answers.set("zarn_auth_status", { is_authenticated: true });
    bridge.answers.set("grant_document_import_consent", { ...DEFAULT_SETTINGS, document_import_consent_granted: true });
  });

  it("converts the picked file from the menu after the consent prompt and opens the result", async () => {
    bridge.answers.set("pick_import_file", "/d/r.pdf");
    bridge.answers.set("import_document_as_markdown", snapshot("/d/r.md"));
    acceptDialogs();
    await mount();
    await clickMenuEntry("importPickedDocument");
    await settle();
    expect(calls("plugin:dialog|message").map((a) => a.title)).toEqual(["Convert and Import Document"]);
    expect(calls("grant_document_import_consent")).toHaveLength(1);
    expect(calls("import_document_as_markdown")[0]).toMatchObject({ request: { path: "/d/r.pdf" } });
    expect(shownId()).toBe("doc-/d/r.md");
    expect(document.querySelector(".pdf-progress-dialog")).toBeNull();
  });

  it("two dropped PDFs: the first converted, the second handed back, the failure told", async () => {
    bridge.failures.set("import_document_as_markdown", "conversion service unreachable");
    acceptDialogs();
    await mount();
    const before = shownId();
    await act(async () => void bridge.deliver("tolv://drag-drop", { type: "drop", paths: ["/d/a.pdf", "/d/b.pdf"], position: null }));
    await settle();
    expect(calls("plugin:dialog|message").map((a) => a.message)[0]).toBe("Convert a.pdf to Markdown?");
    expect(calls("import_document_as_markdown").map((a) => (a.request as { path: string }).path)).toEqual(["/d/a.pdf"]);
    expect(calls("revoke_import_paths")).toEqual([{ paths: ["/d/b.pdf"] }]);
    expect(toast()).toBe("Document conversion failed.");
    expect(shownId()).toBe(before);
  });
});

describe("the window chrome", () => {
  const press = (key: string, target: EventTarget = textarea(), mods: KeyboardEventInit = { ctrlKey: true }) =>
    act(async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods })));

  it("opens the search on Ctrl+F from inside the editor, before the editor sees the key", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    let seenByEditor = false;
    textarea().addEventListener("keydown", (e) => (seenByEditor = e.defaultPrevented));
    await press("f");
    expect(document.querySelector(".search-field")?.classList.contains("is-open")).toBe(true);
    expect(document.activeElement?.id).toBe("document-search");
    expect(seenByEditor).toBe(true);
  });

  it("toggles the source panel on Ctrl+E and names the window after the document", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    expect(calls("plugin:window|set_title").at(-1)).toEqual({ title: "/d/a.md" });
    await press("e");
    expect(document.querySelector(".source-panel")).not.toBeNull();
    await press("E", document.body, { ctrlKey: true });
    expect(document.querySelector(".source-panel")).toBeNull();
  });

  it("puts the appearance on the root and resizes the window once per width change", async () => {
    await mount();
    const html = document.documentElement;
    expect([html.dataset.theme, html.dataset.width, html.style.getPropertyValue("--body-font-size")]).toEqual(["light", "normal", "16px"]);
    expect(calls("resize_current_document_window_for_width")).toEqual([]);
    await act(async () => void bridge.deliver("settings_changed", { ...DEFAULT_SETTINGS, language: "en", theme: "dark", document_width: "wide" }));
    await act(async () => void bridge.deliver("settings_changed", { ...DEFAULT_SETTINGS, language: "en", theme: "dark", document_width: "wide", font_size: 18 }));
    await settle();
    expect(html.dataset.theme).toBe("dark");
    expect(calls("resize_current_document_window_for_width")).toEqual([{ documentWidth: "wide" }]);
    expect(calls("plugin:window|set_background_color").at(-1)).toEqual({ color: [31, 35, 38, 255] });
  });

  it("closes the menu on Escape and on a press outside, and runs an entry after closing", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    const menuButton = () => document.querySelector('[data-control="moreActions"]') as HTMLButtonElement;
    await act(async () => menuButton().click());
    await press("Escape", window, {});
    expect(document.querySelector(".app-menu")).toBeNull();
    await act(async () => menuButton().click());
    await act(async () => void document.querySelector(".app-menu")!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(document.querySelector(".app-menu")).not.toBeNull();
    await act(async () => void document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(document.querySelector(".app-menu")).toBeNull();
    await clickMenuEntry("openSettings");
    expect(document.querySelector(".app-menu")).toBeNull();
    expect(calls("open_settings_window")).toEqual([{ section: "general" }]);
  });
});

describe("the toolbar's scroll state", () => {
  const scrolled = () => document.querySelector(".toolbar")!.classList.contains("is-content-scrolled");
  async function scrollSurface(top: number) {
    const surface = document.querySelector(".editor-document-surface") as HTMLElement;
    surface.scrollTop = top;
    await act(async () => void surface.dispatchEvent(new Event("scroll")));
    await act(async () => void (await new Promise((r) => setTimeout(r, 40))));
  }

  it("starts over with a new document, so its first scroll shows again", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    bridge.answers.set("pick_markdown_file", "/d/b.md");
    await mount();
    await scrollSurface(10);
    expect(scrolled()).toBe(true);
    await clickMenuEntry("openPickedDocument");
    await settle();
    await waitUntil(() => shownId() === "doc-/d/b.md");
    expect(scrolled()).toBe(false);
    await scrollSurface(10);
    expect(scrolled()).toBe(true);
  });
});

describe("side panels", () => {
  const panels = () =>
    ["toc-sidebar", "recent-sidebar", "file-browser-sidebar", "source-panel"].filter((c) => document.querySelector("." + c));
  const press = (control: string) =>
    act(async () => (document.querySelector(`[data-control="${control}"]`) as HTMLButtonElement).click());

  it("the toolbar buttons leave at most one panel open", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    bridge.answers.set("load_recent_documents", [{ path: "/d/b.md", title: "", last_opened_at: 1 }]);
    await mount();
    const seen: string[][] = [];
    for (const control of ["toc", "recentDocuments", "fileBrowser", "fileBrowser"]) {
      await press(control);
      await settle(2);
      seen.push(panels());
    }
    expect(seen).toEqual([["toc-sidebar"], ["recent-sidebar"], ["file-browser-sidebar"], []]);
  });

  it.each([
    ["toc", "toc"],
    ["recentDocuments", "recent"],
    ["fileBrowser", "files"],
  ] as const)("typing leaves the %s panel as it was drawn", async (control, counted) => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    await mount();
    await press(control);
    await settle(2);
    const before = draws.counts[counted];
    expect(before).toBeGreaterThan(0);
    for (const text of ["e", "ed", "edi", "edit"]) await type(text);
    expect(textarea().value).toBe("edit");
    expect(draws.counts[counted]).toBe(before);
  });

  it("a recent row opens its document through the approval", async () => {
    bridge.answers.set("startup_paths", ["/d/a.md"]);
    bridge.answers.set("load_recent_documents", [{ path: "/d/b.md", title: "", last_opened_at: 1 }]);
    bridge.answers.set("approve_recent_document_open", "/d/b.md");
    bridge.answers.set("record_recent_document", [{ path: "/d/b.md", title: "", last_opened_at: 1 }]);
    await mount();
    await press("recentDocuments");
    await settle(2);
    expect(document.querySelector(".recent-document-title")?.textContent).toBe("b");
    await act(async () => (document.querySelector(".recent-document-button") as HTMLButtonElement).click());
    await settle();
    expect(calls("approve_recent_document_open")).toEqual([{ path: "/d/b.md" }]);
    expect(shownId()).toBe("doc-/d/b.md");
  });
});
