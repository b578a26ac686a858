import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Recorder = typeof import("../src/index/performance");

// WebKit reports no long tasks; this observer stands in for an engine that does.
class FakeLongTaskObserver {
  static supportedEntryTypes = ["mark", "measure", "longtask"];
  static current: FakeLongTaskObserver | undefined;
  constructor(readonly callback: (list: { getEntries(): { startTime: number; duration: number }[] }) => void) {
    FakeLongTaskObserver.current = this;
  }
  observe() {}
  disconnect() {}
  report(...tasks: [number, number][]) {
    const list = tasks.map(([startTime, duration]) => ({ startTime, duration }));
    this.callback({ getEntries: () => list });
  }
}

let recorder: Recorder;

// A fresh page: the recorder's remembered switches and lists start empty.
async function load(switches: Record<string, string> = { "tolv:performance": "true" }): Promise<Recorder> {
  localStorage.clear();
  for (const [k, v] of Object.entries(switches)) localStorage.setItem(k, v);
  vi.resetModules();
  recorder = await import("../src/index/performance");
  return recorder;
}

const metrics = () => window.__TOLV_PERFORMANCE__!.getMetrics();
const ourMarks = () => performance.getEntriesByType("mark").filter((m) => m.name.startsWith("tolv:"));
const at = (t: number) => vi.spyOn(performance, "now").mockReturnValue(t);

beforeEach(() => {
  FakeLongTaskObserver.current = undefined;
  vi.stubGlobal("PerformanceObserver", FakeLongTaskObserver);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete window.__TOLV_PERFORMANCE__;
  performance.clearMarks();
  performance.clearMeasures();
});

describe("switched off", () => {
  it.each([[{}], [{ "tolv:performance": "TRUE" }], [{ "tolv:performance": "1" }], [{ "tolv:performance:log": "true" }]])(
    "with %j nothing is recorded, marked, timed or installed",
    async (switches) => {
      const r = await load(switches);
      const now = vi.spyOn(performance, "now");
      const fields = vi.fn(() => ({ a: 1 }));
      r.recordTimestamp("a");
      r.recordEvent("e", fields);
      r.recordDuration("d", 0, fields);
      r.recordMeasure("m", "a");
      r.startSpan("s", fields).end(fields);
      expect(now).not.toHaveBeenCalled();
      expect(fields).not.toHaveBeenCalled();
      expect(ourMarks()).toEqual([]);
      expect(window.__TOLV_PERFORMANCE__).toBeUndefined();
      expect(FakeLongTaskObserver.current).toBeUndefined();
    },
  );

  it("a storage that cannot be read counts as off", async () => {
    const r = await load();
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    r.recordEvent("e");
    expect(window.__TOLV_PERFORMANCE__).toBeUndefined();
  });
});

describe("switched on", () => {
  it("remembers the switches until refresh", async () => {
    const r = await load();
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    r.recordEvent("one");
    localStorage.setItem("tolv:performance", "false");
    localStorage.setItem("tolv:performance:log", "true");
    r.recordEvent("two");
    expect(metrics().map((e) => e.name)).toEqual(["one", "two"]);
    expect(debug).not.toHaveBeenCalled();
    expect(window.__TOLV_PERFORMANCE__!.refresh()).toBe(false);
    r.recordEvent("three");
    expect(metrics().map((e) => e.name)).toEqual(["one", "two"]);
    localStorage.setItem("tolv:performance", "true");
    expect(window.__TOLV_PERFORMANCE__!.refresh()).toBe(true);
    at(12.3456);
    r.recordDuration("four", 10, { mode: "x" });
    expect(debug).toHaveBeenCalledWith("[Tolv performance]", "four", { durationMs: 2.35, mode: "x" });
  });

  it("keeps the last 500 entries and hands out copies", async () => {
    const r = await load();
    for (let i = 0; i < 501; i++) r.recordEvent("e" + i);
    const list = metrics();
    expect([list.length, list[0].name, list[499].name]).toEqual([500, "e1", "e500"]);
    list[0].fields.x = 1;
    expect(metrics()[0].fields).toEqual({});
  });

  it.each([
    [{ ok: 1, "1a": 2, "a-b": 3, _x: 4, b_2: 5 }, { ok: 1, b_2: 5 }],
    [{ n: NaN, i: Infinity, z: -0.5, t: "x".repeat(100) }, { n: null, i: null, z: -0.5, t: "x".repeat(80) }],
    [{ b: true, o: null, list: [1] }, { b: true, o: null, list: [1] }],
    [() => ({ made: "yes" }), { made: "yes" }],
    [() => { throw new Error("no"); }, {}],
  ])("cleans the fields %j", async (fields, stored) => {
    const r = await load();
    r.recordEvent("e", fields as Record<string, unknown>);
    expect(metrics()[0].fields).toEqual(stored);
  });

  it("marks and measures under the prefix; a measure whose marks are missing is skipped", async () => {
    const r = await load();
    r.recordTimestamp("a-start");
    r.recordTimestamp("a-end");
    r.recordMeasure("a", "a-start", "a-end", { k: 1 });
    r.recordMeasure("lost", "never-marked");
    r.recordMeasure("lost-end", "a-start", "never-marked");
    expect(ourMarks().map((m) => m.name)).toEqual(["tolv:a-start", "tolv:a-end"]);
    expect(performance.getEntriesByType("measure").map((m) => m.name)).toEqual(["tolv:a"]);
    const [entry] = metrics();
    expect([metrics().length, entry.name, entry.fields]).toEqual([1, "a", { k: 1 }]);
    expect(entry.durationMs).toBeGreaterThanOrEqual(0);
  });

  it("ends a span once, with its fields and the extra fields", async () => {
    const r = await load();
    at(5);
    const span = r.startSpan("render", { kind: "math" });
    at(9);
    span.end({ failed: true });
    span.end({ failed: false });
    expect(metrics()).toEqual([{ name: "render", startTime: 5, durationMs: 4, fields: { kind: "math", failed: true } }]);
  });

  it("clamps a duration from the future at zero", async () => {
    const r = await load();
    at(50);
    r.recordDuration("d", 80);
    expect(metrics()[0].durationMs).toBe(0);
  });

  it("installs the inspector once and leaves one that is already there", async () => {
    const mine = { getMetrics: () => [], clear() {}, refresh: () => true, log() {} };
    window.__TOLV_PERFORMANCE__ = mine;
    const r = await load();
    r.recordEvent("e");
    expect(window.__TOLV_PERFORMANCE__).toBe(mine);
  });

  it("clears its lists and only its own marks", async () => {
    const r = await load();
    performance.mark("someone-else");
    r.recordTimestamp("x");
    r.recordEvent("e");
    window.__TOLV_PERFORMANCE__!.clear();
    expect(metrics()).toEqual([]);
    expect(performance.getEntriesByType("mark").map((m) => m.name)).toEqual(["someone-else"]);
  });

  it("logs a table of names, durations with two decimals and fields", async () => {
    const r = await load();
    const table = vi.spyOn(console, "table").mockImplementation(() => {});
    at(1);
    r.recordEvent("instant", { a: 1 });
    at(2.5);
    r.recordDuration("timed", 1);
    window.__TOLV_PERFORMANCE__!.log();
    expect(table).toHaveBeenCalledWith([
      { name: "instant", durationMs: "", a: 1 },
      { name: "timed", durationMs: "1.50" },
    ]);
  });
});

describe("long tasks", () => {
  it("adds the statistics of overlapping tasks to later and earlier entries", async () => {
    const r = await load();
    at(200);
    r.recordDuration("before", 120);
    r.recordEvent("instant");
    const observer = FakeLongTaskObserver.current!;
    observer.report([100, 50], [180, 120]);
    // [120, 200] meets [100, 150] for 30 ms and [180, 300] for 20 ms.
    const stats = { longTaskCount: 2, longTaskMs: 50, maxLongTaskMs: 120, longTaskImpactRatio: 0.625 };
    expect(metrics().find((e) => e.name === "before")!.fields).toEqual(stats);
    expect(metrics().find((e) => e.name === "instant")!.fields).toEqual({});
    at(400);
    r.recordDuration("after", 280);
    expect(metrics().find((e) => e.name === "after")!.fields).toEqual({
      longTaskCount: 1, longTaskMs: 20, maxLongTaskMs: 120, longTaskImpactRatio: 0.167,
    });
    at(1000);
    r.recordDuration("clear of them", 400);
    expect(metrics().find((e) => e.name === "clear of them")!.fields).toEqual({});
  });

  it("caps the ratio at 1 and answers 0 for an empty interval", async () => {
    const r = await load();
    r.recordEvent("start"); // the observer starts with the first recording call
    FakeLongTaskObserver.current!.report([0, 100], [50, 100]);
    at(100);
    r.recordDuration("inside both", 60);
    at(70);
    r.recordDuration("a point", 70);
    const byName = (n: string) => metrics().find((e) => e.name === n)!.fields;
    expect(byName("inside both")).toEqual({ longTaskCount: 2, longTaskMs: 80, maxLongTaskMs: 100, longTaskImpactRatio: 1 });
    expect(byName("a point")).toEqual({ longTaskCount: 2, longTaskMs: 0, maxLongTaskMs: 100, longTaskImpactRatio: 0 });
  });

  it("stores each task as an entry with the spans it overlapped", async () => {
    const r = await load();
    at(10);
    const open = r.startSpan("open-span");
    at(30);
    r.recordDuration("done", 15);
    r.recordDuration("done", 20);
    at(60);
    FakeLongTaskObserver.current!.report([25, 100], [500, 60]);
    const tasks = metrics().filter((e) => e.name === "browser-long-task");
    expect(tasks.map((t) => [t.startTime, t.durationMs, t.fields.spanCount, t.fields.spanNames])).toEqual([
      [25, 100, 3, "open-span,done"],
      [500, 60, undefined, undefined],
    ]);
    open.end();
  });

  it("keeps the last 200 tasks", async () => {
    const r = await load();
    r.recordEvent("start");
    const tasks: [number, number][] = [];
    for (let i = 0; i < 201; i++) tasks.push([i * 10, 5]);
    FakeLongTaskObserver.current!.report(...tasks);
    at(6);
    r.recordDuration("over the first task only", 0);
    at(2006);
    r.recordDuration("over the last task only", 2000);
    const byName = (n: string) => metrics().find((e) => e.name === n)!.fields;
    expect(byName("over the first task only")).toEqual({});
    expect(byName("over the last task only")).toMatchObject({ longTaskCount: 1 });
  });

  it("starts no observer where the engine does not report long tasks", async () => {
    FakeLongTaskObserver.supportedEntryTypes = ["mark", "measure"];
    try {
      const r = await load();
      r.recordEvent("e");
      expect(FakeLongTaskObserver.current).toBeUndefined();
    } finally {
      FakeLongTaskObserver.supportedEntryTypes = ["mark", "measure", "longtask"];
    }
  });
});

describe("documentSourceMetrics", () => {
  it("counts characters, diagram and math fences and image syntax", async () => {
    const r = await load({});
    const source = "```mermaid\ngraph\n```\n``` \tMath\nx\n```\n```mathematics\n```\n![a](b.png) ![c\nd](e) ![](f)\n";
    expect(r.documentSourceMetrics(source)).toEqual({
      sourceChars: source.length,
      mermaidCount: 1,
      mathBlockCount: 1,
      imageMarkdownCount: 2,
    });
  });
});
