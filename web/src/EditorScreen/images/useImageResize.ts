// The resize overlay of the rich editor: a handle on the image under the pointer; dragging it sets the width,
// which the editor writes into the Markdown when the drag ends.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { followLayout } from "../../index/followLayout";
import type { RichEditorAdapter } from "../../rich_editor/richEditorAdapter";
import { dragStartWidth, dragWidth, maxDragWidth } from "./imageResize";

export interface OverlayBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface SelectedImage {
  element: HTMLImageElement;
  box: OverlayBox;
}

interface ResizeDrag {
  element: HTMLImageElement;
  startX: number;
  startWidth: number;
  maxWidth: number;
  stop: () => void;
}

export interface ImageResizeParams {
  adapterRef: RefObject<Pick<RichEditorAdapter, "selectImageElement" | "updateImageWidth"> | null>;
  readOnlyRef: RefObject<boolean>;
  shellRef: RefObject<HTMLElement | null>;
}

export interface ImageResizeHandle {
  resizeDragRef: MutableRefObject<ResizeDrag | null>;
  selectedImage: SelectedImage | null;
  setSelectedImage: (image: SelectedImage | null) => void;
  startImageResize: (event: ReactPointerEvent | PointerEvent) => void;
  updateSelectedImageOverlay: (element?: HTMLImageElement | null) => void;
}

export const SUGGESTION_PREVIEW = ".ai-editor-suggestion-preview";

function editableOf(shell: HTMLElement): HTMLElement | null {
  return shell.querySelector<HTMLElement>('[contenteditable="true"]');
}

export function overlayBoxFor(image: Element, shell: HTMLElement): OverlayBox | null {
  const box = image.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  const frame = shell.getBoundingClientRect();
  return {
    left: box.left - frame.left + shell.scrollLeft,
    top: box.top - frame.top + shell.scrollTop,
    width: box.width,
    height: box.height,
  };
}

export function useImageResize({ adapterRef, readOnlyRef, shellRef }: ImageResizeParams): ImageResizeHandle {
  const [selectedImage, setSelectedImage] = useState<SelectedImage | null>(null);
  const resizeDragRef = useRef<ResizeDrag | null>(null);
  const selectedRef = useRef<SelectedImage | null>(null);
  selectedRef.current = selectedImage;

  const updateSelectedImageOverlay = useCallback((element?: HTMLImageElement | null) => {
    const shell = shellRef.current;
    const image = element === undefined ? selectedRef.current?.element ?? null : element;
    if (!shell || !image || !shell.contains(image)) {
      setSelectedImage(null);
      return;
    }
    const box = overlayBoxFor(image, shell);
    setSelectedImage(box ? { element: image, box } : null);
  }, [shellRef]);

  // Pointer tracking over the shell: the overlay goes to the image under the pointer.
  useEffect(() => {
    const shell = shellRef.current;
    if (!shell) return;
    const over = (event: PointerEvent) => {
      if (resizeDragRef.current) return;
      const target = event.target instanceof Element ? event.target : null;
      if (!target) return;
      if (target.closest(SUGGESTION_PREVIEW)) {
        setSelectedImage(null);
        return;
      }
      if (target.closest(".rich-image-resize-overlay")) return;
      const editable = editableOf(shell);
      if (readOnlyRef.current || !(target instanceof HTMLImageElement) || !editable?.contains(target)) return;
      updateSelectedImageOverlay(target);
    };
    const leave = () => {
      if (!resizeDragRef.current) setSelectedImage(null);
    };
    shell.addEventListener("pointerover", over);
    shell.addEventListener("pointerleave", leave);
    return () => {
      shell.removeEventListener("pointerover", over);
      shell.removeEventListener("pointerleave", leave);
    };
  }, [readOnlyRef, shellRef, updateSelectedImageOverlay]);

  // While shown, the overlay follows resizes and any scrolling.
  useEffect(() => {
    if (!selectedImage) return;
    return followLayout(() => updateSelectedImageOverlay());
  }, [selectedImage !== null, updateSelectedImageOverlay]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => () => resizeDragRef.current?.stop(), []);

  const startImageResize = useCallback((event: ReactPointerEvent | PointerEvent) => {
    const selected = selectedRef.current;
    const shell = shellRef.current;
    if (readOnlyRef.current || !selected || !shell) return;
    event.preventDefault();
    event.stopPropagation();
    const element = selected.element;
    adapterRef.current?.selectImageElement(element);
    const widthAttribute = Number.parseFloat(element.getAttribute("width") ?? "");
    // The column is measured anew on every step, and the cap only ever narrows: a wider image can make the
    // document taller, and the scroll bar that then appears narrows the column (a narrower image may let it go
    // again, which must not widen the image back past the column it made).
    const column = () => Math.min(drag.maxWidth, maxDragWidth(editableOf(shell)?.clientWidth, shell.clientWidth));
    const drag: ResizeDrag = {
      element,
      startX: event.clientX,
      startWidth: dragStartWidth(selected.box.width, Number.isFinite(widthAttribute) ? widthAttribute : null),
      maxWidth: maxDragWidth(editableOf(shell)?.clientWidth, shell.clientWidth),
      stop: () => undefined,
    };
    const setWidth = (width: number) => {
      element.style.width = width + "px";
      element.setAttribute("width", String(width));
    };
    const move = (e: PointerEvent) => {
      drag.maxWidth = column();
      setWidth(dragWidth(drag.startWidth, drag.startX, e.clientX, drag.maxWidth));
      updateSelectedImageOverlay(element);
    };
    const up = () => {
      drag.stop();
      let width = Number.parseFloat(element.getAttribute("width") ?? "") || drag.startWidth;
      drag.maxWidth = column();
      if (width > drag.maxWidth) setWidth((width = Math.round(drag.maxWidth)));
      adapterRef.current?.updateImageWidth(element, width);
      updateSelectedImageOverlay(element.isConnected ? element : null);
    };
    drag.stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      if (resizeDragRef.current === drag) resizeDragRef.current = null;
    };
    resizeDragRef.current?.stop();
    resizeDragRef.current = drag;
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  }, [adapterRef, readOnlyRef, shellRef, updateSelectedImageOverlay]);

  return { resizeDragRef, selectedImage, setSelectedImage, startImageResize, updateSelectedImageOverlay };
}
