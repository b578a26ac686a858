// The host's rendered HTML, read only: shown while the rich surface prepares and in preview mode.
import { useLayoutEffect, useRef } from "react";
import type { DocumentRecord } from "../index/document/documentRules";
import { blockRemoteImagesInHtml } from "./images/imagePolicy";
import { usePreviewImagePolicy } from "./images/useImagePolicy";
import { preparePreviewArticle } from "./previews";

export interface PreviewSurfaceProps {
  document: DocumentRecord;
  allowRemoteImages: boolean;
}

export function PreviewSurface({ document: doc, allowRemoteImages }: PreviewSurfaceProps) {
  const articleRef = useRef<HTMLElement>(null);

  // Prepared again after every change of what it shows (callouts, image blocks, table frames, page-break labels,
  // code previews, math, and the hook that finishes the deferred ones); undone before the next preparation.
  // The image policy joins here. Before the frame is painted, so that the HTML never shows unfinished (raw TeX
  // where the typesetter, already loaded, sets formulas within the same task).
  // A long document is shown in steps on its first showing only: shown again (the file changed while previewed),
  // it keeps its length, and so its scroll position.
  const shown = useRef(false);
  useLayoutEffect(() => {
    const article = articleRef.current;
    if (!article) return;
    const stepped = !shown.current;
    shown.current = true;
    return preparePreviewArticle(article, { stepped });
  }, [doc.html, doc.id, doc.path, allowRemoteImages]);
  usePreviewImagePolicy(articleRef, doc.html, doc.path, allowRemoteImages);

  return (
    <div className="rich-editor-shell rich-editor-preview-shell">
      <article
        ref={articleRef}
        className="document-preview-surface markdown-body document-content"
        dangerouslySetInnerHTML={{ __html: blockRemoteImagesInHtml(doc.html, allowRemoteImages) }}
      />
    </div>
  );
}
