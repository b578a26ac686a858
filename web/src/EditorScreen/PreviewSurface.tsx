// The host's rendered HTML, read only: shown while the rich surface prepares and in preview mode. Its links are
// followed as in the rich surface.
import { useLayoutEffect, useRef } from "react";
import type { DocumentRecord } from "../index/document/documentRules";
import { blockRemoteImagesInHtml } from "./images/imagePolicy";
import { usePreviewImagePolicy } from "./images/useImagePolicy";
import { preparePreviewArticle } from "./previews";
import { useLinkFollowing } from "./useLinkFollowing";

export interface PreviewSurfaceProps {
  document: DocumentRecord;
  allowRemoteImages: boolean;
  onOpenRelativeDocument?: (basePath: string, href: string) => unknown;
}

export function PreviewSurface({ document: doc, allowRemoteImages, onOpenRelativeDocument }: PreviewSurfaceProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const articleRef = useRef<HTMLElement>(null);
  const latest = useRef({ path: doc.path, onOpenRelativeDocument });
  latest.current = { path: doc.path, onOpenRelativeDocument };
  const links = useLinkFollowing({
    shellRef,
    rootRef: articleRef,
    documentPath: () => latest.current.path ?? null,
    onOpenRelativeDocument: () => latest.current.onOpenRelativeDocument,
    renderedView: true,
  });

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
    <div ref={shellRef} className="rich-editor-shell rich-editor-preview-shell">
      <article
        ref={articleRef}
        className="document-preview-surface markdown-body document-content"
        dangerouslySetInnerHTML={{ __html: blockRemoteImagesInHtml(doc.html, allowRemoteImages) }}
      />
      {links.popover}
    </div>
  );
}
