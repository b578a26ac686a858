import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RichSurfaceHandle } from "../../src/EditorScreen/RichDocumentSurface";
import { catalogue } from "../../src/index/messages/catalogue";
import { FakeBridge, flush, installBridge, setPlatform } from "../fakeBridge";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The adapter stands in as a few elements drawn from the Markdown: code blocks and links are what the shell uses.
const fake = {
  failWith: null as Error | null,
  gate: null as Promise<void> | null,
  destroyed: 0,
  setMarkdown: [] as string[],
  report: (_markdown: string) => undefined as void,
};
vi.mock("../../src/EditorScreen/richAdapterModule", () => ({
  loadRichEditorAdapter: async () => ({
    createRichEditorAdapter: async ({ root, value, onChange }: { root: HTMLElement; value: string; onChange: (m: string) => void }) => {
      if (fake.gate) await fake.gate;
      fake.report = onChange;
      if (fake.failWith) throw fake.failWith;
      root.innerHTML =
        '<div class="ProseMirror" contenteditable="true"><p><a href="other.md">other</a> <a href="#top">top</a></p>' +
        '<div class="rich-code-block"><pre>a</pre></div><div class="rich-code-block"><pre>b</pre></div></div>';
      let markdown = value;
      return {
        getMarkdown: () => markdown,
        setMarkdown: (m: string) => {
          fake.setMarkdown.push(m);
          markdown = m;
          return m;
        },
        setSearchQuery: () => undefined,
        setCodeHighlightHtml: () => undefined,
        setAiPreview: () => undefined,
        hasPendingChanges: () => false,
        materializeDeferredContent: async () => undefined,
        focus: () => undefined,
        runCommand: () => true,
        destroy: async () => void fake.destroyed++,
      };
    },
  }),
}));

const { RichDocumentSurface, LOADING_OVERLAY_DELAY_MS, OUTSIDE_VALUE_QUIET_MS } = await import("../../src/EditorScreen/RichDocumentSurface");

let bridge: FakeBridge;
let root: Root | null = null;
beforeEach(async () => {
  setPlatform("Linux x86_64");
  bridge = installBridge(new FakeBridge());
  Object.assign(fake, { failWith: null, gate: null, destroyed: 0, setMarkdown: [] });
  await catalogue.changeLanguage("en");
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
});

async function settle(rounds = 6) {
  for (let i = 0; i < rounds; i++) await act(async () => void (await new Promise((r) => setTimeout(r, 5))));
  await act(flush);
}
type Props = Partial<Parameters<typeof RichDocumentSurface>[0]>;
async function mount(props: Props = {}, settled = true) {
  const ref = createRef<RichSurfaceHandle>();
  const seen = { ready: 0, errors: [] as string[], opened: [] as [string, string][], changes: [] as string[] };
  const render = (more: Props = {}) => (
    <RichDocumentSurface
      ref={ref}
      value={"# T\n"}
      documentPath="/d/a.md"
      onChange={(m) => seen.changes.push(m)}
      onReady={() => seen.ready++}
      onLoadError={(e) => seen.errors.push(e)}
      onOpenRelativeDocument={(base, href) => seen.opened.push([base, href])}
      {...props}
      {...more}
    />
  );
  document.body.innerHTML = '<div id="r"></div>';
  root = createRoot(document.getElementById("r")!);
  await act(async () => root!.render(render()));
  if (settled) await settle();
  return { ref, seen, rerender: async (more: Props) => act(async () => root!.render(render(more))) };
}
const $ = (s: string) => document.querySelector(s);

describe("rich surface", () => {
  it("becomes ready and says so one frame later", async () => {
    const { seen } = await mount();
    expect($(".rich-editor-root")?.getAttribute("data-ready")).toBe("true");
    expect(seen.ready).toBe(1);
    expect(($(".rich-editor-root") as HTMLElement & { __tolvMaterializeDeferredContent?: unknown }).__tolvMaterializeDeferredContent).toBeTypeOf("function");
  });

  it("an unclosed fence puts the warning at the top of the last code block, and takes it away when fixed", async () => {
    const { rerender } = await mount({ readOnly: true, syntaxIssue: { reason: "malformedFence", detail: { line: 7, snippet: "```js" } } });
    const blocks = document.querySelectorAll(".rich-code-block");
    expect(blocks[0].classList.contains("has-rich-syntax-warning")).toBe(false);
    expect(blocks[1].getAttribute("data-rich-syntax-issue")).toBe("malformedFence");
    const warning = blocks[1].firstElementChild!;
    expect([warning.className, warning.getAttribute("contenteditable"), warning.getAttribute("role")]).toEqual(["rich-syntax-warning", "false", "note"]);
    expect(warning.textContent).toContain("near line 7.\n```js");
    expect($(".rich-editor-root")?.getAttribute("data-read-only")).toBe("true");
    expect($(".ProseMirror")?.getAttribute("contenteditable")).toBe("false");
    await rerender({ readOnly: false, syntaxIssue: null });
    expect(document.querySelectorAll(".rich-syntax-warning, .has-rich-syntax-warning")).toHaveLength(0);
    expect($(".ProseMirror")?.getAttribute("contenteditable")).toBe("true");
  });

  it("a failed load shows the error and reports it", async () => {
    fake.failWith = new Error("");
    const { seen } = await mount();
    expect($(".rich-editor-error")?.textContent).toBe("Editor failed to load.");
    expect(seen.errors).toEqual(["Editor failed to load."]);
    expect(seen.ready).toBe(0);
  });

  it("a slow load shows the loading overlay after a second, and drops it when ready", async () => {
    let open: () => void = () => undefined;
    fake.gate = new Promise((r) => (open = r));
    // The second is counted on a fake clock: on a busy machine the mount alone may outlast a real one.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await mount({}, false);
      await act(async () => void vi.advanceTimersByTime(LOADING_OVERLAY_DELAY_MS - 1));
      expect($(".rich-editor-loading-overlay")).toBeNull();
      await act(async () => void vi.advanceTimersByTime(1));
    } finally {
      vi.useRealTimers();
    }
    expect($(".rich-editor-loading-overlay")?.getAttribute("role")).toBe("status");
    expect($(".rich-editor-loading-overlay")?.getAttribute("aria-label")).toBe("Loading editor...");
    open();
    await settle();
    expect($(".rich-editor-loading-overlay")).toBeNull();
  });

  it.each([
    ["a letter", { key: "a" }, true],
    ["Backspace", { key: "Backspace" }, true],
    ["Enter", { key: "Enter" }, true],
    ["a shortcut", { key: "s", ctrlKey: true }, false],
    ["a modifier alone", { key: "Shift", shiftKey: true }, false],
  ])("%s typed while the editor loads: whether the loading overlay shows at once", async (_name, init, shown) => {
    let open: () => void = () => undefined;
    fake.gate = new Promise((r) => (open = r));
    await mount();
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", init)));
    expect($(".rich-editor-loading-overlay") !== null).toBe(shown);
    open();
    await settle();
    expect($(".rich-editor-loading-overlay")).toBeNull();
  });

  it("hovering a Markdown link shows its popover after a second; leaving the shell closes it", async () => {
    await mount();
    const link = $('a[href="other.md"]')!;
    // The second is counted on a fake clock: on a busy machine a real wait of 900 ms may end after the popover's.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await act(async () => void link.dispatchEvent(new MouseEvent("mousemove", { bubbles: true })));
      await act(async () => void vi.advanceTimersByTime(999));
      expect($(".editor-link-popover")).toBeNull();
      await act(async () => void vi.advanceTimersByTime(1));
    } finally {
      vi.useRealTimers();
    }
    expect($(".editor-link-popover-url")?.getAttribute("title")).toBe("other.md");
    await act(async () => void $(".rich-editor-shell")!.dispatchEvent(new MouseEvent("mouseleave")));
    expect($(".editor-link-popover")).toBeNull();
  });

  it("an adapter that arrives after the surface went is destroyed", async () => {
    let open: () => void = () => undefined;
    fake.gate = new Promise((r) => (open = r));
    await mount();
    act(() => root!.unmount());
    root = null;
    open();
    await settle();
    expect(fake.destroyed).toBe(1);
  });

  it("a new value goes into the editor unless the editor produced it", async () => {
    const { rerender } = await mount();
    await rerender({ value: "# From outside\n" });
    await rerender({ value: "# Typed\n", skipValueSync: true });
    expect(fake.setMarkdown).toEqual(["# From outside\n"]);
  });

  // The window renders again with a value it already had, while the editor has moved on: another report came in,
  // or a save's snapshot took text the editor had not reported yet. Only skipValueSync changes; nothing is set.
  it.each([
    ["an older report of the editor", true],
    ["a save's snapshot, not reported", false],
  ])("a render that brings no new value sets nothing into the editor: %s", async (_name, reported) => {
    const { rerender } = await mount({ value: "a\n" });
    vi.useFakeTimers();
    try {
      if (reported) act(() => fake.report("ab\n"));
      await rerender({ value: "ab\n", skipValueSync: true });
      act(() => fake.report("abc\n"));
      await rerender({ value: "ab\n", skipValueSync: false });
      act(() => void vi.advanceTimersByTime(OUTSIDE_VALUE_QUIET_MS * 4));
      $(".rich-editor-root")!.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
      expect(fake.setMarkdown).toEqual([]);
      // A value from outside still goes in.
      await rerender({ value: "x\n", skipValueSync: false });
      act(() => void vi.advanceTimersByTime(OUTSIDE_VALUE_QUIET_MS));
      expect(fake.setMarkdown).toEqual(["x\n"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("values from outside wait while the editor has no focus; the last one goes in once they pause", async () => {
    const { rerender } = await mount();
    vi.useFakeTimers();
    try {
      await rerender({ value: "# One\n" });
      await rerender({ value: "# Two\n" });
      act(() => void vi.advanceTimersByTime(OUTSIDE_VALUE_QUIET_MS - 1));
      expect(fake.setMarkdown).toEqual([]);
      await rerender({ value: "# Three\n" });
      act(() => void vi.advanceTimersByTime(OUTSIDE_VALUE_QUIET_MS - 1));
      expect(fake.setMarkdown).toEqual([]);
      act(() => void vi.advanceTimersByTime(1));
      expect(fake.setMarkdown).toEqual(["# Three\n"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a waiting value goes in before the editor is read or focused", async () => {
    const { ref, rerender } = await mount();
    await rerender({ value: "# Read\n" });
    ref.current!.getMarkdown();
    expect(fake.setMarkdown).toEqual(["# Read\n"]);
    await rerender({ value: "# Focused\n" });
    act(() => $(".rich-editor-root")!.dispatchEvent(new FocusEvent("focusin", { bubbles: true })));
    expect(fake.setMarkdown).toEqual(["# Read\n", "# Focused\n"]);
  });

  it("editing calls do nothing while read-only", async () => {
    const { ref } = await mount({ readOnly: true });
    expect(ref.current!.runCommand("bold")).toBe(false);
    expect(ref.current!.getMarkdown()).toBe("# T\n");
  });

  const click = (selector: string, init: MouseEventInit) =>
    act(async () => void $(selector)!.dispatchEvent(new MouseEvent(init.button === 1 ? "auxclick" : "click", { bubbles: true, cancelable: true, ...init })));

  it.each([
    ["a plain click shows the popover", { button: 0 }, "popover", []],
    ["Ctrl+click opens in this window", { button: 0, ctrlKey: true }, null, [["/d/a.md", "other.md"]]],
    ["Ctrl+Shift+click opens a new window", { button: 0, ctrlKey: true, shiftKey: true }, null, "window"],
    ["a middle click opens a new window", { button: 1 }, null, "window"],
  ])("%s", async (_name, init, popover, opened) => {
    const { seen } = await mount();
    await click('a[href="other.md"]', init);
    await settle();
    expect($(".editor-link-popover-url")?.textContent ?? null).toBe(popover ? "other.md" : null);
    if (opened === "window") {
      expect(bridge.calls.filter((c) => c.cmd === "open_relative_document_window").map((c) => c.args)).toEqual([{ basePath: "/d/a.md", href: "other.md" }]);
      expect(seen.opened).toEqual([]);
    } else {
      expect(seen.opened).toEqual(opened);
    }
  });

  it("the popover names both shortcuts for a Markdown link; an anchor link is left alone", async () => {
    await mount();
    await click('a[href="other.md"]', { button: 0 });
    expect([...document.querySelectorAll(".editor-link-popover-hint")].map((e) => e.textContent)).toEqual([
      "Ctrl-click to open",
      "Ctrl-Shift-click for new window",
    ]);
    const anchor = new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true });
    await act(async () => void $('a[href="#top"]')!.dispatchEvent(anchor));
    expect(anchor.defaultPrevented).toBe(false);
    expect($(".editor-link-popover")).toBeNull();
  });
});
