// One AI edit run at a time per editing surface: start, stream, tidy, validate, then apply after review.
// Every callback checks the run counter first, so a replaced or cancelled run changes nothing.
import { normalizeAiOutput, validateAiOutput } from "./aiOutput";
import {
  buildAiEditRequest,
  createAiRequestId,
  selectionRange,
  type AiDocument,
  type AiEditRequest,
  type AiSelectionContext,
  type EditorRange,
} from "./aiRequest";
import { streamAiEdit, type AiBridge } from "./aiStream";

export interface RunCounter {
  next(): number;
  invalidate(): void;
  isCurrent(run: number): boolean;
}

export function createRunCounter(): RunCounter {
  let value = 0;
  return {
    next: () => ++value,
    invalidate: () => void ++value,
    isCurrent: (run) => run === value,
  };
}

export interface AiReview {
  requestId: number;
  request: AiEditRequest;
  range: EditorRange;
  sourceSnapshot: string;
  before: string;
  after: string | null;
  running: boolean;
  completed: boolean;
  errorKey: string | null;
}

// What of the editor handle AI runs use.
export interface AiEditorHandle {
  getSelectionContext(): AiSelectionContext | null;
  getMarkdown(): string;
  getMarkdownRange(range: EditorRange): string;
  replaceRange(markdown: string, range: EditorRange): void;
}

export interface AiEditDeps {
  aiConfigured(): boolean;
  document(): AiDocument | null;
  selection(): AiSelectionContext | null;
  editor(): AiEditorHandle | null;
  locale(): string;
  locked(): boolean;
  onOpenSettings(section: string): void;
  onAuthRequired?: () => void;
  onReview(review: AiReview | null): void;
  bridge: AiBridge;
  firstUpdateTimeoutMs?: number;
}

export interface AiEditController {
  review(): AiReview | null;
  runAiPrompt(prompt: string): Promise<void>;
  retryAiResult(): Promise<void>;
  applyAiResult(): boolean;
  resetAiReview(): void;
}

export function createAiEditController(deps: AiEditDeps): AiEditController {
  const runs = createRunCounter();
  let current: AiReview | null = null;
  let inFlight: string | null = null;

  const set = (review: AiReview | null) => {
    current = review;
    deps.onReview(review);
  };
  const update = (run: number, change: Partial<AiReview>) => {
    if (!runs.isCurrent(run) || !current) return;
    set({ ...current, ...change });
  };
  const cancelInFlight = () => {
    if (inFlight === null) return;
    void deps.bridge.cancel(inFlight).catch(() => {});
    inFlight = null;
  };
  const liveMarkdown = () => deps.editor()?.getMarkdown() ?? deps.document()?.source ?? "";

  async function start(request: AiEditRequest, range: EditorRange, snapshot: string) {
    cancelInFlight();
    const run = runs.next();
    const before = request.context.selection;
    set({ requestId: run, request, range, sourceSnapshot: snapshot, before, after: null, running: true, completed: false, errorKey: null });
    inFlight = request.request_id;
    try {
      const result = await streamAiEdit(
        request,
        {
          onDelta: (text) => update(run, { after: normalizeAiOutput(text, before), running: true }),
          onDone: (text) => update(run, { after: normalizeAiOutput(text, before), running: false, completed: false }),
          onError: (key) => {
            if (!runs.isCurrent(run)) return;
            update(run, { running: false, errorKey: key });
            if (key === "aiAuthRequired") {
              if (deps.onAuthRequired) deps.onAuthRequired();
              else deps.onOpenSettings("ai");
            }
          },
        },
        { firstUpdateTimeoutMs: deps.firstUpdateTimeoutMs },
        deps.bridge,
      );
      if (!runs.isCurrent(run)) return;
      if (inFlight === request.request_id) inFlight = null;
      const text = normalizeAiOutput(typeof result?.markdown === "string" ? result.markdown : "", before);
      const validation = validateAiOutput(text);
      update(run, validation.valid
        ? { after: text, running: false, completed: true, errorKey: null }
        : { after: text, running: false, completed: false, errorKey: validation.messageKey });
    } catch {
      if (!runs.isCurrent(run)) return;
      if (inFlight === request.request_id) inFlight = null;
      update(run, { running: false, errorKey: current?.errorKey ?? "aiTestFailed" });
    }
  }

  return {
    review: () => current,
    async runAiPrompt(prompt) {
      if (deps.locked() || prompt.trim() === "") return;
      if (!deps.aiConfigured()) {
        deps.onOpenSettings("ai");
        return;
      }
      const doc = deps.document();
      if (!doc) return;
      const editor = deps.editor();
      let context: AiSelectionContext | null = deps.selection();
      try {
        context = (editor ? editor.getSelectionContext() : null) ?? context;
      } catch {
        // the last reported one stands
      }
      const request = buildAiEditRequest(doc, context, deps.locale(), createAiRequestId(), prompt);
      const snapshot = editor ? editor.getMarkdown() : doc.source;
      await start(request, selectionRange(context, doc.source.length), snapshot);
    },
    async retryAiResult() {
      const previous = current;
      if (!previous || deps.locked()) return;
      await start({ ...previous.request, request_id: createAiRequestId() }, previous.range, previous.sourceSnapshot);
    },
    applyAiResult() {
      const review = current;
      if (deps.locked() || !review || !review.after || !review.completed || !runs.isCurrent(review.requestId)) return false;
      const editor = deps.editor();
      const whole = liveMarkdown();
      let rangeText: string;
      try {
        rangeText = editor ? editor.getMarkdownRange(review.range) : whole.slice(review.range.from, review.range.to);
      } catch {
        rangeText = "\u0000";
      }
      if (whole !== review.sourceSnapshot || rangeText !== review.before) {
        set({ ...review, errorKey: "aiStaleResult" });
        return false;
      }
      if (!editor) return false;
      editor.replaceRange(review.after, review.range);
      runs.invalidate();
      set(null);
      return true;
    },
    resetAiReview() {
      runs.invalidate();
      cancelInFlight();
      set(null);
    },
  };
}
