// What the document window and the editing surface take from the source editor.
export * from "./constants";
export { MarkdownSourceTextarea, type MarkdownSourceTextareaProps, type SourceEditorHandle } from "./MarkdownSourceTextarea";
export { SourcePanel, type SourcePanelProps } from "./SourcePanel";
export {
  clampSourcePanelWidth,
  committedDocument,
  documentHistoryKey,
  type PanelDocument,
  type SourcePanelDraft,
} from "./panel";
export { scrollSourceEditorsToLine, sourceLineTop } from "./scrollToLine";
export { lineCount, lineStartOffset } from "./lines";
