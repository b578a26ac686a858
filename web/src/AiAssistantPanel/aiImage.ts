// AI image generation: make sure the document has a path, ask the host for the image, and insert the Markdown it
// answers after the selection, unless the document changed or the generation was voided meanwhile.
import { createAiImageRequestId, type AiDocument, type AiSelectionContext, type EditorRange } from "./aiRequest";

export interface AiImageGenerationRequest {
  request_id: string;
  prompt: string;
  locale: string;
  document: { title: string; heading_path: string[] };
  context: { selection: string };
}

export interface ImageInsertTarget {
  documentId: string;
  documentPath: string;
  sourceSnapshot: string;
  selectionContext: AiSelectionContext | null;
}

export interface ImageEditorHandle {
  getMarkdown(): string;
  getSelectionContext(): AiSelectionContext | null;
  replaceRange(markdown: string, range: EditorRange): void;
}

export const SIGN_IN_REQUIRED_TEXT = "Zarn sign-in is required";

export function buildAiImageRequest(title: string, context: AiSelectionContext | null, locale: string, requestId: string, prompt: string): AiImageGenerationRequest {
  return {
    request_id: requestId,
    prompt: prompt.trim(),
    locale,
    document: { title, heading_path: context?.headingPath ?? [] },
    context: { selection: context?.selectedMarkdown ?? "" },
  };
}

export function blankLinesBefore(text: string): string {
  if (text === "" || text.endsWith("\n\n")) return "";
  return text.endsWith("\n") ? "\n" : "\n\n";
}

export function blankLinesAfter(text: string): string {
  if (text === "" || text.startsWith("\n\n")) return "";
  return text.startsWith("\n") ? "\n" : "\n\n";
}

// The text to insert and where: right after the selection, which stays.
export function imageInsertion(markdown: string, context: AiSelectionContext | null): { text: string; range: EditorRange } {
  if (!context) return { text: markdown, range: { from: 0, to: 0 } };
  const before = (context.beforeMarkdown ?? "") + (context.selectedMarkdown ?? "");
  return {
    text: blankLinesBefore(before) + markdown + blankLinesAfter(context.afterMarkdown ?? ""),
    range: { from: context.to, to: context.to },
  };
}

export async function ensureSavedDocumentPath(
  current: () => AiDocument | null,
  save: () => Promise<AiDocument | null | undefined | void>,
): Promise<string | null> {
  const path = current()?.path;
  if (path) return path;
  const saved = await save();
  if (saved && saved.path) return saved.path;
  // The window's record may catch up a moment after the save answered.
  for (let i = 0; i < 5; i++) {
    await Promise.resolve();
    const now = current()?.path;
    if (now) return now;
  }
  return current()?.path ?? null;
}

export interface AiImageDeps {
  editor(): ImageEditorHandle | null;
  // The editor once it is ready for the document as it is now (a save that names the document builds it again).
  readyEditor?(): Promise<ImageEditorHandle | null>;
  document(): AiDocument | null;
  selection(): AiSelectionContext | null;
  locale(): string;
  readOnly(): boolean;
  onSave(): Promise<AiDocument | null | undefined | void>;
  onAuthRequired(): void;
  setPanelOpen(open: boolean): void;
  setErrorKey(key: string | null): void;
  setRunning(running: boolean): void;
  generate(documentPath: string, request: AiImageGenerationRequest): Promise<{ markdown?: unknown }>;
  cancel(requestId: string): Promise<unknown>;
}

export interface AiImageController {
  runImageGenerationPrompt(prompt: string): Promise<void>;
  cancelCurrentImageGeneration(): void;
  // Any change of the counter voids the generation in flight (close, cancel all).
  voidGeneration(): void;
}

export function createAiImageController(deps: AiImageDeps): AiImageController {
  let counter = 0;
  let nativeId: string | null = null;

  const captureTarget = (doc: AiDocument, path: string): ImageInsertTarget => {
    const editor = deps.editor();
    let context = deps.selection();
    try {
      if (editor) context = editor.getSelectionContext() ?? context;
    } catch {
      // the last reported one stands
    }
    return { documentId: doc.id, documentPath: path, sourceSnapshot: editor ? editor.getMarkdown() : doc.source, selectionContext: context };
  };

  const insert = async (target: ImageInsertTarget, markdown: string, wanted: () => boolean) => {
    const editor = deps.readyEditor ? await deps.readyEditor() : deps.editor();
    if (!wanted()) return;
    const doc = deps.document();
    if (!doc || !editor || doc.id !== target.documentId || doc.path !== target.documentPath) return;
    if (editor.getMarkdown() !== target.sourceSnapshot) return;
    const { text, range } = imageInsertion(markdown, target.selectionContext);
    editor.replaceRange(text, range);
  };

  return {
    async runImageGenerationPrompt(prompt) {
      if (deps.readOnly() || prompt.trim() === "") return;
      // An untitled document is saved first, which builds the live editor again: the place is taken now.
      const unsaved = deps.document();
      const early = unsaved && !unsaved.path ? captureTarget(unsaved, "") : null;
      const path = await ensureSavedDocumentPath(deps.document, deps.onSave);
      const doc = deps.document();
      if (!path || !doc) return;
      const target = early ? { ...early, documentId: doc.id, documentPath: path } : captureTarget(doc, path);
      const generation = ++counter;
      deps.setRunning(true);
      deps.setErrorKey(null);
      const requestId = createAiImageRequestId();
      nativeId = requestId;
      const request = buildAiImageRequest(doc.title, target.selectionContext, deps.locale(), requestId, prompt);
      deps.setPanelOpen(false);
      try {
        const result = await deps.generate(path, request);
        if (generation !== counter) return;
        if (typeof result?.markdown === "string") await insert(target, result.markdown, () => generation === counter);
        if (generation !== counter) return;
        deps.setPanelOpen(false);
      } catch (error) {
        if (generation !== counter) return;
        const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
        if (text.includes(SIGN_IN_REQUIRED_TEXT)) {
          deps.setErrorKey("aiAuthRequired");
          deps.onAuthRequired();
        } else {
          deps.setErrorKey("aiImageGenerationFailed");
        }
      } finally {
        if (nativeId === requestId) nativeId = null;
        if (generation === counter) deps.setRunning(false);
      }
    },
    cancelCurrentImageGeneration() {
      if (nativeId === null) return;
      const id = nativeId;
      nativeId = null;
      void deps.cancel(id).catch(() => {});
    },
    voidGeneration() {
      counter++;
    },
  };
}
