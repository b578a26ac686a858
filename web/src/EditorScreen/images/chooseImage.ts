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

export interface ChooseImageDeps {
  readOnly: () => boolean;
  currentDocument: () => CurrentDocument | null;
  onSave: () => unknown;
  adapter: () => Pick<RichEditorAdapter, "getMarkdown" | "getSelectionContext" | "replaceSelection"> | null;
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
  const path = await documentPath(deps);
  if (!path) return false;
  const doc = deps.currentDocument();
  const adapter = deps.adapter();
  if (!doc || !adapter) return false;
  const snapshot = { id: doc.id, path, markdown: adapter.getMarkdown(), context: adapter.getSelectionContext() };
  try {
    const picked = await api.pickImageFile();
    if (typeof picked !== "string" || picked === "") return false;
    const result = await api.insertImage(path, picked);
    if (typeof result?.markdown !== "string") return false;
    const after = deps.currentDocument();
    const live = deps.adapter();
    if (!after || !live || after.id !== snapshot.id || after.path !== snapshot.path || live.getMarkdown() !== snapshot.markdown)
      return false;
    live.replaceSelection(padAsParagraph(result.markdown, snapshot.context.beforeMarkdown, snapshot.context.afterMarkdown));
    return true;
  } catch {
    return false;
  }
}
