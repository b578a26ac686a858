import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditRenderLoop, type RenderLoopDeps } from "../../src/EditorScreen/editRenderLoop";
import type { DocumentRecord } from "../../src/index/document/documentRules";
import type { DocumentSnapshot } from "../../src/index/native/records";

const record = (source: string, fields: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id: "d1", path: "/n/a.md", title: "a.md", source, source_hash: "h", modified_at: 1, line_ending: "LF",
  encoding: "Utf8", dirty: false, html: "<p>old</p>", headings: [], blocks: [], ...fields,
});

interface Pending {
  source: string;
  resolve: (s: DocumentSnapshot) => void;
  reject: (e: unknown) => void;
}

function harness(first: DocumentRecord) {
  let latest = first;
  const renders: Pending[] = [];
  const commits: DocumentRecord[] = [];
  const math: string[] = [];
  let releaseMath: () => void = () => undefined;
  const deps: RenderLoopDeps = {
    render: (source) => new Promise((resolve, reject) => renders.push({ source, resolve, reject })),
    waitForMath: (html) => {
      math.push(html);
      return new Promise<void>((r) => (releaseMath = r));
    },
    latest: () => latest,
    commit: (r) => commits.push(r),
  };
  const loop = new EditRenderLoop(deps, first);
  // As the window takes an edit: a changed text gets the next revision.
  const edit = (source: string, fields: Partial<DocumentRecord> = {}) => {
    const revision = (latest.revision ?? 0) + (source !== latest.source ? 1 : 0);
    latest = { ...latest, source, dirty: true, revision, ...fields };
    loop.observe(latest);
  };
  const answer = (i: number, html: string) =>
    renders[i].resolve({ ...record(renders[i].source), html, headings: [{ level: 1, title: "T", line: 1 }] as never, blocks: [] });
  return { loop, renders, commits, math, edit, answer, releaseMath: () => releaseMath() };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("edit-render loop", () => {
  it("two edits 100 ms apart render once, 120 ms after the second", async () => {
    const h = harness(record("# a"));
    h.edit("# ab");
    vi.advanceTimersByTime(100);
    h.edit("# abc");
    vi.advanceTimersByTime(119);
    expect(h.renders).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(h.renders.map((r) => r.source)).toEqual(["# abc"]);
    h.answer(0, "<h1>abc</h1>");
    await settle();
    expect(h.commits).toHaveLength(1);
    expect(h.commits[0]).toMatchObject({ source: "# abc", html: "<h1>abc</h1>", dirty: true, revision: 2 });
    expect(h.loop.lastRendered).toBe(2);
  });

  it("waits 320 ms above 180,000 characters", () => {
    const h = harness(record("x"));
    h.edit("y".repeat(180_001));
    vi.advanceTimersByTime(319);
    expect(h.renders).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(h.renders).toHaveLength(1);
  });

  it("drops an answer that arrives after a further edit, and renders that edit", async () => {
    const h = harness(record("a"));
    h.edit("ab");
    vi.advanceTimersByTime(120);
    h.edit("abc");
    h.answer(0, "<p>ab</p>");
    await settle();
    expect(h.commits).toHaveLength(0);
    vi.advanceTimersByTime(120);
    h.answer(1, "<p>abc</p>");
    await settle();
    expect(h.commits.map((c) => c.html)).toEqual(["<p>abc</p>"]);
  });

  it.each([
    ["another document", { id: "d2" }],
    ["a new path", { path: "/n/b.md" }],
  ])("drops an answer when %s arrived meanwhile, and does not render its source", async (_n, fields) => {
    const h = harness(record("a"));
    h.edit("ab");
    vi.advanceTimersByTime(120);
    h.edit("ab", fields);
    h.answer(0, "<p>ab</p>");
    await settle();
    vi.advanceTimersByTime(1000);
    expect(h.commits).toHaveLength(0);
    expect(h.renders).toHaveLength(1);
  });

  it("no render when the revision is the rendered one; a failed render changes nothing", async () => {
    const h = harness(record("a"));
    h.edit("a");
    vi.advanceTimersByTime(1000);
    expect(h.renders).toHaveLength(0);
    h.edit("b");
    vi.advanceTimersByTime(120);
    h.renders[0].reject("render failed");
    await settle();
    expect(h.commits).toHaveLength(0);
    expect(h.loop.lastRendered).toBe(0);
  });

  it("waits for the math typesetter when the rendering has math, then checks again", async () => {
    const h = harness(record("a"));
    h.edit("$x$");
    vi.advanceTimersByTime(120);
    h.answer(0, '<span class="tolv-math-source">x</span>');
    await settle();
    expect(h.math).toHaveLength(1);
    expect(h.commits).toHaveLength(0);
    h.releaseMath();
    await settle();
    expect(h.commits).toHaveLength(1);
  });

  it("an edit while the math typesetter loads drops the answer", async () => {
    const h = harness(record("a"));
    h.edit("$x$");
    vi.advanceTimersByTime(120);
    h.answer(0, '<span class="tolv-math-source">x</span>');
    await settle();
    h.edit("$x$ y");
    h.releaseMath();
    await settle();
    expect(h.commits).toHaveLength(0);
  });

  it("a loop disposed while a render is out commits nothing", async () => {
    const h = harness(record("a"));
    h.edit("b");
    vi.advanceTimersByTime(120);
    h.loop.dispose();
    h.answer(0, "<p>b</p>");
    await settle();
    expect(h.commits).toHaveLength(0);
  });

  it("a disposed loop renders nothing", () => {
    const h = harness(record("a"));
    h.edit("b");
    h.loop.dispose();
    vi.advanceTimersByTime(1000);
    expect(h.renders).toHaveLength(0);
  });
});
