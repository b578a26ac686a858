// The host side of AI runs: the facade's commands and the shell's own listener for the stream.
import { zarnApi } from "../index/native/nativeApi";
import { listen } from "../index/native/shell";
import type { AiBridge, AiEditResult, AiEditStreamEvent } from "./aiStream";

export const nativeAiBridge: AiBridge = {
  listenStream: (handler) => listen<AiEditStreamEvent>("ai_edit_stream", (e) => handler(e.payload)),
  editMarkdown: (request) => zarnApi.aiEditMarkdown(request as unknown as Record<string, unknown>) as Promise<unknown> as Promise<AiEditResult>,
  cancel: (requestId) => zarnApi.cancelAiEdit(requestId),
};
