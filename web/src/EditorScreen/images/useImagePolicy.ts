// One image policy per surface: applied again when the document or the setting changes, coalesced to a frame
// after Markdown insertions, disposed on unmount.
import { useCallback, useEffect, useRef, type MutableRefObject, type RefObject } from "react";
import type { RichEditorAdapter } from "../../rich_editor/richEditorAdapter";
import { getMaterializeHook, setMaterializeHook } from "../../tableFrames";
import { applyImagePolicy, resolveAllImages, type Disposer } from "./imagePolicy";

export interface ImagePolicyParams {
  adapterRef: RefObject<Pick<RichEditorAdapter, "materializeDeferredContent"> | null>;
  allowRemoteImages: boolean;
  documentPath: string | null;
  rootRef: RefObject<Element | null>;
}

export interface ImagePolicyHandle {
  applyCurrentImagePolicy: () => void;
  cancelQueuedImagePolicy: () => void;
  cleanupCurrentImagePolicy: () => void;
  imageResolutionCleanupRef: MutableRefObject<Disposer | null>;
  materializeDeferredContent: () => Promise<void>;
  queueCurrentLocalImageResolution: () => void;
}

export function useImagePolicy({ adapterRef, allowRemoteImages, documentPath, rootRef }: ImagePolicyParams): ImagePolicyHandle {
  const imageResolutionCleanupRef = useRef<Disposer | null>(null);
  const queuedFrame = useRef<number | null>(null);
  const current = useRef({ allowRemoteImages, documentPath });
  current.current = { allowRemoteImages, documentPath };

  const cancelQueuedImagePolicy = useCallback(() => {
    if (queuedFrame.current !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(queuedFrame.current);
    queuedFrame.current = null;
  }, []);

  const cleanupCurrentImagePolicy = useCallback(() => {
    cancelQueuedImagePolicy();
    imageResolutionCleanupRef.current?.();
    imageResolutionCleanupRef.current = null;
  }, [cancelQueuedImagePolicy]);

  const applyCurrentImagePolicy = useCallback(() => {
    cleanupCurrentImagePolicy();
    const { documentPath: path, allowRemoteImages: allowed } = current.current;
    imageResolutionCleanupRef.current = applyImagePolicy(rootRef.current, path, allowed) ?? null;
  }, [cleanupCurrentImagePolicy, rootRef]);

  const queueCurrentLocalImageResolution = useCallback(() => {
    if (queuedFrame.current !== null) return;
    if (typeof requestAnimationFrame !== "function") {
      applyCurrentImagePolicy();
      return;
    }
    queuedFrame.current = requestAnimationFrame(() => {
      queuedFrame.current = null;
      applyCurrentImagePolicy();
    });
  }, [applyCurrentImagePolicy]);

  const materializeDeferredContent = useCallback(async () => {
    cleanupCurrentImagePolicy();
    await adapterRef.current?.materializeDeferredContent();
    const { documentPath: path, allowRemoteImages: allowed } = current.current;
    await resolveAllImages(rootRef.current, path, allowed);
  }, [adapterRef, cleanupCurrentImagePolicy, rootRef]);

  useEffect(() => cleanupCurrentImagePolicy, [cleanupCurrentImagePolicy]);

  return {
    applyCurrentImagePolicy,
    cancelQueuedImagePolicy,
    cleanupCurrentImagePolicy,
    imageResolutionCleanupRef,
    materializeDeferredContent,
    queueCurrentLocalImageResolution,
  };
}

// The preview surface: the policy follows its HTML, document and setting. Called after the article's own
// preparation, so printing finishes that first and then every image.
export function usePreviewImagePolicy(rootRef: RefObject<Element | null>, html: string, documentPath: string | null,
  allowRemoteImages: boolean): void {
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const dispose = applyImagePolicy(root, documentPath, allowRemoteImages);
    const before = getMaterializeHook(root);
    const removeHook = setMaterializeHook(root, async () => {
      dispose?.();
      await before?.();
      await resolveAllImages(root, documentPath, allowRemoteImages);
    });
    return () => {
      removeHook();
      dispose?.();
    };
  }, [rootRef, html, documentPath, allowRemoteImages]);
}
