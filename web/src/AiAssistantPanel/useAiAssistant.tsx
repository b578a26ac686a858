// The AI wiring of the editing surface root: which control opens the panel, where it stands, what closes and
// cancels it, the review card and the image bubble, and the return after a sign-in. The drawing is loaded on first
// use; a failed load is forgotten so the next opening tries again.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import { resolveInterfaceLanguage, useMessages } from "../index/messages/catalogue";
import { zarnApi } from "../index/native/nativeApi";
import type { AiEditorHandle } from "./aiEdit";
import { createAiImageController, type AiImageGenerationRequest, type ImageEditorHandle } from "./aiImage";
import type { AiDocument, AiSelectionContext } from "./aiRequest";
import type { AiBridge } from "./aiStream";
import type { PopupPosition } from "./placement";
import { useAiEdit } from "./useAiEdit";
import type { AiAssistantPanelProps } from "./AiAssistantPanel";
import type { AiImageWaitingBubbleProps, AiReviewCardProps } from "./AiReviewCard";

type PanelModule = {
  AiAssistantPanel: ComponentType<AiAssistantPanelProps>;
  AiReviewCard: ComponentType<AiReviewCardProps>;
  AiImageWaitingBubble: ComponentType<AiImageWaitingBubbleProps>;
};

let loadedModule: PanelModule | null = null;

export interface AiSuggestionPreviewValue {
  range: { from: number; to: number };
  after: string;
}

export interface UseAiAssistantOptions {
  settings: { ai_enabled?: boolean } | null;
  document: AiDocument | null;
  selection: AiSelectionContext | null;
  // The editor in use now: the rich surface or the source fallback.
  editor(): (AiEditorHandle & ImageEditorHandle) | null;
  // The window's newest record and the live editor once ready for it (both for images that wait for a save).
  currentDocument?(): AiDocument | null;
  readyEditor?(): Promise<ImageEditorHandle | null>;
  sourceLocked: boolean;
  richSurface: boolean;
  previewMode?: boolean;
  onOpenSettings(section: string): void;
  onSave(): Promise<AiDocument | null | undefined | void> | unknown;
  bridge?: AiBridge;
  generateImage?: (documentPath: string, request: AiImageGenerationRequest) => Promise<{ markdown?: unknown }>;
}

interface PanelState {
  open: boolean;
  mode: "text" | "image";
  context: "selection" | "cursor";
  position: PopupPosition | null;
}

export function useAiAssistant(options: UseAiAssistantOptions) {
  const { language } = useMessages();
  const locale = resolveInterfaceLanguage(language);
  const latest = useRef(options);
  latest.current = options;
  const [panel, setPanel] = useState<PanelState>({ open: false, mode: "text", context: "cursor", position: null });
  const [imageRunning, setImageRunning] = useState(false);
  const [imageErrorKey, setImageErrorKey] = useState<string | null>(null);
  const [module, setModule] = useState<PanelModule | null>(loadedModule);
  const authReturn = useRef(false);
  const editorRef = useMemo(() => ({ get current() { return latest.current.editor(); } }), []);
  const panelRef = useRef(panel);
  panelRef.current = panel;

  const ensureModule = useCallback(() => {
    if (loadedModule) return;
    import("./panelModule").then(
      (m) => {
        loadedModule = m;
        setModule(m);
      },
      () => {},
    );
  }, []);

  const openSettingsForAuth = useCallback(() => {
    authReturn.current = true;
    latest.current.onOpenSettings("ai");
  }, []);

  const edit = useAiEdit({
    settings: options.settings,
    document: options.document,
    selection: options.selection,
    editorRef,
    locale,
    sourceLocked: options.sourceLocked,
    onOpenSettings: options.onOpenSettings,
    onAuthRequired: openSettingsForAuth,
    bridge: options.bridge,
  });

  const image = useMemo(
    () =>
      createAiImageController({
        editor: () => latest.current.editor(),
        readyEditor: () => (latest.current.readyEditor ? latest.current.readyEditor() : Promise.resolve(latest.current.editor())),
        document: () => (latest.current.currentDocument ? latest.current.currentDocument() : latest.current.document),
        selection: () => latest.current.selection,
        locale: () => locale,
        readOnly: () => latest.current.sourceLocked || !latest.current.richSurface,
        onSave: async () => (await latest.current.onSave()) as AiDocument | null | undefined,
        onAuthRequired: openSettingsForAuth,
        setPanelOpen: (open) => setPanel((p) => ({ ...p, open })),
        setErrorKey: setImageErrorKey,
        setRunning: setImageRunning,
        generate: (path, request) =>
          latest.current.generateImage
            ? latest.current.generateImage(path, request)
            : (zarnApi.aiGenerateImage(path, request as unknown as Record<string, unknown>) as Promise<{ markdown?: unknown }>),
        cancel: (id) => zarnApi.cancelAiEdit(id),
      }),
    // The locale is read when a generation starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [locale],
  );

  const stopImage = useCallback(() => {
    image.cancelCurrentImageGeneration();
    image.voidGeneration();
    setImageRunning(false);
    setImageErrorKey(null);
  }, [image]);

  const close = useCallback(() => {
    authReturn.current = false;
    stopImage();
    setPanel((p) => ({ ...p, open: false }));
  }, [stopImage]);

  const cancelAll = useCallback(() => {
    close();
    edit.resetAiReview();
  }, [close, edit.resetAiReview]);

  // From the bubble menu's AI button, with its anchor position.
  const openAiPanel = useCallback(
    (position: PopupPosition | null) => {
      setImageErrorKey(null);
      if (latest.current.settings?.ai_enabled !== true) {
        setPanel((p) => ({ ...p, open: false, mode: "text" }));
        latest.current.onOpenSettings("ai");
        return;
      }
      edit.resetAiReview();
      let context = latest.current.selection;
      try {
        context = latest.current.editor()?.getSelectionContext() ?? context;
      } catch {
        // the last reported one stands
      }
      ensureModule();
      setPanel({ open: true, mode: "text", context: context && !context.empty ? "selection" : "cursor", position });
    },
    [edit.resetAiReview, ensureModule],
  );

  // "Generate Image" of the image action menu.
  const openImagePanel = useCallback(
    (position: PopupPosition | null) => {
      setImageErrorKey(null);
      edit.resetAiReview();
      if (latest.current.settings?.ai_enabled !== true) {
        setPanel((p) => ({ ...p, open: false, mode: "image" }));
        latest.current.onOpenSettings("ai");
        return;
      }
      ensureModule();
      setPanel({ open: true, mode: "image", context: "cursor", position });
    },
    [edit.resetAiReview, ensureModule],
  );

  const applyAndClose = useCallback(() => {
    if (edit.applyAiResult()) setPanel((p) => ({ ...p, open: false }));
  }, [edit.applyAiResult]);

  // Another document: the review goes, and so does a generation for the old one (its answer no longer matches).
  const docKey = options.document ? options.document.id + "\u0000" + (options.document.path ?? "") : "";
  const firstDoc = useRef(true);
  useEffect(() => {
    if (firstDoc.current) {
      firstDoc.current = false;
      return;
    }
    edit.resetAiReview();
    authReturn.current = false;
    image.cancelCurrentImageGeneration();
  }, [docKey]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (options.previewMode) cancelAll();
  }, [options.previewMode]); // eslint-disable-line react-hooks/exhaustive-deps

  // Back after a sign-in in the settings window: the panel opens again as it was.
  useEffect(() => {
    let unlisten: (() => unknown) | null = null;
    let gone = false;
    zarnApi
      .listenZarnAuthChanged((status) => {
        if (status?.is_authenticated !== true || !authReturn.current || latest.current.settings?.ai_enabled !== true) return;
        authReturn.current = false;
        edit.resetAiReview();
        setImageErrorKey(null);
        setImageRunning(false);
        ensureModule();
        setPanel((p) => ({ ...p, open: true }));
      })
      .then(
        (u) => (gone ? void u() : (unlisten = u)),
        () => {},
      );
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The test build opens the panels from its flows, as the bubble menu's buttons do (only the test bundle has it).
  useEffect(() => {
    if (import.meta.env.MODE !== "e2e") return;
    if (typeof window === "undefined" || (window as { __TOLV_E2E_RICH_EDITOR__?: boolean }).__TOLV_E2E_RICH_EDITOR__ !== true) return;
    (window as { __tolvAi?: unknown }).__tolvAi = { openAiPanel, openImagePanel };
  }, [openAiPanel, openImagePanel]);

  const review = edit.aiReview;
  const reviewShown = review !== null && (review.running || (review.after ?? "") !== "");
  const textPanelVisible = panel.mode === "text" && !reviewShown;
  const imagePanelVisible = panel.mode === "image" && !imageRunning;
  // A new value only when the proposal changes: the editor drops the preview at the first edit and must not get
  // the old one back on the next render.
  // Once the document changed under a run its range no longer holds: the answer shows in the card only.
  const startSource = useRef<{ run: number; source: string } | null>(null);
  if (review && startSource.current?.run !== review.requestId) startSource.current = { run: review.requestId, source: options.document?.source ?? "" };
  const changedMeanwhile = review !== null && startSource.current !== null && (options.document?.source ?? "") !== startSource.current.source;
  const previewRange = review?.range ?? null;
  const previewText = options.richSurface && review && review.after && !changedMeanwhile ? review.after : null;
  const aiPreview = useMemo<AiSuggestionPreviewValue | null>(
    () => (previewRange && previewText ? { range: previewRange, after: previewText } : null),
    [previewRange, previewText],
  );

  let panelNode: ReactNode = null;
  let overlays: ReactNode = null;
  if (module) {
    const { AiAssistantPanel, AiReviewCard, AiImageWaitingBubble } = module;
    panelNode = (
      <AiAssistantPanel
        open={panel.open && (textPanelVisible || imagePanelVisible)}
        position={panel.position}
        mode={panel.mode}
        context={panel.context}
        review={panel.mode === "text" ? review : null}
        submitting={imageRunning}
        errorKey={panel.mode === "image" ? imageErrorKey : null}
        onSubmit={(prompt) => (panel.mode === "image" ? void image.runImageGenerationPrompt(prompt) : void edit.runAiPrompt(prompt))}
        onRetry={() => void edit.retryAiResult()}
        onCancel={cancelAll}
        onClose={close}
      />
    );
    overlays = (
      <>
        {reviewShown && review ? (
          <AiReviewCard
            review={review}
            position={panel.position}
            showPreviewBody={aiPreview === null}
            onApply={applyAndClose}
            onRetry={() => void edit.retryAiResult()}
            onCancel={cancelAll}
          />
        ) : null}
        {imageRunning ? <AiImageWaitingBubble position={panel.position} onCancel={cancelAll} /> : null}
      </>
    );
  }

  return {
    panel: panelNode,
    overlays,
    aiPreview,
    aiPanelOpen: panel.open,
    aiConfigured: edit.aiConfigured,
    openAiPanel,
    openImagePanel,
    cancelAll,
  };
}
