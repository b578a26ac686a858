// The rich editor adapter's module: loaded once per page, a failed load forgotten so the next mount tries again.
import { lazyModule } from "../index/lazyModule";

export const loadRichEditorAdapter = lazyModule("rich-editor-adapter", () => import("../rich_editor/richEditorAdapter"));
