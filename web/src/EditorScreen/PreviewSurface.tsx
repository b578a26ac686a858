// The host's rendered HTML, read only: shown while the rich surface prepares and in preview mode.
import { useEffect, useRef } from "react";
import type { DocumentRecord } from "../index/document/documentRules";
import { MATERIALIZE_HOOK, type MaterializeHost } from "./editorHandle";
import { blockRemoteImagesInHtml } from "./images/imagePolicy";
import { usePreviewImagePolicy } from "./images/useImagePolicy";

export interface PreviewSurfaceProps {
  document: DocumentRecord;
  allowRemoteImages: boolean;
}

export function PreviewSurface({ document: doc, allowRemoteImages }: PreviewSurfaceProps) {
  const articleRef = useRef<HTMLElement>(null);
  usePreviewImagePolicy(articleRef, doc.html, doc.path, allowRemoteImages);

  // Prepared again after every change of what it shows; the article's deferred content is finished on request.
  useEffect(() => {
    const article = articleRef.current as MaterializeHost | null;
    if (!article) return;
    article[MATERIALIZE_HOOK] = async () => undefined;
    return () => {
      delete article[MATERIALIZE_HOOK];
    };
  }, [doc.html, doc.id, doc.path, allowRemoteImages]);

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
