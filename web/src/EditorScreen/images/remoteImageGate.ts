// Whether this window may fetch images from remote addresses, and the form a blocked image has before it reaches a
// live document: an image element starts loading as soon as its `src` is set, attached or not, so the address must
// never be put there while blocked. Blocked until the settings say otherwise.
import { isRemoteImageSource } from "../../tableFrames/urls";

export const BLANK_IMAGE = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";
export const BLOCKED_REMOTE_CLASS = "rich-editor-blocked-remote-image";
export const ORIGINAL_SRC = "data-tolv-original-src";

let allowed = false;
const listeners = new Set<() => void>();

export const remoteImagesAllowed = (): boolean => allowed;

// Listeners hear of a change after the current task's work (the setter runs while a surface renders).
export function setRemoteImagesAllowed(value: boolean): void {
  if (value === allowed) return;
  allowed = value;
  queueMicrotask(() => {
    for (const listener of Array.from(listeners)) listener();
  });
}

// What was drawn under the other setting and is not redrawn by the image policy (diagrams) listens here.
export function onRemoteImagesChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

// A page keeps the content-security policy it was loaded with, so one loaded while remote images were blocked
// refuses them until it loads again, whatever the setting says now: an image it refuses shows the blocked
// placeholder rather than a broken picture.
export function showRefusedImagesBlocked(doc: Document): () => void {
  const onRefused = (event: Event) => {
    const violation = event as SecurityPolicyViolationEvent;
    if (!String(violation.effectiveDirective).startsWith("img-src")) return;
    // The engine names the document as the target, not the image: found by the refused address.
    const target = event.target instanceof HTMLImageElement ? [event.target] : Array.from(doc.querySelectorAll("img"));
    for (const img of target) {
      const src = img.getAttribute("src") ?? "";
      if (!isRemoteImageSource(src) || (img !== event.target && img.src !== violation.blockedURI)) continue;
      img.setAttribute(ORIGINAL_SRC, src);
      img.setAttribute("src", BLANK_IMAGE);
      img.classList.add(BLOCKED_REMOTE_CLASS);
    }
  };
  doc.addEventListener("securitypolicyviolation", onRefused);
  return () => doc.removeEventListener("securitypolicyviolation", onRefused);
}

// HTML for other programs (the clipboard): each blocked image with its own address again. Parsed into a template,
// whose content is inert, so nothing is fetched here.
export function withOriginalImageSources(html: string): string {
  if (!html.includes(ORIGINAL_SRC) || typeof document === "undefined") return html;
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const img of Array.from(template.content.querySelectorAll(`img[${ORIGINAL_SRC}]`))) {
    if (img.getAttribute("src") !== BLANK_IMAGE) continue;
    img.setAttribute("src", img.getAttribute(ORIGINAL_SRC)!);
    img.removeAttribute(ORIGINAL_SRC);
    img.classList.remove(BLOCKED_REMOTE_CLASS);
    if (img.classList.length === 0) img.removeAttribute("class");
  }
  return template.innerHTML;
}

// The attributes that carry an image's address onto a new element.
export function imageSourceAttributes(src: string, allow: boolean = allowed): Record<string, string> {
  if (allow || !isRemoteImageSource(src)) return { src };
  return { src: BLANK_IMAGE, [ORIGINAL_SRC]: src, class: BLOCKED_REMOTE_CLASS };
}
