import { act, forwardRef, useEffect, useImperativeHandle } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RichDocumentSurfaceProps } from "../../src/EditorScreen/RichDocumentSurface";
import { useEditorSurface, type EditorSurfaceState } from "../../src/EditorScreen/editorSurfaceContext";
import type { DocumentRecord } from "../../src/index/document/documentRules";
import { catalogue } from "../../src/index/messages/catalogue";
import { FakeBridge, flush, installBridge } from "../fakeBridge";
import { takeRecord } from "../revisions";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The rich surface stands in as a plain element that is ready at once; the test drives its reports.
const rich: {
  props: RichDocumentSurfaceProps | null;
  markdown: string | null;
  mounts: number;
  surface: EditorSurfaceState | null;
} = {
  props: null,
  surface: null,
  markdown: null,
  mounts: 0,
};
// The live editor builds at once here; the wait for keys and pointer to rest has its own test.
vi.mock("../../src/EditorScreen/inputRest", () => ({
  whenInputRests: (run: () => void) => {
    run();
    return () => undefined;
  },
}));
vi.mock("../../src/EditorScreen/RichDocumentSurface", () => ({
  RichDocumentSurface: forwardRef(function FakeRich(props: RichDocumentSurfaceProps, ref) {
    rich.props = props;
    rich.surface = useEditorSurface();
    useImperativeHandle(ref, () => ({
      getMarkdown: () => rich.markdown ?? props.value,
      hasPendingChanges: () => rich.markdown !== null,
      flushPendingChanges: () => {
        const pending = rich.markdown;
        rich.markdown = null;
        if (pending !== null) rich.props!.onChange(pending, rich.props!.revision ?? 0);
      },
      setCursorFromPoint: () => ({ from: 3, to: 3, empty: true }),
    }));
    useEffect(() => {
      rich.mounts++;
      props.onReady?.();
    }, []);
    return <div className="rich-editor-shell" data-value={props.value} data-read-only={String(!!props.readOnly)} />;
  }),
}));

const { EditorScreen } = await import("../../src/EditorScreen/EditorScreen");

const record = (source: string, fields: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id: "d1", path: "/n/a.md", title: "a.md", source, source_hash: "h", modified_at: 1, line_ending: "CRLF",
  encoding: "Utf8Bom", dirty: false, html: "<p>rendered</p>", headings: [], blocks: [], ...fields,
});

let bridge: FakeBridge;
let root: Root | null = null;
let changes: DocumentRecord[];
let snapshotGetter: (() => unknown) | null;
let current: DocumentRecord;
let toggles: number;

beforeEach(async () => {
  bridge = installBridge(new FakeBridge());
  bridge.answers.set("render_markdown", (a: Record<string, unknown>) => record(a.source as string, { html: "<p>new</p>" }));
  changes = [];
  snapshotGetter = null;
  toggles = 0;
  rich.props = null;
  rich.markdown = null;
  rich.mounts = 0;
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
async function show(doc: DocumentRecord, sourceLocked = false) {
  current = doc;
  const element = (
    <EditorScreen
      document={doc}
      latestDocument={() => current}
      query=""
      settings={null}
      sourceLocked={sourceLocked}
      previewToggleRequest={toggles}
      onDocumentChange={(next) => {
        const taken = takeRecord(current, next);
        changes.push(taken.record);
        void show(taken.record, sourceLocked);
        return taken.revision;
      }}
      onSave={() => undefined}
      onOpenSettings={() => undefined}
      onOpenRelativeDocument={() => undefined}
      onSourceSnapshotChange={(g) => (snapshotGetter = g)}
    />
  );
  if (!root) {
    document.body.innerHTML = '<div id="r"></div>';
    root = createRoot(document.getElementById("r")!);
  }
  await act(async () => root!.render(element));
}
const $ = (s: string) => document.querySelector(s);
const renders = () => bridge.calls.filter((c) => c.cmd === "render_markdown");

describe("editing surface", () => {
  it("shows the preview, then the live editor once it is ready", async () => {
    await show(record("# Title\n"));
    expect($(".rich-editor-preview-surface article")?.textContent).toBe("rendered");
    await settle();
    expect($(".rich-editor-live-surface.is-ready")).not.toBeNull();
    expect($(".rich-editor-preview-surface")).toBeNull();
    expect($(".editor-document-surface")?.getAttribute("aria-label")).toBe("Markdown editor");
  });

  it("raw HTML opens the fallback with its note and line; editing there dirties the record", async () => {
    await show(record("# T\n\n<div>x</div>\n"));
    await settle();
    expect($(".rich-editor-stack")).toBeNull();
    const note = $(".source-fallback-note")!;
    expect(note.textContent).toContain("syntax the rich editor cannot show safely");
    expect($(".source-fallback-error-detail")?.textContent).toBe("Check around line 3.\n<div>x</div>");
    const area = $("textarea.source-fallback-editor") as HTMLTextAreaElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, "# T\n");
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(changes.at(-1)).toMatchObject({ source: "# T\n", dirty: true, editor_validation_error: null, line_ending: "CRLF" });
    await settle();
    expect($(".rich-editor-stack")).not.toBeNull();
  });

  it("rich output with a div is kept, flagged and stays in the rich editor; fixing it clears the flag", async () => {
    await show(record("---\nt: 1\n---\n# T\n"));
    await settle();
    await act(async () => rich.props!.onChange("# T\n\n<div>x</div>\n", rich.props!.revision ?? 0));
    expect(changes.at(-1)).toMatchObject({ source: "---\nt: 1\n---\n# T\n\n<div>x</div>\n", dirty: true, editor_validation_error: "editorInvalidMarkdown" });
    await settle();
    expect($(".rich-editor-live-surface")).not.toBeNull();
    expect($(".source-fallback-shell")).toBeNull();
    await act(async () => rich.props!.onChange("# T\n", rich.props!.revision ?? 0));
    expect(changes.at(-1)).toMatchObject({ source: "---\nt: 1\n---\n# T\n", editor_validation_error: null });
  });

  it("an unclosed fence keeps the rich editor, read-only, and ignores its reports", async () => {
    await show(record("```js\nlet a;\n"));
    await settle();
    expect($(".rich-editor-shell")?.getAttribute("data-read-only")).toBe("true");
    expect(rich.props!.syntaxIssue).toEqual({ reason: "malformedFence", detail: { line: 1, snippet: "```js" } });
    await act(async () => rich.props!.onChange("typed", rich.props!.revision ?? 0));
    expect(changes).toHaveLength(0);
  });

  it("edits render once after the debounce; entering preview then needs no host call", async () => {
    await show(record("# T\n"));
    await settle();
    await act(async () => rich.props!.onChange("# T2\n", rich.props!.revision ?? 0));
    await act(async () => void (await new Promise((r) => setTimeout(r, 200))));
    await settle();
    expect(renders()).toHaveLength(1);
    expect(current.html).toBe("<p>new</p>");
    toggles = 1;
    await show(current);
    await settle();
    expect(renders()).toHaveLength(1);
    expect($(".rich-editor-live-surface")).toBeNull();
    expect($(".rich-editor-preview-surface article")?.textContent).toBe("new");
    toggles = 2;
    await show(current);
    await settle();
    expect($(".rich-editor-live-surface.is-ready")).not.toBeNull();
  });

  it("entering preview with pending editor changes renders the snapshot first", async () => {
    await show(record("# T\n"));
    await settle();
    rich.markdown = "# Pending\n";
    toggles = 1;
    await show(current);
    await settle();
    expect(renders().map((c) => c.args.source)).toEqual(["# Pending\n"]);
    expect(changes.at(-1)).toMatchObject({ source: "# Pending\n", html: "<p>new</p>", dirty: true });
    expect($(".rich-editor-live-surface")).toBeNull();
  });

  it("the source panel's lock is drawn once it lasts and goes at once; an edit made before it was drawn is taken", async () => {
    await show(record("# T\n"));
    await settle();
    await show(current, true);
    // A key's lock, handed back before it lasts, never restyles the document.
    expect(rich.props!.readOnly).toBe(false);
    await act(async () => rich.props!.onChange("# T typed\n", rich.props!.revision ?? 0));
    expect(changes.at(-1)).toMatchObject({ source: "# T typed\n", dirty: true });
    for (let i = 0; i < 400 && !rich.props!.readOnly; i++) await settle(1);
    expect(rich.props!.readOnly).toBe(true);
    await show(current, false);
    expect(rich.props!.readOnly).toBe(false);
  });

  it("a locked source ignores the preview toggle", async () => {
    await show(record("# T\n"), true);
    await settle();
    toggles = 1;
    await show(current, true);
    await settle();
    expect($(".rich-editor-live-surface")).not.toBeNull();
  });

  it("the source fallback takes the preview toggle without effect: no rendered view, and none later", async () => {
    await show(record("<div>raw</div>\n"));
    await settle();
    expect($(".source-fallback-editor")).not.toBeNull();
    toggles = 1;
    await show(current);
    await settle();
    expect($(".source-fallback-editor")).not.toBeNull();
    expect($(".rich-editor-preview-shell")).toBeNull();
    // The tag is gone: the live editor comes back, not a preview the earlier toggle asked for.
    await show({ ...current, source: "# T\n" });
    await settle();
    expect($(".rich-editor-live-surface.is-ready")).not.toBeNull();
    expect($(".source-fallback-editor")).toBeNull();
  });

  it("hands over a snapshot getter and takes it back when it goes", async () => {
    await show(record("# T\n"));
    await settle();
    rich.markdown = "# Edited\n";
    // Asked for the source, the editor hands over what it has not reported yet.
    expect(snapshotGetter!()).toEqual({ source: "# Edited\n", editorValidationError: null });
    expect(changes.at(-1)).toMatchObject({ source: "# Edited\n", dirty: true });
    act(() => root!.unmount());
    root = null;
    expect(snapshotGetter).toBeNull();
  });

  it("saving under a new path keeps the surface but builds the live editor again", async () => {
    await show(record("# T\n", { path: null, id: "untitled-1" }));
    await settle();
    expect(rich.mounts).toBe(1);
    await show({ ...current, path: "/n/saved.md" });
    expect($(".rich-editor-preview-surface")).not.toBeNull();
    await settle();
    expect(rich.mounts).toBe(2);
    expect($(".rich-editor-live-surface.is-ready")).not.toBeNull();
  });

  it("a secondary click sets the context anchor, except over an image or code; a selection report clears it", async () => {
    await show(record("# T\n"));
    await settle();
    const at = (el: Element) => ({ target: el, clientX: 40, clientY: 50 }) as unknown as MouseEvent;
    const p = document.createElement("p");
    await act(async () => rich.props!.onSecondaryMouseDown!(at(p)));
    expect(rich.surface!.contextAnchor).toEqual({ x: 40, y: 50 });
    expect(rich.surface!.selection).toMatchObject({ from: 3, to: 3 });
    const img = document.createElement("img");
    await act(async () => rich.props!.onContextMenu!(at(img)));
    expect(rich.surface!.contextAnchor).toBeNull();
    await act(async () => rich.props!.onContextMenu!(at(p)));
    await act(async () => rich.props!.onSelectionChange!({ from: 1, to: 2 } as never));
    expect(rich.surface!.contextAnchor).toBeNull();
    expect(rich.surface!.toolbarReadOnly).toBe(false);
  });

  it("front matter shows in the panel above the surface", async () => {
    await show(record("---\ntags: [a, b]\ntitle: \"Hi\"\n---\n# T\n"));
    await settle();
    expect([...document.querySelectorAll(".frontmatter-chip")].map((e) => e.textContent)).toEqual(["a", "b"]);
    expect($(".frontmatter-value-text")?.textContent).toBe("Hi");
    expect(rich.props!.value).toBe("# T\n");
  });
});
