// Answers that arrive after a newer edit: the surface measures them against the window's newest record, which React
// may not have rendered yet. The window here takes every record at once but renders only when the test says so.
import { act, forwardRef, useEffect, useImperativeHandle } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RichDocumentSurfaceProps } from "../../src/EditorScreen/RichDocumentSurface";
import type { DocumentRecord } from "../../src/index/document/documentRules";
import type { DocumentSnapshot } from "../../src/index/native/records";
import { catalogue } from "../../src/index/messages/catalogue";
import { FakeBridge, installBridge } from "../fakeBridge";
import { takeRecord } from "../revisions";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const rich: { props: RichDocumentSurfaceProps | null; values: string[]; held: string | null; stands: number } = {
  props: null,
  values: [],
  held: null,
  stands: 0,
};
// An edit of the editor's text, on the revision it stands on; it stands on what the window answers.
function change(markdown: string) {
  const now = rich.props!.onChange(markdown, rich.stands);
  if (typeof now === "number") rich.stands = now;
}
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
    useImperativeHandle(ref, () => ({
      getMarkdown: () => rich.held ?? props.value,
      hasPendingChanges: () => rich.held !== null,
      flushPendingChanges: () => {
        const held = rich.held;
        rich.held = null;
        if (held !== null) change(held);
      },
    }));
    useEffect(() => props.onReady?.(), []);
    // What the real surface would hand to setMarkdown: a value of a newer revision than its own text.
    useEffect(() => {
      const revision = props.revision ?? 0;
      if (revision <= rich.stands) return;
      rich.stands = revision;
      rich.values.push(props.value);
    }, [props.value, props.revision]);
    return <div className="rich-editor-shell" />;
  }),
}));

const { EditorScreen } = await import("../../src/EditorScreen/EditorScreen");

const record = (source: string, fields: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id: "d1", path: "/n/a.md", title: "a.md", source, source_hash: "h", modified_at: 1, line_ending: "LF",
  encoding: "Utf8", dirty: false, html: "<p>old</p>", headings: [], blocks: [], ...fields,
});

let bridge: FakeBridge;
let root: Root | null = null;
let newest: DocumentRecord;
let snapshotGetter: (() => { source: string }) | null = null;
let taken: DocumentRecord[];
let pendingRenders: { source: string; resolve: (s: DocumentSnapshot) => void }[];

beforeEach(async () => {
  await catalogue.changeLanguage("en");
  vi.useFakeTimers();
  bridge = installBridge(new FakeBridge());
  pendingRenders = [];
  bridge.answers.set(
    "render_markdown",
    (a: Record<string, unknown>) =>
      new Promise((resolve) => pendingRenders.push({ source: a.source as string, resolve })),
  );
  taken = [];
  rich.props = null;
  rich.values = [];
  rich.held = null;
  rich.stands = 0;
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

// Renders the window's newest record now (what React eventually does).
async function render(doc: DocumentRecord = newest) {
  newest = doc;
  const element = (
    <EditorScreen
      document={doc}
      latestDocument={() => newest}
      query=""
      settings={null}
      onDocumentChange={(next) => {
        const { record, revision } = takeRecord(newest, next);
        taken.push(record);
        newest = record;
        return revision;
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

async function answer(i: number) {
  const r = pendingRenders[i];
  await act(async () => r.resolve({ ...record(r.source), html: `<p>${r.source}</p>` }));
  await advance(0);
}

async function ready(doc: DocumentRecord) {
  await render(doc);
  await advance(100);
  expect(rich.props).not.toBeNull();
}

describe("answers meet the newest edit", () => {
  it("a render answer for an older revision is dropped while React has not rendered the newer edit", async () => {
    await ready(record("the quick"));
    await act(async () => change("the quic"));
    await render();
    await advance(120);
    expect(pendingRenders.map((r) => r.source)).toEqual(["the quic"]);
    // The next key reaches the window, React has not rendered it when the answer comes.
    await act(async () => change("the qui"));
    await answer(0);
    expect(taken.map((d) => d.source)).toEqual(["the quic", "the qui"]);
    expect(newest.source).toBe("the qui");
    await render();
    expect(rich.values).not.toContain("the quic");
    // Its own render follows and carries the newest record.
    await advance(120);
    await answer(1);
    expect(taken.at(-1)).toMatchObject({ source: "the qui", html: "<p>the qui</p>" });
  });

  it("a render answer is committed onto the newest record, not the rendered one", async () => {
    await ready(record("a"));
    await act(async () => change("ab"));
    await render();
    await advance(120);
    // A save gave the document a new time and hash meanwhile; React has not rendered it.
    newest = { ...newest, modified_at: 7, source_hash: "h2", dirty: false };
    await answer(0);
    expect(taken.at(-1)).toMatchObject({ source: "ab", html: "<p>ab</p>", modified_at: 7, source_hash: "h2" });
  });

  it("an edit builds on the newest record (a save that gave the document its path)", async () => {
    await ready(record("a", { id: "untitled-1", path: null }));
    newest = { ...newest, id: "saved", path: "/n/b.md", title: "b.md" };
    await act(async () => change("ab"));
    expect(taken.at(-1)).toMatchObject({ id: "saved", path: "/n/b.md", source: "ab", dirty: true });
  });

  it("a replaced surface hands nothing on", async () => {
    await ready(record("a"));
    await act(async () => change("ab"));
    await render();
    await advance(120);
    const before = taken.length;
    newest = null as unknown as DocumentRecord;
    await answer(0);
    await act(async () => change("abc"));
    expect(taken).toHaveLength(before);
  });

  it("a save's answer that carries the editor's own text is not set into the editor again", async () => {
    await ready(record("a"));
    // Keys not yet reported: the save takes them through the snapshot, the answer comes back as the document.
    rich.held = "abc";
    expect(snapshotGetter!().source).toBe("abc");
    expect(newest).toMatchObject({ source: "abc", revision: 1 });
    rich.values = [];
    rich.held = "abcd";
    // The save wrote revision 1: the answer keeps it.
    await render({ ...newest, source: "abc", source_hash: "h2", dirty: false });
    expect(rich.values).toEqual([]);
    // A newer text from elsewhere still goes in.
    await render({ ...newest, source: "from the panel", dirty: true, revision: 2 });
    expect(rich.values).toEqual(["from the panel"]);
  });
});
