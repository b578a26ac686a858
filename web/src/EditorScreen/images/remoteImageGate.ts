// Whether this window may fetch images from remote addresses, and the form a blocked image has before it reaches a
// live document: an image element starts loading as soon as its `src` is set, attached or not, so the address must
// never be put there while blocked. Blocked until the settings say otherwise.
import { isRemoteImageSource } from "../../tableFrames/urls";

export const BLANK_IMAGE = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
export const BLOCKED_REMOTE_CLASS = "rich-editor-blocked-remote-image";
export const ORIGINAL_SRC = "data-tolv-original-src";

let allowed = false;

export const remoteImagesAllowed = (): boolean => allowed;

export function setRemoteImagesAllowed(value: boolean): void {
  allowed = value;
}

// The attributes that carry an image's address onto a new element.
export function imageSourceAttributes(src: string, allow: boolean = allowed): Record<string, string> {
  if (allow || !isRemoteImageSource(src)) return { src };
  return { src: BLANK_IMAGE, [ORIGINAL_SRC]: src, class: BLOCKED_REMOTE_CLASS };
}
