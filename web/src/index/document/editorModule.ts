// The editing surface's module, loaded once per page: every request shares the one load, and a failed load is
// forgotten so that the next request tries again.
import { lazy } from "react";
import { lazyModule } from "../lazyModule";

export const loadEditorScreenModule = lazyModule("editor-screen", () => import("../../EditorScreen/EditorScreen"));

export const LazyEditorScreen = lazy(() => loadEditorScreenModule().then((m) => ({ default: m.EditorScreen })));

// For an idle moment: the idle callback where the page has one, else one frame and then a zero-delay timer (the
// path in this webview). Answers the cancel.
export function scheduleEditorPrefetch(): () => void {
  const load = () => void loadEditorScreenModule().catch(() => undefined);
  const w = window as Window & {
    requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number;
    cancelIdleCallback?: (handle: number) => void;
  };
  if (typeof w.requestIdleCallback === "function") {
    const handle = w.requestIdleCallback(load, { timeout: 2500 });
    return () => w.cancelIdleCallback?.(handle);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(load, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}
