export { codePreviewKind, codePreviewKey, renderCodePreview, escapeHtml, type CodePreviewKind, type PreviewResult } from "./codePreview";
export { renderMermaidSvg, renderMermaidHtml, diagramThemeVariables } from "./mermaidRenderer";
export { cleanDiagramSvg, INVALID_SVG } from "./svgCleanup";
export { hydrateCodePreviews } from "./hydrateCodePreviews";
export { flagImageBlocks } from "./imageBlocks";
export { preparePreviewArticle } from "./preparePreviewArticle";
export { attachRichTableShadows } from "./richTableShadows";
