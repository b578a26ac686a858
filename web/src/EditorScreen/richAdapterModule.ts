// The rich editor adapter's module: loaded once per page, a failed load forgotten so the next mount tries again.
import { recordMeasure, recordTimestamp } from "../index/performance";

type AdapterModule = typeof import("../rich_editor/richEditorAdapter");

let loading: Promise<AdapterModule> | null = null;

export function loadRichEditorAdapter(): Promise<AdapterModule> {
  if (!loading) {
    recordTimestamp("rich-editor-adapter-import-start");
    loading = import("../rich_editor/richEditorAdapter").then(
      (module) => {
        recordTimestamp("rich-editor-adapter-import-end");
        recordMeasure("rich-editor-adapter-import", "rich-editor-adapter-import-start", "rich-editor-adapter-import-end");
        return module;
      },
      (error) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}
