// Everything the rich surface does with images and the clipboard, behind one hook: the image policy kept current,
// the deferred-content hook that also resolves every image, the clipboard shortcuts and the resize overlay.
import "./images.css";
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { useMessages } from "../../index/messages/catalogue";
import type { RichEditorAdapter } from "../../rich_editor/richEditorAdapter";
import { setMaterializeHook } from "../../tableFrames";
import { documentIdentity, handleRichClipboardShortcut } from "./richClipboard";
import { useImagePolicy } from "./useImagePolicy";
import { useImageResize } from "./useImageResize";

export interface RichSurfaceImagesParams {
  shellRef: RefObject<HTMLElement | null>;
  rootRef: RefObject<HTMLElement | null>;
  adapterRef: RefObject<RichEditorAdapter | null>;
  readOnlyRef: RefObject<boolean>;
  ready: boolean;
  value: string;
  documentId?: string | null;
  documentPath?: string | null;
  allowRemoteImages?: boolean;
  onImagePasteUnavailable?: () => void;
}

export function useRichSurfaceImages(p: RichSurfaceImagesParams): { overlay: ReactNode } {
  const { t } = useMessages();
  const { shellRef, rootRef, adapterRef, readOnlyRef, ready } = p;
  const documentPath = p.documentPath ?? null;
  const allowRemoteImages = p.allowRemoteImages ?? false;
  const latest = useRef(p);
  latest.current = p;
  const policy = useImagePolicy({ adapterRef, allowRemoteImages, documentPath, rootRef });
  const resize = useImageResize({ adapterRef, readOnlyRef, shellRef });

  useEffect(() => {
    if (ready) policy.applyCurrentImagePolicy();
  }, [ready, p.value, documentPath, allowRemoteImages, policy.applyCurrentImagePolicy]);

  // The editor re-creates image nodes as it edits: one new pass per frame at most.
  useEffect(() => {
    const root = rootRef.current;
    if (!ready || !root || typeof MutationObserver !== "function") return;
    const observer = new MutationObserver(() => policy.queueCurrentLocalImageResolution());
    observer.observe(root, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [ready, rootRef, policy.queueCurrentLocalImageResolution]);

  // Declared after the surface's own hook, so printing also waits for every image.
  // (The policy's own step awaits the adapter's before resolving every image.)
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    return setMaterializeHook(root, policy.materializeDeferredContent);
  }, [rootRef, policy.materializeDeferredContent]);

  useEffect(() => {
    const shell = shellRef.current;
    if (!shell) return;
    let disposed = false;
    const onKeyDown = (event: KeyboardEvent) => {
      const q = latest.current;
      handleRichClipboardShortcut(event, adapterRef.current, rootRef.current, {
        documentPath: q.documentPath ?? null,
        readOnly: readOnlyRef.current === true,
        getDocumentIdentity: () => {
          const now = latest.current;
          return disposed ? "disposed" : documentIdentity(now.documentId, now.documentPath);
        },
        onMarkdownInserted: () => policy.queueCurrentLocalImageResolution(),
        onImagePasteUnavailable: () => latest.current.onImagePasteUnavailable?.(),
      });
    };
    shell.addEventListener("keydown", onKeyDown, true);
    return () => {
      disposed = true;
      shell.removeEventListener("keydown", onKeyDown, true);
    };
  }, [shellRef, rootRef, adapterRef, readOnlyRef, policy.queueCurrentLocalImageResolution]);

  const selected = resize.selectedImage;
  const overlay = selected && !readOnlyRef.current ? (
    <div
      className="rich-image-resize-overlay"
      aria-hidden="true"
      style={{ left: selected.box.left, top: selected.box.top, width: selected.box.width, height: selected.box.height }}
    >
      <button
        type="button"
        className="rich-image-resize-handle"
        aria-label={t("resizeImage")}
        title={t("resizeImage")}
        tabIndex={-1}
        onPointerDown={resize.startImageResize}
      />
    </div>
  ) : null;
  return { overlay };
}
