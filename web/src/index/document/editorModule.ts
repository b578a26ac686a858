// The editing surface's module, loaded once per page: every request shares the one load, and a failed load is
// forgotten so that the next request tries again.
import { lazy } from "react";
import { recordMeasure, recordTimestamp } from "../performance";

type EditorModule = typeof import("../../EditorScreen/EditorScreen");

let loading: Promise<EditorModule> | null = null;

export function loadEditorScreenModule(): Promise<EditorModule> {
  if (!loading) {
    recordTimestamp("editor-screen-import-start");
    loading = import("../../EditorScreen/EditorScreen").then(
      (module) => {
        recordTimestamp("editor-screen-import-end");
        recordMeasure("editor-screen-import", "editor-screen-import-start", "editor-screen-import-end");
        return module;
      },
      (error) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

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
