import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MarkdownSourceTextarea } from "../../src/source_editor/MarkdownSourceTextarea";
import { SourcePanel } from "../../src/source_editor/SourcePanel";
import type { PanelDocument, SourcePanelDraft } from "../../src/source_editor/panel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const textarea = () => host.querySelector("textarea")!;
const copyText = () =>
  [...host.querySelectorAll(".markdown-source-line")]
    .map((l) => [...l.childNodes].slice(1).map((n) => n.textContent).join(""))
    .join("");

function type(text: string) {
  const t = textarea();
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(t, text);
    t.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function press(key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) {
  const e = new KeyboardEvent("keydown", {
    key,
    ctrlKey: mods.ctrl ?? false,
    shiftKey: mods.shift ?? false,
    altKey: mods.alt ?? false,
    bubbles: true,
    cancelable: true,
  });
  act(() => {
    textarea().dispatchEvent(e);
  });
  return e;
}

function Controlled(props: { initial: string; readOnly?: boolean; onKey?: (k: string) => void; seen?: string[] }) {
  const [value, setValue] = useState(props.initial);
  return (
    <MarkdownSourceTextarea
      value={value}
      readOnly={props.readOnly}
      className="source-fallback-editor"
      onValueChange={(t) => {
        props.seen?.push(t);
        setValue(t);
      }}
      onKeyDown={(e) => props.onKey?.(e.key)}
    />
  );
}

describe("MarkdownSourceTextarea", () => {
  it("undo and redo with the keys, the caret at the end after an undo", () => {
    const seen: string[] = [];
    act(() => root.render(<Controlled initial="a" seen={seen} />));
    type("ab");
    type("abc");
    expect(press("z", { ctrl: true }).defaultPrevented).toBe(true);
    expect(textarea().value).toBe("ab");
    act(() => vi.advanceTimersToNextFrame());
    expect([textarea().selectionStart, textarea().selectionEnd]).toEqual([2, 2]);
    press("z", { ctrl: true });
    press("Z", { ctrl: true, shift: true });
    expect(textarea().value).toBe("ab");
    press("y", { ctrl: true });
    expect(textarea().value).toBe("abc");
    expect(seen).toEqual(["ab", "abc", "ab", "a", "ab", "abc"]);
    expect(copyText()).toBe("abc");
  });

  it("read-only: undo changes nothing but is still kept from the browser", () => {
    act(() => root.render(<Controlled initial="a" readOnly />));
    type("ab");
    expect(press("z", { ctrl: true }).defaultPrevented).toBe(true);
    expect(textarea().value).toBe("ab");
  });

  it("keys it does not handle go to onKeyDown", () => {
    const keys: string[] = [];
    act(() => root.render(<Controlled initial="a" onKey={(k) => keys.push(k)} />));
    press("z", { ctrl: true, alt: true });
    press("Tab");
    press("z", { ctrl: true });
    expect(keys).toEqual(["z", "Tab"]);
  });

  it("a text arriving from the host can be undone and redone", () => {
    let set: (t: string) => void = () => {};
    function Host() {
      const [value, setValue] = useState("one");
      set = setValue;
      return <MarkdownSourceTextarea value={value} onValueChange={setValue} />;
    }
    act(() => root.render(<Host />));
    type("one!");
    act(() => set("from elsewhere"));
    press("z", { ctrl: true });
    expect(textarea().value).toBe("one!");
    press("y", { ctrl: true });
    expect(textarea().value).toBe("from elsewhere");
  });

  it.each([
    ["text added before the caret moves it along", "abcdef", [3, 3], "XYabcdef", [5, 5]],
    ["text added after the caret leaves it", "abcdef", [3, 3], "abcdefXY", [3, 3]],
    ["text removed before the caret moves it back", "abcdef", [4, 4], "cdef", [2, 2]],
    ["a selection keeps both ends", "abcdef", [1, 4], "Zabcdef", [2, 5]],
    ["a change around the caret puts it after the new text", "abcdef", [3, 3], "abXYZef", [5, 5]],
  ])("a text arriving from outside: %s", (_n, initial, [start, end], next, expected) => {
    let setOutside: (v: string) => void = () => undefined;
    function Host() {
      const [v, setV] = useState(initial);
      setOutside = setV;
      return <MarkdownSourceTextarea value={v} onValueChange={setV} />;
    }
    act(() => root.render(<Host />));
    textarea().focus();
    textarea().setSelectionRange(start, end);
    act(() => setOutside(next));
    expect(textarea().value).toBe(next);
    expect([textarea().selectionStart, textarea().selectionEnd]).toEqual(expected);
  });

  it("with revisions, a value is taken only when its revision is raised: its own text echoed late never is", () => {
    let setOutside: (v: string, revision: number) => void = () => undefined;
    function Host() {
      const [v, setV] = useState({ text: "a", revision: 0 });
      setOutside = (text, revision) => setV({ text, revision });
      return <MarkdownSourceTextarea value={v.text} valueRevision={v.revision} onValueChange={() => undefined} />;
    }
    act(() => root.render(<Host />));
    type("ab");
    type("abc");
    textarea().setSelectionRange(3, 3);
    act(() => setOutside("ab", 0));
    expect([textarea().value, textarea().selectionStart]).toEqual(["abc", 3]);
    act(() => setOutside("abc!", 1));
    expect(textarea().value).toBe("abc!");
    // A text equal to an earlier one of its own, but newer: taken (contents say nothing of age).
    type("abc!?");
    act(() => setOutside("ab", 2));
    expect(textarea().value).toBe("ab");
  });

  it("holds a CRLF text in line feeds, as its text area does, and hands edits out in that form", () => {
    const seen: string[] = [];
    act(() => root.render(<MarkdownSourceTextarea value={"# A\r\nb\r\n"} onValueChange={(t) => seen.push(t)} />));
    expect(textarea().value).toBe("# A\nb\n");
    textarea().setSelectionRange(5, 5);
    type("# A\nb!\n");
    expect(seen).toEqual(["# A\nb!\n"]);
  });

  it("a new history key forgets the history", () => {
    function Host({ k, v }: { k: string; v: string }) {
      return <MarkdownSourceTextarea value={v} historyKey={k} onValueChange={() => {}} />;
    }
    act(() => root.render(<Host k="1" v="a" />));
    act(() => root.render(<Host k="2" v="b" />));
    press("z", { ctrl: true });
    expect(textarea().value).toBe("b");
  });

  it("draws the wrapper's attributes, the issue line and the marks", () => {
    act(() =>
      root.render(<MarkdownSourceTextarea value={"# A\nfind me\nx"} issueLine={2} searchQuery=" ME " readOnly />),
    );
    const wrapper = host.querySelector(".markdown-source-editor")!;
    expect(wrapper.getAttribute("data-line-numbers")).toBe("true");
    expect(wrapper.getAttribute("data-readonly")).toBe("true");
    expect(host.querySelector("[data-issue-line=true]")?.textContent).toBe("2find me\n");
    expect([...host.querySelectorAll("mark.source-search-mark")].map((m) => m.textContent)).toEqual(["me"]);
    expect(textarea().getAttribute("data-highlighted")).toBe("true");
  });
});

const doc: PanelDocument = {
  id: "d1",
  path: "/d/a.md",
  title: "a",
  source: "hello",
  source_hash: "h1",
  modified_at: 1,
  line_ending: "LF",
  encoding: "Utf8",
  dirty: false,
  html: "",
  headings: [],
  blocks: [],
  editor_validation_error: null,
};

describe("SourcePanel", () => {
  function mount(d: PanelDocument, log: { commits: PanelDocument[]; drafts: (SourcePanelDraft | null)[]; widths: [number, boolean][] }) {
    act(() =>
      root.render(
        <SourcePanel
          document={d}
          width={450}
          onWidthChange={(w, f) => log.widths.push([w, f])}
          onDocumentChange={(x) => {
            // As the window does: a text that changes gets the next revision.
            log.commits.push(x);
            return x.source === d.source ? (d.revision ?? 0) : (d.revision ?? 0) + 100 + log.commits.length;
          }}
          onDraftChange={(x) => log.drafts.push(x)}
        />,
      ),
    );
  }

  it("commits once 60 ms after the last edit; edits within 60 ms postpone it", () => {
    const log = { commits: [] as PanelDocument[], drafts: [] as (SourcePanelDraft | null)[], widths: [] as [number, boolean][] };
    mount(doc, log);
    type("hello!");
    act(() => vi.advanceTimersByTime(59));
    type("hello!!");
    act(() => vi.advanceTimersByTime(59));
    expect(log.commits).toEqual([]);
    expect(log.drafts.at(-1)).toEqual({ documentId: "d1", source: "hello!!", editorValidationError: null, revision: 0 });
    act(() => vi.advanceTimersByTime(1));
    expect(log.commits.map((c) => [c.source, c.dirty, c.revision])).toEqual([["hello!!", true, 0]]);
    // Committed: nothing of the panel's is pending any more.
    expect(log.drafts.at(-1)).toBeNull();
  });

  it("a save (new hash) clears the history and keeps the panel's text", () => {
    const log = { commits: [] as PanelDocument[], drafts: [] as (SourcePanelDraft | null)[], widths: [] as [number, boolean][] };
    mount(doc, log);
    type("hello!");
    act(() => vi.advanceTimersByTime(60));
    mount({ ...doc, source: "hello!", source_hash: "h2", revision: 101 }, log);
    expect(log.drafts.at(-1)).toBeNull();
    press("z", { ctrl: true });
    expect(textarea().value).toBe("hello!");
  });

  it("a newer text shows only while no commit is pending; an older one, or the panel's own, never", () => {
    const log = { commits: [] as PanelDocument[], drafts: [] as (SourcePanelDraft | null)[], widths: [] as [number, boolean][] };
    mount({ ...doc, revision: 5 }, log);
    type("mine");
    mount({ ...doc, source: "rich", dirty: true, revision: 6 }, log);
    expect(textarea().value).toBe("mine");
    act(() => vi.advanceTimersByTime(60));
    expect(textarea().value).toBe("mine");
    mount({ ...doc, source: "rich again", dirty: true, revision: 200 }, log);
    expect(textarea().value).toBe("rich again");
    mount({ ...doc, source: "older", dirty: true, revision: 150 }, log);
    expect(textarea().value).toBe("rich again");
  });

  it("a rich edit taken while the user types keeps the caret where it was", () => {
    const log = { commits: [] as PanelDocument[], drafts: [] as (SourcePanelDraft | null)[], widths: [] as [number, boolean][] };
    mount({ ...doc, source: "one\ntwo\n" }, log);
    textarea().focus();
    textarea().setSelectionRange(2, 2);
    mount({ ...doc, source: "one\ntwo\nthree\n", dirty: true, revision: 1 }, log);
    expect(textarea().value).toBe("one\ntwo\nthree\n");
    expect([textarea().selectionStart, textarea().selectionEnd]).toEqual([2, 2]);
  });

  it("a commit is carried onto the window's newest record, and dropped once the document was replaced", () => {
    const commits: PanelDocument[] = [];
    let newest: PanelDocument | null = { ...doc, html: "<p>newer</p>", modified_at: 99 };
    act(() =>
      root.render(
        <SourcePanel
          document={doc}
          latestDocument={() => newest}
          width={450}
          onWidthChange={() => undefined}
          onDocumentChange={(x) => void commits.push(x)}
          onDraftChange={() => undefined}
        />,
      ),
    );
    type("typed");
    act(() => vi.advanceTimersByTime(60));
    expect(commits).toHaveLength(1);
    expect(commits[0]).toMatchObject({ source: "typed", html: "<p>newer</p>", modified_at: 99, dirty: true });
    newest = null;
    type("typed more");
    act(() => vi.advanceTimersByTime(60));
    expect(commits).toHaveLength(1);
  });

  it("drags and arrow keys report widths", () => {
    const log = { commits: [] as PanelDocument[], drafts: [] as (SourcePanelDraft | null)[], widths: [] as [number, boolean][] };
    mount(doc, log);
    const handle = host.querySelector("button.source-panel-resize-handle")!;
    act(() => {
      handle.dispatchEvent(new PointerEvent("pointerdown", { button: 0, clientX: 100, bubbles: true, cancelable: true }));
    });
    expect(document.documentElement.getAttribute("data-resizing-source-panel")).toBe("true");
    act(() => {
      window.dispatchEvent(new PointerEvent("pointermove", { clientX: 350, cancelable: true }));
      window.dispatchEvent(new PointerEvent("pointerup", { clientX: 600 }));
    });
    expect(log.widths).toEqual([
      [700, false],
      [950, true],
    ]);
    expect(document.documentElement.hasAttribute("data-resizing-source-panel")).toBe(false);
    act(() => {
      handle.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true, cancelable: true }));
    });
    expect(log.widths.at(-1)).toEqual([426, true]);
    expect(host.querySelector("aside")!.getAttribute("aria-label")).toBe("Markdown source");
  });
});

describe("scrolling to a line", () => {
  it("scrolls the editor, copy and text area together, to the target on the next frame; scrollToLine wins", () => {
    act(() => root.render(<MarkdownSourceTextarea value={"a\n".repeat(50)} issueLine={4} scrollToLine={11} />));
    act(() => vi.advanceTimersToNextFrame());
    expect((host.querySelector(".markdown-source-scroller") as HTMLElement).scrollTop).toBe(10 * 22);
  });

  it("goes to the issue line when it or the text from outside changes, not on the user's own keys", () => {
    const scroller = () => host.querySelector(".markdown-source-scroller") as HTMLElement;
    let shown = "a\n".repeat(50);
    const render = (value: string) =>
      act(() => root.render(<MarkdownSourceTextarea value={value} issueLine={11} onValueChange={(v) => (shown = v)} />));
    render(shown);
    act(() => vi.advanceTimersToNextFrame());
    expect(scroller().scrollTop).toBe(10 * 22);
    scroller().scrollTop = 500;
    act(() => {
      textarea().value = "b" + textarea().value;
      textarea().dispatchEvent(new Event("input", { bubbles: true }));
    });
    render(shown);
    act(() => vi.advanceTimersToNextFrame());
    expect(shown.startsWith("ba\n")).toBe(true);
    expect(scroller().scrollTop).toBe(500);
    render("c" + shown);
    act(() => vi.advanceTimersToNextFrame());
    expect(scroller().scrollTop).toBe(10 * 22);
  });

  it("without a width to measure, a line's top is lines × line height", async () => {
    const { sourceLineTop } = await import("../../src/source_editor/scrollToLine");
    act(() => root.render(<MarkdownSourceTextarea value={"a\nb\nc\nd"} style={{ lineHeight: "20px" }} />));
    expect(sourceLineTop(textarea(), 4)).toBe(60);
  });
});
