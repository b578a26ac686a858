// Choose Image: an image file from disk, copied or referenced beside the saved document by the host, inserted as
// a paragraph of its own where the selection was, unless the document changed meanwhile.
import { nativeApi } from "../../index/native/nativeApi";
import type { RichEditorAdapter } from "../../rich_editor/richEditorAdapter";
import { padAsParagraph } from "./insertPadding";

export interface CurrentDocument {
  id: string;
  path: string | null;
  source: string;
}

// The editor that receives the image: the rich adapter, or the surface's handle on it (no context while unmounted).
export interface ImageTarget extends Pick<RichEditorAdapter, "getMarkdown" | "replaceSelection"> {
  getSelectionContext(): { beforeMarkdown: string; afterMarkdown: string; from?: number; to?: number } | null;
  replaceRange?: RichEditorAdapter["replaceRange"];
}

export interface ChooseImageDeps {
  readOnly: () => boolean;
  currentDocument: () => CurrentDocument | null;
  onSave: () => unknown;
  adapter: () => ImageTarget | null;
  // The editor once it is ready for the document as it is now (after a save that built it again).
  readyAdapter?: () => Promise<ImageTarget | null>;
  api?: {
    pickImageFile: () => Promise<string | null>;
    insertImage: (documentPath: string, imagePath: string) => Promise<{ markdown: string }>;
  };
}

const hostApi = {
  pickImageFile: () => nativeApi.pickImageFile(),
  insertImage: async (documentPath: string, imagePath: string) =>
    (await nativeApi.insertImage(documentPath, imagePath, "")) as unknown as { markdown: string },
};

const yieldToPendingWork = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function documentPath(deps: ChooseImageDeps): Promise<string | null> {
  const now = deps.currentDocument()?.path;
  if (now) return now;
  const saved = await Promise.resolve(deps.onSave()).catch(() => null);
  if (typeof saved === "string" && saved !== "") return saved;
  if (saved && typeof saved === "object" && typeof (saved as { path?: unknown }).path === "string")
    return (saved as { path: string }).path;
  // The window may hand the saved path to the surface a little later.
  for (let i = 0; i < 5; i += 1) {
    await yieldToPendingWork();
    const path = deps.currentDocument()?.path;
    if (path) return path;
  }
  return null;
}

// Answers whether an image was inserted. Failures of the pick or the insertion are not reported.
export async function chooseAndInsertImage(deps: ChooseImageDeps): Promise<boolean> {
  if (deps.readOnly()) return false;
  const api = deps.api ?? hostApi;
  const ready = () => (deps.readyAdapter ? deps.readyAdapter() : Promise.resolve(deps.adapter()));
  // An untitled document is saved first, and the save builds the live editor again: where the image goes is taken
  // from the editor the user chose it in, and put at the same place of the new one.
  type Context = NonNullable<ReturnType<ImageTarget["getSelectionContext"]>>;
  let early: { editor: ImageTarget; markdown: string; context: Context } | null = null;
  if (!deps.currentDocument()?.path) {
    const editor = deps.adapter();
    const context = editor?.getSelectionContext() ?? null;
    if (editor && context) early = { editor, markdown: editor.getMarkdown(), context };
  }
  const path = await documentPath(deps);
  if (!path) return false;
  const adapter = await ready();
  const doc = deps.currentDocument();
  if (!doc || !adapter) return false;
  const context = early?.context ?? adapter.getSelectionContext();
  if (!context) return false;
  const snapshot = { id: doc.id, path, markdown: early?.markdown ?? adapter.getMarkdown(), context };
  try {
    const picked = await api.pickImageFile();
    if (typeof picked !== "string" || picked === "") return false;
    const result = await api.insertImage(path, picked);
    if (typeof result?.markdown !== "string") return false;
    const live = await ready();
    const after = deps.currentDocument();
    if (!after || !live || after.id !== snapshot.id || after.path !== snapshot.path || live.getMarkdown() !== snapshot.markdown)
      return false;
    const text = padAsParagraph(result.markdown, snapshot.context.beforeMarkdown, snapshot.context.afterMarkdown);
    const { from, to } = snapshot.context;
    // The place is named, not taken from the selection: a new editor (after the save) has its selection at the
    // start, and the selection's own replacement inserts as a paste does, which joins a lone paragraph to the
    // text around the caret.
    if (live.replaceRange && from !== undefined && to !== undefined) live.replaceRange(text, { from, to });
    else live.replaceSelection(text);
    return true;
  } catch {
    return false;
  }
}
