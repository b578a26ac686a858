// The editing surface's hook for AI edits: the run controller wired to React state and the host.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { createAiEditController, type AiEditorHandle, type AiReview } from "./aiEdit";
import { nativeAiBridge } from "./aiNativeBridge";
import type { AiDocument, AiSelectionContext } from "./aiRequest";
import type { AiBridge } from "./aiStream";

export interface UseAiEditOptions {
  settings: { ai_enabled?: boolean } | null;
  document: AiDocument | null;
  selection: AiSelectionContext | null;
  editorRef: RefObject<AiEditorHandle | null>;
  locale: string;
  sourceLocked: boolean;
  onOpenSettings(section: string): void;
  onAuthRequired?: () => void;
  bridge?: AiBridge;
}

export function useAiEdit(options: UseAiEditOptions) {
  const latest = useRef(options);
  latest.current = options;
  const [aiReview, setAiReview] = useState<AiReview | null>(null);
  const controller = useMemo(
    () =>
      createAiEditController({
        aiConfigured: () => latest.current.settings?.ai_enabled === true,
        document: () => latest.current.document,
        selection: () => latest.current.selection,
        editor: () => latest.current.editorRef.current,
        locale: () => latest.current.locale,
        locked: () => latest.current.sourceLocked,
        onOpenSettings: (section) => latest.current.onOpenSettings(section),
        onAuthRequired: () => (latest.current.onAuthRequired ? latest.current.onAuthRequired() : latest.current.onOpenSettings("ai")),
        onReview: setAiReview,
        bridge: options.bridge ?? nativeAiBridge,
      }),
    [],
  );
  // A run still going when the surface goes is abandoned on the host.
  useEffect(() => () => controller.resetAiReview(), [controller]);
  return {
    aiConfigured: options.settings?.ai_enabled === true,
    aiReview,
    applyAiResult: controller.applyAiResult,
    retryAiResult: controller.retryAiResult,
    resetAiReview: controller.resetAiReview,
    runAiPrompt: controller.runAiPrompt,
  };
}
