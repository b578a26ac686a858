// Measurements for the real-engine benchmarks, reached through the rich editor's test hook in the test build.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { RichEditorAdapter } from "../rich_editor/richEditorAdapter";
import { diffWords } from "./aiDiff";
import type { AiReview } from "./aiEdit";
import { normalizeAiOutput } from "./aiOutput";
import { AiReviewCard } from "./AiReviewCard";

export function diffTimes(before: string, after: string, runs: number): number[] {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    diffWords(before, after);
    times.push(performance.now() - start);
  }
  return times;
}

// The page's work for each streamed delta, as the editing surface does it: tidy the text, hand the editor the
// preview, draw the card, and lay the page out.
export function streamRenderTimes(adapter: RichEditorAdapter, range: { from: number; to: number }, deltas: string[], showPreviewBody: boolean): number[] {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const before = adapter.getMarkdownRange(range);
  const base: AiReview = {
    requestId: 1,
    request: { request_id: "bench", prompt: "p", locale: "en", document: { title: "", heading_path: [] }, context: { before: "", selection: before, after: "" } },
    range, sourceSnapshot: "", before, after: null, running: true, completed: false, errorKey: null,
  };
  const times: number[] = [];
  let text = "";
  const noop = () => {};
  try {
    for (const delta of deltas) {
      const start = performance.now();
      text += delta;
      const after = normalizeAiOutput(text, before);
      adapter.setAiPreview({ range, after });
      flushSync(() => root.render(<AiReviewCard review={{ ...base, after }} showPreviewBody={showPreviewBody} onApply={noop} onRetry={noop} onCancel={noop} />));
      void document.body.offsetHeight;
      times.push(performance.now() - start);
    }
  } finally {
    adapter.setAiPreview(null);
    root.unmount();
    host.remove();
  }
  return times;
}
