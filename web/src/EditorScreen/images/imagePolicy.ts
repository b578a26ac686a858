// What an image in the rendered document may show: remote images stay blank unless the user allowed them, local
// images are turned into data URLs by the host, those near the viewport first and the rest a few per idle tick.
import { nativeApi } from "../../index/native/nativeApi";
import { recordDuration, startSpan } from "../../index/performance";
import { isRemoteImageSource, needsNoLocalResolution } from "../../tableFrames";
import { BLANK_IMAGE, BLOCKED_REMOTE_CLASS, ORIGINAL_SRC } from "./remoteImageGate";

export { BLANK_IMAGE, BLOCKED_REMOTE_CLASS, ORIGINAL_SRC };
export const RESOLVED_SRC = "data-tolv-resolved-src";
export const RESOLVED_KEY = "data-tolv-resolved-key";
export const RESOLVED_URL = "data-tolv-resolved-url";

export const VISIBILITY_MARGIN_PX = 900;
export const IDLE_BATCH = 12;
export const IDLE_TIMEOUT_MS = 2000;
export const IDLE_FALLBACK_MS = 120;
export const CACHE_LIMIT = 400;

export type PolicyMode = "visibleFirst" | "all";
export type Trigger = "visible" | "idle" | "all";
export type ResolveImage = (documentPath: string, src: string) => Promise<string | null>;

export interface PolicyOptions {
  mode?: PolicyMode;
  // The host call; the facade's unless a test gives its own.
  resolve?: ResolveImage;
}

const hostResolve: ResolveImage = (path, src) => nativeApi.resolveLocalImageSource(path, src);

export const isLocalImageSource = (src: string) => src.trim() !== "" && !needsNoLocalResolution(src);

export function effectiveSource(img: Element): string {
  const original = img.getAttribute(ORIGINAL_SRC);
  const src = img.getAttribute("src") ?? "";
  if (original !== null && needsNoLocalResolution(src)) return original;
  return src;
}

export function applyRemoteRule(img: Element, src: string, allowed: boolean): void {
  img.setAttribute(ORIGINAL_SRC, src);
  img.setAttribute(RESOLVED_SRC, src);
  img.setAttribute(RESOLVED_KEY, "remote\0" + src);
  img.removeAttribute(RESOLVED_URL);
  if (allowed) {
    if (img.getAttribute("src") !== src) img.setAttribute("src", src);
    img.classList.remove(BLOCKED_REMOTE_CLASS);
  } else {
    if (img.getAttribute("src") !== BLANK_IMAGE) img.setAttribute("src", BLANK_IMAGE);
    img.classList.add(BLOCKED_REMOTE_CLASS);
  }
}

// Per root: key -> the pending or settled host call. A Map keeps insertion order, so the oldest goes first.
const caches = new WeakMap<Element, Map<string, Promise<string | null>>>();

function cacheOf(root: Element) {
  let cache = caches.get(root);
  if (!cache) {
    cache = new Map();
    caches.set(root, cache);
  }
  return cache;
}

export function cachedResolution(root: Element, key: string): Promise<string | null> | undefined {
  return caches.get(root)?.get(key);
}

function requestResolution(root: Element, path: string, src: string, trigger: Trigger, resolve: ResolveImage) {
  const cache = cacheOf(root);
  const key = path + "\0" + src;
  const cached = cache.get(key);
  if (cached) return cached;
  const started = performance.now();
  const forget = () => {
    if (cache.get(key) === promise) cache.delete(key);
  };
  const promise: Promise<string | null> = (async () => {
    let url: string | null = null;
    try {
      url = await resolve(path, src);
    } catch {
      url = null;
    }
    const ok = typeof url === "string" && url !== "";
    recordDuration("rich-editor-local-image-resolve", started, { trigger, srcChars: src.length, resolved: ok });
    if (!ok) {
      forget();
      return null;
    }
    return url;
  })();
  cache.set(key, promise);
  while (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  return promise;
}

interface PolicyRun {
  root: Element;
  path: string | null;
  disposed: boolean;
  resolve: ResolveImage;
}

function srcStillSource(img: Element, src: string) {
  const current = img.getAttribute("src") ?? "";
  return current === src || (img.getAttribute(ORIGINAL_SRC) === src && needsNoLocalResolution(current));
}

function resolveElement(run: PolicyRun, img: Element, trigger: Trigger): Promise<void> | undefined {
  if (run.disposed || !run.path) return;
  const src = effectiveSource(img);
  if (src.trim() === "" || needsNoLocalResolution(src)) return;
  const key = run.path + "\0" + src;
  if (img.getAttribute(RESOLVED_KEY) === key) {
    const url = img.getAttribute(RESOLVED_URL);
    if (url !== null) {
      if (img.getAttribute("src") === src) img.setAttribute("src", url);
      return;
    }
    if (img.getAttribute(ORIGINAL_SRC) === src && needsNoLocalResolution(img.getAttribute("src") ?? "")) return;
  } else {
    img.removeAttribute(RESOLVED_URL);
  }
  img.setAttribute(RESOLVED_KEY, key);
  img.setAttribute(RESOLVED_SRC, src);
  return requestResolution(run.root, run.path, src, trigger, run.resolve).then((url) => {
    if (url === null || run.disposed || img.getAttribute(RESOLVED_KEY) !== key || !srcStillSource(img, src)) return;
    img.setAttribute(ORIGINAL_SRC, src);
    img.setAttribute(RESOLVED_URL, url);
    img.setAttribute("src", url);
  });
}

// Already showing its data URL for this document: nothing to watch (the policy runs again on every edit).
function showsResolved(img: Element, path: string): boolean {
  const url = img.getAttribute(RESOLVED_URL);
  return url !== null && img.getAttribute("src") === url && img.getAttribute(RESOLVED_KEY) === path + "\0" + effectiveSource(img);
}

function nearViewport(img: Element): boolean {
  const box = img.getBoundingClientRect();
  return box.top < window.innerHeight + VISIBILITY_MARGIN_PX && box.bottom > -VISIBILITY_MARGIN_PX;
}

function scheduleIdle(fn: () => void): () => void {
  const w = window as Window & {
    requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number;
    cancelIdleCallback?: (id: number) => void;
  };
  if (typeof w.requestIdleCallback === "function") {
    const id = w.requestIdleCallback(fn, { timeout: IDLE_TIMEOUT_MS });
    return () => w.cancelIdleCallback?.(id);
  }
  const id = setTimeout(fn, IDLE_FALLBACK_MS);
  return () => clearTimeout(id);
}

export type Disposer = () => void;

export function applyImagePolicy(
  root: Element | null | undefined,
  documentPath: string | null,
  allowRemote: boolean,
  options: PolicyOptions = {},
): Disposer | undefined {
  if (!root) return undefined;
  const mode = options.mode ?? "visibleFirst";
  const span = startSpan("rich-editor-image-policy");
  const run: PolicyRun = { root, path: documentPath, disposed: false, resolve: options.resolve ?? hostResolve };
  const queued: Element[] = [];
  let remote = 0;
  for (const img of Array.from(root.querySelectorAll("img"))) {
    const src = effectiveSource(img);
    if (src === "") continue;
    if (isRemoteImageSource(src)) {
      remote += 1;
      applyRemoteRule(img, src, allowRemote);
      continue;
    }
    img.classList.remove(BLOCKED_REMOTE_CLASS);
    if (documentPath && isLocalImageSource(src)) queued.push(img);
  }
  span.end({ localImageCount: queued.length, remoteImageCount: remote, mode });

  const noLayout = typeof window === "undefined" || typeof root.getBoundingClientRect !== "function";
  if (mode === "all" || noLayout) {
    for (const img of queued) void resolveElement(run, img, "all");
    return () => {
      run.disposed = true;
    };
  }

  const later: Element[] = [];
  for (const img of queued) {
    if (nearViewport(img)) void resolveElement(run, img, "visible");
    else if (!showsResolved(img, documentPath!)) later.push(img);
  }
  const pending = new Set(later);
  let observer: IntersectionObserver | null = null;
  if (later.length > 0 && typeof IntersectionObserver === "function") {
    observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting || !pending.has(entry.target)) continue;
          pending.delete(entry.target);
          observer?.unobserve(entry.target);
          void resolveElement(run, entry.target, "visible");
        }
      },
      { rootMargin: `${VISIBILITY_MARGIN_PX}px 0px ${VISIBILITY_MARGIN_PX}px 0px` },
    );
    for (const img of later) observer.observe(img);
  }
  let cancelIdle: (() => void) | null = null;
  const idle = () => {
    cancelIdle = null;
    if (run.disposed) return;
    let taken = 0;
    for (const img of Array.from(pending)) {
      if (taken >= IDLE_BATCH) break;
      pending.delete(img);
      observer?.unobserve(img);
      void resolveElement(run, img, "idle");
      taken += 1;
    }
    if (pending.size > 0) cancelIdle = scheduleIdle(idle);
    else observer?.disconnect();
  };
  if (pending.size > 0) cancelIdle = scheduleIdle(idle);
  return () => {
    run.disposed = true;
    observer?.disconnect();
    cancelIdle?.();
  };
}

export async function resolveAllImages(root: Element | null | undefined, documentPath: string | null,
  allowRemote: boolean, options: Omit<PolicyOptions, "mode"> = {}): Promise<void> {
  if (!root) return;
  applyImagePolicy(root, documentPath, allowRemote, { ...options, mode: "all" });
  const waits: Promise<unknown>[] = [];
  for (const img of Array.from(root.querySelectorAll("img"))) {
    if (!isLocalImageSource(effectiveSource(img))) continue;
    const key = img.getAttribute(RESOLVED_KEY);
    const pending = key === null ? undefined : cachedResolution(root, key);
    if (pending) waits.push(pending.catch(() => null));
  }
  await Promise.all(waits);
}

// Before the preview's HTML reaches the page, so a blocked image is never requested.
// The preview calls it on each render: the last answer is kept.
let lastBlocked: { html: string; out: string } | null = null;

export function blockRemoteImagesInHtml(html: string, allowed: boolean): string {
  if (allowed || !html.includes("<img") || typeof document === "undefined") return html;
  if (lastBlocked?.html === html) return lastBlocked.out;
  const out = blockedHtml(html);
  lastBlocked = { html, out };
  return out;
}

function blockedHtml(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  let changed = false;
  for (const img of Array.from(template.content.querySelectorAll("img"))) {
    const src = img.getAttribute("src") ?? "";
    if (!isRemoteImageSource(src)) continue;
    applyRemoteRule(img, src, false);
    changed = true;
  }
  return changed ? template.innerHTML : html;
}
