// The limits of an image resize drag.
export const MIN_IMAGE_WIDTH = 64;
export const MAX_IMAGE_WIDTH = 4096;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// The widest an image may be dragged: the text column, else the shell, else the absolute limit.
export function maxDragWidth(editableWidth: number | null | undefined, shellWidth: number | null | undefined): number {
  const column = editableWidth && editableWidth > 0 ? editableWidth : shellWidth && shellWidth > 0 ? shellWidth : MAX_IMAGE_WIDTH;
  return clamp(column, MIN_IMAGE_WIDTH, MAX_IMAGE_WIDTH);
}

// The width a drag starts from: the overlay's, else the image's `width`, else the smallest.
export function dragStartWidth(overlayWidth: number | null | undefined, imageWidth: number | null | undefined): number {
  if (overlayWidth && overlayWidth > 0) return overlayWidth;
  if (imageWidth && imageWidth > 0) return imageWidth;
  return MIN_IMAGE_WIDTH;
}

export function dragWidth(startWidth: number, startX: number, x: number, maxWidth: number): number {
  return Math.round(clamp(startWidth + (x - startX), MIN_IMAGE_WIDTH, maxWidth));
}
