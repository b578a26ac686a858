import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { documentBaseName, formatWindowTitle, shortenPathForTitle } from "../src/index/chrome/windowTitle";
import {
  buildShortcutLabels,
  createHiddenPreviewShortcut,
  matchShortcut,
} from "../src/index/chrome/shortcuts";
import { appMenuEntries, dismissesMenu, toolbarDisabled, type ChromeState } from "../src/index/chrome/chromeRules";
import { createUpdateStatusMachine, updateNoticeVisible, updateProgressPercent } from "../src/index/chrome/updateStatus";
import { computeScrollRecord, scrollChanges, EMPTY_SCROLL_RECORD } from "../src/index/chrome/scrollState";
import { fontDisplayName, resolveFontStack, widthResizeNeeded, DEFAULT_BODY_FONT_STACK, DEFAULT_CODE_FONT_STACK } from "../src/index/chrome/appearance";

describe("window titles", () => {
  it.each([
    ["/a/b/c/d/e/f.md", "/a/b/c/d/e/f.md"],
    ["/usr/local/share/docs/x/y/z.md", "/usr/local/.../x/y/z.md"],
    ["/a/b/c/d/e/f/g/h.md", "/a/b/.../f/g/h.md"],
    ["C:\\Users\\me\\Documents\\notes\\2024\\q1\\plan.md", "C:/.../2024/q1/plan.md"],
    ["C:\\a\\b\\c\\d\\e.md", "C:\\a\\b\\c\\d\\e.md"],
    ["a/b/c/d/e/f/g.md", "a/.../e/f/g.md"],
    ["//a//b/c/d/e/f/g.md", "/a/b/.../e/f/g.md"],
  ])("shortens %s to %s", (path, shown) => expect(shortenPathForTitle(path)).toBe(shown));

  it.each([
    [null, "Tolv"],
    [{ path: "/d/a.md", title: "a.md" }, "/d/a.md"],
    [{ path: null, title: "Untitled.md" }, "Untitled.md"],
    [{ path: null, title: "" }, "Tolv"],
  ])("titles %j as %s", (doc, title) => expect(formatWindowTitle(doc, "Tolv")).toBe(title));

  it.each([
    [{ path: "/d/Plan.MD", title: "x" }, "Plan"],
    [{ path: "C:\\d\\notes.mkd", title: "x" }, "notes"],
    [{ path: null, title: "Report.markdown" }, "Report"],
    [{ path: null, title: "" }, "Untitled"],
    [{ path: null, title: ".md" }, "Untitled"],
    [null, "Untitled"],
  ])("names %j %s", (doc, name) => expect(documentBaseName(doc, "Untitled")).toBe(name));
});

describe("keyboard shortcuts", () => {
  const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}) => ({
    key: k,
    ctrlKey: mods.ctrl ?? false,
    metaKey: mods.meta ?? false,
    shiftKey: mods.shift ?? false,
    altKey: mods.alt ?? false,
  });
  it.each([
    [key("E", { ctrl: true, shift: true }), "hiddenPreview"],
    [key("O", { ctrl: true, shift: true }), "toc"],
    [key("R", { ctrl: true, shift: true }), "recentDocuments"],
    [key("F", { ctrl: true, shift: true }), "fileBrowser"],
    [key("S", { ctrl: true, shift: true }), "saveAs"],
    [key("N", { ctrl: true, shift: true }), "newWindow"],
    [key("P", { ctrl: true, shift: true }), "print"],
    [key("n", { ctrl: true }), "newWindow"],
    [key("w", { meta: true }), "closeWindow"],
    [key("q", { ctrl: true }), "quit"],
    [key("o", { ctrl: true }), "open"],
    [key("s", { ctrl: true, alt: true }), "save"],
    [key("e", { ctrl: true }), "codeView"],
    [key("f", { ctrl: true }), "search"],
    [key("p", { ctrl: true }), "print"],
    [key(",", { ctrl: true }), "settings"],
    [key("s"), null],
    [key("s", { shift: true }), null],
    [key("x", { ctrl: true }), null],
  ])("%j -> %s", (event, action) => expect(matchShortcut(event)).toBe(action));

  it("labels the shortcuts for the platform", () => {
    const linux = buildShortcutLabels(false);
    expect([linux.toc, linux.saveAs, linux.search, linux.settings]).toEqual(["Ctrl+Shift+O", "Ctrl+Shift+S", "Ctrl+F", "Ctrl+,"]);
    const mac = buildShortcutLabels(true);
    expect([mac.toc, mac.open]).toEqual(["⌘⇧O", "⌘O"]);
  });

  afterEach(() => vi.useRealTimers());
  it.each([
    [[0], 0],
    [[0, 500], 1],
    [[0, 999], 1],
    [[0, 1500], 0],
    [[0, 1500, 2000], 1],
    [[0, 100, 200], 1],
    [[0, 100, 200, 300], 2],
  ])("presses stamped at %j ms ask for the hidden preview %i times", (times, expected) => {
    const toggle = vi.fn();
    const shortcut = createHiddenPreviewShortcut(toggle);
    for (const t of times) shortcut.press(t);
    expect(toggle).toHaveBeenCalledTimes(expected);
    shortcut.dispose();
  });

  it("counts presses by when they were made, however late a busy page handles them", () => {
    vi.useFakeTimers();
    const toggle = vi.fn();
    const shortcut = createHiddenPreviewShortcut(toggle);
    shortcut.press(10_000);
    vi.advanceTimersByTime(2_500);
    shortcut.press(10_200);
    expect(toggle).toHaveBeenCalledTimes(1);
  });
});

describe("what can be used", () => {
  const base: ChromeState = {
    hasDocument: true,
    settingsLoaded: true,
    pdfExporting: false,
    nativePdfExportSupported: true,
    fileBrowserOpen: false,
    recentPanelOpen: true,
    tocOpen: false,
    sourcePanelOpen: true,
  };
  const disabledOf = (s: Partial<ChromeState>) =>
    appMenuEntries({ ...base, ...s })
      .filter((e) => e.disabled)
      .map((e) => e.action);
  it.each([
    [{}, []],
    [{ hasDocument: false }, ["saveDocument", "saveAsDocument", "toggleTocPanel", "toggleSourcePanel", "exportPdf", "printDocument", "exportEmbeddedMarkdown"]],
    [{ settingsLoaded: false }, ["toggleSourcePanel"]],
    [{ pdfExporting: true }, ["exportPdf", "printDocument"]],
    [{ nativePdfExportSupported: false }, ["exportPdf"]],
  ])("menu with %j disables %j", (s, disabled) => expect(disabledOf(s)).toEqual(disabled));

  it("holds thirteen entries in order with their pressed states", () => {
    const entries = appMenuEntries(base);
    expect(entries.map((e) => e.label)).toEqual([
      "newWindow", "openDocument", "fileBrowser", "recentDocuments", "importDocument", "save", "saveAs", "toc",
      "codeView", "printSavePdf", "print", "exportMarkdownEmbedded", "settings",
    ]);
    expect(entries.filter((e) => e.pressed).map((e) => e.action)).toEqual(["toggleRecentPanel", "toggleSourcePanel"]);
  });

  it.each([
    [true, { search: false, toc: false, recentDocuments: false, openDocument: false, fileBrowser: false, moreActions: false }],
    [false, { search: true, toc: true, recentDocuments: false, openDocument: false, fileBrowser: false, moreActions: false }],
  ])("toolbar with a document %s", (hasDocument, disabled) => expect(toolbarDisabled({ hasDocument })).toEqual(disabled));

  it.each([
    [{ type: "pointerdown", inside: false } as const, true],
    [{ type: "pointerdown", inside: true } as const, false],
    [{ type: "keydown", key: "Escape" } as const, true],
    [{ type: "keydown", key: "Enter" } as const, false],
  ])("menu dismissal %j -> %s", (event, closes) => expect(dismissesMenu(event)).toBe(closes));
});

describe("update status", () => {
  const available = { state: "available", current_version: "0.5.2", available_version: "0.6.0", notes: null };
  const host = (status: () => Promise<unknown>, install: () => Promise<unknown> = async () => available) => ({
    updateStatus: vi.fn(status),
    installUpdateAndRestart: vi.fn(install),
  });

  it("checks and installs once while one is under way", async () => {
    const h = host(async () => available);
    const m = createUpdateStatusMachine(h, () => undefined);
    await Promise.all([m.check(), m.check()]);
    expect(h.updateStatus).toHaveBeenCalledTimes(1);
    await Promise.all([m.install(), m.install()]);
    expect(h.installUpdateAndRestart).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, true],
    [false, false],
  ])("a failed check reported %s sets checkFailed %s", async (report, failed) => {
    const m = createUpdateStatusMachine(host(async () => Promise.reject("offline")), () => undefined);
    await m.check(report);
    expect(m.state.checkFailed).toBe(failed);
    expect(m.state.status).toEqual({ state: "error", current_version: "0.5.2", available_version: null, notes: null });
  });

  it.each([
    ["an error answer", async () => ({ state: "error", current_version: "0.5.2" })],
    ["a failed call", async () => Promise.reject("download failed")],
  ])("%s restores the available status and says the install failed", async (_, install) => {
    const m = createUpdateStatusMachine(host(async () => available, install), () => undefined);
    await m.check();
    const seen: unknown[] = [];
    const progress = m.install();
    seen.push(m.state.progress);
    await progress;
    expect(seen[0]).toEqual({ phase: "downloading", downloaded: 0, total: null });
    expect(m.state.status).toEqual(available);
    expect(m.state.installFailed).toBe(true);
    expect(m.state.installing).toBe(false);
  });

  it.each([
    [true, true],
    [false, false],
  ])("an error answer reported %s sets checkFailed %s", async (report, failed) => {
    const m = createUpdateStatusMachine(host(async () => ({ state: "error", current_version: "0.5.2" })), () => undefined);
    await m.check(report);
    expect(m.state.checkFailed).toBe(failed);
    expect(m.state.status?.state).toBe("error");
  });

  it("a check clears an earlier failed install and check", async () => {
    let answer: () => Promise<unknown> = async () => Promise.reject("offline");
    const m = createUpdateStatusMachine(host(() => answer(), async () => Promise.reject("download failed")), () => undefined);
    await m.check();
    await m.install();
    expect([m.state.checkFailed, m.state.installFailed]).toEqual([false, true]);
    await m.check();
    expect([m.state.checkFailed, m.state.installFailed]).toEqual([true, false]);
    answer = async () => available;
    await m.check();
    expect([m.state.checkFailed, m.state.installFailed]).toEqual([false, false]);
  });

  it("an install error answer without an offer is the new status, not a failed install", async () => {
    const error = { state: "error", current_version: "0.5.2", available_version: null, notes: null };
    const m = createUpdateStatusMachine(host(async () => ({ ...available, state: "none" }), async () => error), () => undefined);
    await m.check();
    await m.install();
    expect(m.state.status).toEqual(error);
    expect(m.state.installFailed).toBe(false);
  });

  it.each([
    ["an answer", async () => ({ state: "installed", current_version: "0.6.0" })],
    ["an error answer", async () => ({ state: "error", current_version: "0.5.2" })],
    ["a failed call", async () => Promise.reject("download failed")],
  ])("the progress is cleared at the end of an install after %s", async (_, install) => {
    const m = createUpdateStatusMachine(host(async () => available, install), () => undefined);
    await m.check();
    const running = m.install();
    m.progress({ phase: "installing", downloaded: 10, total: 10 });
    await running;
    expect(m.state.progress).toBeNull();
  });

  it("ignores progress after it was disposed", () => {
    const onChange = vi.fn();
    const m = createUpdateStatusMachine(host(async () => available), onChange);
    m.dispose();
    m.progress({ phase: "installing", downloaded: 1, total: 2 });
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    [null, null],
    [{ phase: "downloading", downloaded: 5, total: null }, null],
    [{ phase: "downloading", downloaded: 5, total: 0 }, null],
    [{ phase: "downloading", downloaded: 150, total: 100 }, 100],
    [{ phase: "downloading", downloaded: 1, total: 3 }, 33],
  ])("progress %j is %s percent", (p, pct) => expect(updateProgressPercent(p)).toBe(pct));

  it.each([
    [{ status: available, installing: false }, true],
    [{ status: { ...available, available_version: null, state: "none" }, installing: false }, false],
    [{ status: { ...available, available_version: null, state: "installed" }, installing: false }, true],
    [{ status: null, installing: true }, true],
  ])("the notice for %j shows %s", (s, shown) =>
    expect(updateNoticeVisible({ progress: null, checking: false, checkFailed: false, installFailed: false, ...s })).toBe(shown));
});

describe("scroll state", () => {
  const input = (scrollTop: number, tops: number[]) => ({
    scrollTop,
    surfaceTop: 50,
    toolbarHeight: 0,
    headingBoxes: tops.map((top) => ({ top, bottom: top + 30 })),
    headingTexts: tops.map((_, i) => " Heading " + i + " "),
    headingLines: tops.map((_, i) => i * 10),
  });
  it.each([
    [input(0, [60, 300]), { scrolled: false, title: null, line: 0 }],
    [input(1, [60, 300]), { scrolled: true, title: null, line: 0 }],
    [input(200, [-140, 100]), { scrolled: true, title: "Heading 0", line: 10 }],
    [input(0, [200, 300]), { scrolled: false, title: null, line: 0 }],
    [input(300, [-240, 117, 200]), { scrolled: true, title: "Heading 0", line: 10 }],
    [input(300, [-240, 118]), { scrolled: true, title: "Heading 0", line: 10 }],
    [input(300, [-240, 120]), { scrolled: true, title: "Heading 0", line: 0 }],
    [input(300, []), { scrolled: true, title: null, line: null }],
  ])("%j -> %j", (i, record) => expect(computeScrollRecord(i)).toEqual(record));

  it("passes on only what changed", () => {
    expect(scrollChanges(EMPTY_SCROLL_RECORD, { scrolled: true, title: null, line: 3 })).toEqual({ scrolled: true, line: 3 });
    expect(scrollChanges({ scrolled: true, title: "A", line: 3 }, { scrolled: true, title: "A", line: 3 })).toEqual({});
  });
});

describe("appearance", () => {
  it.each([
    ["builtin:pretendard", "body", DEFAULT_BODY_FONT_STACK, "Pretendard"],
    ["font:   ", "body", DEFAULT_BODY_FONT_STACK, "Pretendard"],
    ["font:Noto Serif", "body", '"Noto Serif", ' + DEFAULT_BODY_FONT_STACK, "Noto Serif"],
    ['font:A "B" \\C', "body", '"A \\"B\\" \\\\C", ' + DEFAULT_BODY_FONT_STACK, 'A "B" \\C'],
    ["builtin:pretendard", "code", DEFAULT_CODE_FONT_STACK, "IBM Plex Mono"],
    ["font: Fira Code ", "code", '"Fira Code", ' + DEFAULT_CODE_FONT_STACK, "Fira Code"],
  ] as const)("%s as %s", (value, kind, stack, name) => {
    expect(resolveFontStack(value, kind)).toBe(stack);
    expect(fontDisplayName(value, kind)).toBe(name);
  });

  it.each([
    [null, "wide", false],
    ["normal", "normal", false],
    ["normal", "wide", true],
  ])("remembered %s, now %s: resize %s", (was, now, resize) => expect(widthResizeNeeded(was, now)).toBe(resize));

  // Every light token needs its dark value both where dark is chosen and where "system" meets a dark desktop.
  it("gives every theme token a dark value in both dark blocks", () => {
    const css = readFileSync(join(process.cwd(), "src/index/chrome/theme.css"), "utf8");
    const names = (block: string) => new Set([...block.matchAll(/(--[a-z-]+):/g)].map((m) => m[1]));
    const rootBlock = /:root \{([^}]*)\}/.exec(css)![1];
    const darkBlock = /:root\[data-theme="dark"\] \{([^}]*)\}/.exec(css)![1];
    const systemBlock = /@media \(prefers-color-scheme: dark\) \{\s*:root\[data-theme="system"\] \{([^}]*)\}/.exec(css)![1];
    const fixed = new Set([
      "--tolv-body-font-family", "--tolv-code-font-family", "--scrollbar-size", "--scrollbar-padding",
      "--scrollbar-edge-gap", "--body-font-size", "--document-content-width", "--document-side-padding",
      "--document-frame-width", "--document-bottom-padding", "--rich-editor-bottom-padding", "--editor-min-width",
      "--toc-panel-width", "--source-panel-width", "--document-line-height",
    ]);
    const themed = [...names(rootBlock)].filter((n) => !fixed.has(n));
    expect(themed).toHaveLength(31);
    expect([...names(darkBlock)].sort()).toEqual([...themed].sort());
    expect([...names(systemBlock)].sort()).toEqual([...themed].sort());
    expect(darkBlock).toContain("--surface: #1f2326;");
    expect(rootBlock).toContain("--surface: #ffffff;");
  });
});
