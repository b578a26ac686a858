// An in-page recorder of named timings for diagnosing slow documents. Off unless a developer sets
// localStorage "tolv:performance" to "true"; while off, every call returns at once without reading the clock.
// Nothing leaves the page: entries go to the console and to window.__TOLV_PERFORMANCE__.

export type FieldsInput = Record<string, unknown> | (() => Record<string, unknown>) | undefined;

export interface PerformanceRecord {
  name: string;
  startTime: number;
  durationMs: number | null;
  fields: Record<string, unknown>;
}

interface Span {
  name: string;
  startedAt: number;
  endedAt: number | null;
}

interface LongTask {
  startTime: number;
  durationMs: number;
}

export interface SpanHandle {
  end(extra?: FieldsInput): void;
}

export interface PerformanceInspector {
  getMetrics(): PerformanceRecord[];
  clear(): void;
  refresh(): boolean;
  log(): void;
}

declare global {
  interface Window {
    __TOLV_PERFORMANCE__?: PerformanceInspector;
  }
}

export const RECORDING_KEY = "tolv:performance";
export const LOGGING_KEY = "tolv:performance:log";
const PREFIX = "tolv:";
const MAX_ENTRIES = 500;
const MAX_FINISHED_SPANS = 100;
const MAX_LONG_TASKS = 200;
const MAX_TEXT = 80;
const FIELD_NAME = /^[A-Za-z][A-Za-z0-9_]*$/;

let recording: boolean | undefined;
let logging: boolean | undefined;
let installed = false;
let observer: PerformanceObserver | undefined;
let entries: PerformanceRecord[] = [];
let finishedSpans: Span[] = [];
const activeSpans = new Set<Span>();
let longTasks: LongTask[] = [];

function readSwitch(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === "true";
  } catch {
    return false;
  }
}

function recordingOn(): boolean {
  if (recording === undefined) recording = readSwitch(RECORDING_KEY);
  return recording;
}

function loggingOn(): boolean {
  if (logging === undefined) logging = readSwitch(LOGGING_KEY);
  return logging;
}

const round = (value: number, digits: number) => Number(value.toFixed(digits));

function cleanFields(input: FieldsInput): Record<string, unknown> {
  let raw: Record<string, unknown> | undefined;
  try {
    raw = typeof input === "function" ? input() : input;
  } catch {
    return {};
  }
  const out: Record<string, unknown> = {};
  if (!raw || typeof raw !== "object") return out;
  for (const [key, value] of Object.entries(raw)) {
    if (!FIELD_NAME.test(key)) continue;
    if (typeof value === "number") out[key] = Number.isFinite(value) ? value : null;
    else if (typeof value === "string") out[key] = value.slice(0, MAX_TEXT);
    else out[key] = value;
  }
  return out;
}

const overlaps = (start: number, end: number, otherStart: number, otherEnd: number) =>
  otherStart < end && otherEnd > start;

export function longTaskStats(start: number, end: number): Record<string, number> {
  const hits = longTasks.filter((t) => overlaps(start, end, t.startTime, t.startTime + t.durationMs));
  if (hits.length === 0) return {};
  let sum = 0;
  let max = 0;
  for (const t of hits) {
    sum += Math.min(end, t.startTime + t.durationMs) - Math.max(start, t.startTime);
    max = Math.max(max, t.durationMs);
  }
  const longTaskMs = round(sum, 2);
  const length = end - start;
  return {
    longTaskCount: hits.length,
    longTaskMs,
    maxLongTaskMs: round(max, 2),
    longTaskImpactRatio: length > 0 ? round(Math.min(1, longTaskMs / length), 3) : 0,
  };
}

function spanStats(start: number, end: number): Record<string, unknown> {
  const now = performance.now();
  const hits = [...finishedSpans, ...activeSpans]
    .filter((s) => overlaps(start, end, s.startedAt, s.endedAt ?? now))
    .sort((a, b) => a.startedAt - b.startedAt);
  if (hits.length === 0) return {};
  return { spanCount: hits.length, spanNames: [...new Set(hits.map((s) => s.name))].join(",") };
}

function store(entry: PerformanceRecord) {
  entries.push(entry);
  if (entries.length > MAX_ENTRIES) entries.splice(0, entries.length - MAX_ENTRIES);
  if (loggingOn()) {
    const durationMs = entry.durationMs === null ? null : round(entry.durationMs, 2);
    console.debug("[Tolv performance]", entry.name, { durationMs, ...entry.fields });
  }
}

function finishSpan(span: Span) {
  finishedSpans.push(span);
  if (finishedSpans.length > MAX_FINISHED_SPANS) finishedSpans.splice(0, finishedSpans.length - MAX_FINISHED_SPANS);
}

function storeInterval(name: string, start: number, end: number, fields: Record<string, unknown>) {
  finishSpan({ name, startedAt: start, endedAt: end });
  store({ name, startTime: start, durationMs: end - start, fields: { ...fields, ...longTaskStats(start, end) } });
}

function onLongTasks(list: PerformanceObserverEntryList) {
  if (!recordingOn()) return;
  for (const task of list.getEntries()) {
    longTasks.push({ startTime: task.startTime, durationMs: task.duration });
    if (longTasks.length > MAX_LONG_TASKS) longTasks.splice(0, longTasks.length - MAX_LONG_TASKS);
    store({
      name: "browser-long-task",
      startTime: task.startTime,
      durationMs: task.duration,
      fields: spanStats(task.startTime, task.startTime + task.duration),
    });
  }
  // Entries recorded before the task learn of it.
  for (const entry of entries) {
    if (entry.durationMs === null) continue;
    entry.fields = { ...entry.fields, ...longTaskStats(entry.startTime, entry.startTime + entry.durationMs) };
  }
}

const inspector: PerformanceInspector = {
  getMetrics: () => entries.map((e) => ({ ...e, fields: { ...e.fields } })),
  clear() {
    entries = [];
    finishedSpans = [];
    activeSpans.clear();
    longTasks = [];
    try {
      for (const e of performance.getEntriesByType("mark")) if (e.name.startsWith(PREFIX)) performance.clearMarks(e.name);
      for (const e of performance.getEntriesByType("measure"))
        if (e.name.startsWith(PREFIX)) performance.clearMeasures(e.name);
    } catch {
      // Nothing to do: the lists above are empty all the same.
    }
  },
  refresh() {
    recording = undefined;
    logging = undefined;
    return recordingOn();
  },
  log() {
    console.table(
      entries.map((e) => ({ name: e.name, durationMs: e.durationMs === null ? "" : e.durationMs.toFixed(2), ...e.fields })),
    );
  },
};

// Once per page, on the first call that records.
function active(): boolean {
  if (!recordingOn()) return false;
  if (!installed) {
    installed = true;
    if (window.__TOLV_PERFORMANCE__ === undefined) window.__TOLV_PERFORMANCE__ = inspector;
    const supported = typeof PerformanceObserver !== "undefined" && PerformanceObserver.supportedEntryTypes;
    if (supported && supported.includes("longtask")) {
      try {
        observer = new PerformanceObserver(onLongTasks);
        observer.observe({ type: "longtask", buffered: true });
      } catch {
        observer = undefined;
      }
    }
  }
  return true;
}

export function recordTimestamp(name: string): void {
  if (!active()) return;
  performance.mark(PREFIX + name);
}

function lastMark(name: string): PerformanceEntry | undefined {
  const found = performance.getEntriesByName(PREFIX + name, "mark");
  return found[found.length - 1];
}

export function recordMeasure(name: string, startName: string, endName?: string, fields?: FieldsInput): void {
  if (!active()) return;
  const start = lastMark(startName);
  const end = endName === undefined ? undefined : lastMark(endName);
  if (!start || (endName !== undefined && !end)) return;
  let measure: PerformanceMeasure | undefined;
  try {
    measure = performance.measure(PREFIX + name, PREFIX + startName, endName === undefined ? undefined : PREFIX + endName);
  } catch {
    return;
  }
  const startTime = measure?.startTime ?? start.startTime;
  const duration = measure?.duration ?? (end ? end.startTime : performance.now()) - start.startTime;
  storeInterval(name, startTime, startTime + duration, cleanFields(fields));
}

export function recordEvent(name: string, fields?: FieldsInput): void {
  if (!active()) return;
  store({ name, startTime: performance.now(), durationMs: null, fields: cleanFields(fields) });
}

export function recordDuration(name: string, startTime: number, fields?: FieldsInput): void {
  if (!active()) return;
  const end = Math.max(startTime, performance.now());
  storeInterval(name, startTime, end, cleanFields(fields));
}

const INERT_SPAN: SpanHandle = Object.freeze({ end() {} });

export function startSpan(name: string, fields?: FieldsInput): SpanHandle {
  if (!active()) return INERT_SPAN;
  const span: Span = { name, startedAt: performance.now(), endedAt: null };
  const startFields = cleanFields(fields);
  activeSpans.add(span);
  let ended = false;
  return {
    end(extra?: FieldsInput) {
      if (ended) return;
      ended = true;
      activeSpans.delete(span);
      const end = Math.max(span.startedAt, performance.now());
      storeInterval(name, span.startedAt, end, { ...startFields, ...cleanFields(extra) });
    },
  };
}

const count = (text: string, pattern: RegExp) => text.match(pattern)?.length ?? 0;

export function documentSourceMetrics(source: string): Record<string, number> {
  return {
    sourceChars: source.length,
    mermaidCount: count(source, /```[ \t]*mermaid\b/gi),
    mathBlockCount: count(source, /```[ \t]*math\b/gi),
    imageMarkdownCount: count(source, /!\[[^\]\n]*\]\([^)\n]*\)/g),
  };
}

