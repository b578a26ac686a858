// One AI edit on the host, with its streamed progress. The listener is in place before the command is sent, so no
// event of this run is missed; events of other runs (other windows get them too) are filtered by request id.
import { FIRST_UPDATE_TIMEOUT_MS, type AiEditRequest } from "./aiRequest";

export interface AiEditStreamEvent {
  request_id: string;
  state: "status" | "delta" | "done" | "error";
  markdown: string | null;
  delta: string | null;
  error_key: string | null;
  status_key: string | null;
}

export interface AiEditResult {
  markdown: string;
}

export interface AiBridge {
  listenStream(handler: (event: AiEditStreamEvent) => void): Promise<() => unknown>;
  editMarkdown(request: AiEditRequest): Promise<AiEditResult>;
  cancel(requestId: string): Promise<unknown>;
}

export interface StreamCallbacks {
  onDelta(text: string): void;
  onDone(text: string): void;
  onError(key: string): void;
}

export const TIMED_OUT_TEXT = "AI request timed out before the first update.";

export async function streamAiEdit(
  request: AiEditRequest,
  callbacks: StreamCallbacks,
  options: { firstUpdateTimeoutMs?: number },
  bridge: AiBridge,
): Promise<AiEditResult> {
  let text = "";
  let updated = false;
  let finished = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const unlisten = await bridge.listenStream((event) => {
    if (finished || !event || event.request_id !== request.request_id || event.state === "status") return;
    updated = true;
    stopTimer();
    if (event.state === "delta") {
      if (event.markdown != null) text = event.markdown;
      else if (event.delta != null) text += event.delta;
      callbacks.onDelta(text);
    } else if (event.state === "done") {
      if (event.markdown != null) text = event.markdown;
      callbacks.onDone(text);
    } else if (event.state === "error") {
      callbacks.onError(event.error_key ?? "aiTestFailed");
    }
  });
  try {
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        timer = null;
        if (updated || finished) return;
        callbacks.onError("aiNoResponse");
        void bridge.cancel(request.request_id).catch(() => {});
        reject(new Error(TIMED_OUT_TEXT));
      }, options.firstUpdateTimeoutMs ?? FIRST_UPDATE_TIMEOUT_MS);
    });
    return await Promise.race([bridge.editMarkdown(request), timedOut]);
  } finally {
    finished = true;
    stopTimer();
    try {
      await unlisten();
    } catch {
      // the page is going anyway
    }
  }
}
