// Previews of `math` and `mermaid` code blocks, rendered only near the viewport, on interaction, or all at once
// before PDF export and print. Each entry is bound to one code-block element by its key.
import { recordDuration, recordEvent, startSpan } from "../index/performance";
import { hydration } from "./hydration";

export type { PreviewResult } from "../EditorScreen/previews/codePreview";
import type { PreviewResult } from "../EditorScreen/previews/codePreview";
export type ApplyPreview = (result: PreviewResult) => void;
type Trigger = "nearViewport" | "viewport" | "interaction" | "materializeAll";

interface Entry {
  kind: "math" | "mermaid";
  source: string;
  key: string;
  queuedAt: number;
  apply: ApplyPreview;
  element: HTMLElement | null;
  rendered: boolean;
  running: Promise<void> | null;
  runningKey: string | null;
}

export interface PreviewQueue {
  renderPreview(language: string, code: string, apply: ApplyPreview): void;
  materializeAll(): Promise<void>;
  refresh(): void;
  dispose(): void;
}

const MARGIN = 800;

function codeOf(element: Element): string {
  return (element.querySelector('[data-tolv-code-content="true"]')?.textContent ?? "").trim();
}

export function createPreviewQueue(host: HTMLElement): PreviewQueue {
  const entries: Entry[] = [];
  let disposed = false;
  let scheduled: { frame: number | null; timer: ReturnType<typeof setTimeout> | null } | null = null;
  const observer =
    typeof IntersectionObserver === "function"
      ? new IntersectionObserver(
          (records) => {
            for (const r of records) {
              if (!r.isIntersecting) continue;
              observer!.unobserve(r.target);
              const entry = entries.find((e) => e.element === r.target);
              if (entry) void render(entry, "viewport");
            }
          },
          { rootMargin: `${MARGIN}px` },
        )
      : null;

  const keyOf = (element: Element, kind: Entry["kind"]) => hydration.codePreviewKey(kind, codeOf(element));
  const isBound = (element: Element) => entries.some((e) => e.element === element);
  const matches = (entry: Entry) => !!entry.element && host.contains(entry.element) && keyOf(entry.element, entry.kind) === entry.key;
  const remove = (entry: Entry) => {
    const i = entries.indexOf(entry);
    if (i >= 0) entries.splice(i, 1);
    if (entry.element) observer?.unobserve(entry.element);
  };

  const nearViewport = (element: Element) => {
    const rect = element.getBoundingClientRect();
    return rect.top < window.innerHeight + MARGIN && rect.bottom > -MARGIN;
  };

  const place = (entry: Entry, element: HTMLElement) => {
    if (nearViewport(element)) void render(entry, "nearViewport");
    else observer?.observe(element);
  };

  const prune = () => {
    for (const entry of [...entries]) {
      const element = entry.element;
      if (!element) continue;
      const code = codeOf(element);
      if (!host.contains(element) || code === "") {
        remove(entry);
        continue;
      }
      const key = hydration.codePreviewKey(entry.kind, code);
      if (key === entry.key) continue;
      entry.source = code;
      entry.key = key;
      entry.rendered = false;
      entry.queuedAt = performance.now();
      observer?.unobserve(element);
      place(entry, element);
    }
  };

  const bind = (entry: Entry): boolean => {
    for (const element of host.querySelectorAll<HTMLElement>(".rich-code-block")) {
      if (isBound(element) || keyOf(element, entry.kind) !== entry.key) continue;
      entry.element = element;
      return true;
    }
    return false;
  };

  const scan = () => {
    if (disposed) return;
    prune();
    for (const entry of [...entries]) {
      if (entry.rendered || entry.element) continue;
      if (bind(entry)) place(entry, entry.element!);
    }
  };

  const schedule = () => {
    if (disposed || scheduled) return;
    const run = () => {
      scheduled = null;
      scan();
    };
    scheduled =
      typeof requestAnimationFrame === "function"
        ? { frame: requestAnimationFrame(run), timer: null }
        : { frame: null, timer: setTimeout(run, 0) };
  };

  async function render(entry: Entry, trigger: Trigger): Promise<void> {
    if (disposed || entry.rendered) return;
    if (!entry.element) {
      scan();
      if (!entry.element) {
        remove(entry);
        return;
      }
    }
    if (!matches(entry)) {
      remove(entry);
      return;
    }
    if (entry.running && entry.runningKey === entry.key) return entry.running;
    const key = entry.key;
    const fields = { kind: entry.kind, sourceChars: entry.source.length, trigger };
    recordDuration("rich-editor-deferred-preview-wait", entry.queuedAt, fields);
    const span = startSpan("rich-editor-deferred-preview-render", fields);
    const live = () => !disposed && entry.key === key && matches(entry);
    const run = (async () => {
      let failed = false;
      try {
        await hydration.renderCodePreview(entry.kind, entry.source, (result) => {
          if (live()) entry.apply(result);
        });
      } catch {
        failed = true;
      }
      if (entry.runningKey === key) {
        entry.running = null;
        entry.runningKey = null;
      }
      if (entry.key !== key) return;
      if (failed) span.end({ failed: true });
      else {
        entry.rendered = true;
        span.end();
      }
      remove(entry);
    })();
    entry.running = run;
    entry.runningKey = key;
    return run;
  }

  const onInteraction = (event: Event) => {
    const block = (event.target as Element | null)?.closest?.(".rich-code-block");
    if (!block) return;
    const entry = entries.find((e) => e.element === block && !e.rendered);
    if (entry) void render(entry, "interaction");
  };
  host.addEventListener("focusin", onInteraction, true);
  host.addEventListener("pointerdown", onInteraction, true);

  return {
    renderPreview(language, code, apply) {
      if (disposed) return;
      const kind = hydration.codePreviewKind(language);
      const source = code.trim();
      if (!kind || source === "") return;
      entries.push({
        kind, source, key: hydration.codePreviewKey(kind, source), queuedAt: performance.now(), apply, element: null,
        rendered: false, running: null, runningKey: null,
      });
      recordEvent("rich-editor-deferred-preview-queued", { kind, sourceChars: source.length });
      schedule();
    },
    async materializeAll() {
      scan();
      await Promise.all(entries.filter((e) => e.element).map((e) => render(e, "materializeAll")));
    },
    refresh: schedule,
    dispose() {
      disposed = true;
      if (scheduled?.frame != null) cancelAnimationFrame(scheduled.frame);
      if (scheduled?.timer != null) clearTimeout(scheduled.timer);
      scheduled = null;
      observer?.disconnect();
      entries.length = 0;
      host.removeEventListener("focusin", onInteraction, true);
      host.removeEventListener("pointerdown", onInteraction, true);
    },
  };
}
