// The editing surface's module, loaded once per page: every request shares the one load, and a failed load is
// forgotten so that the next request tries again.
import { useLayoutEffect, useState } from "react";
import { builtinFacesWithin } from "../index/chrome/builtinFaces";
import { lazyModule } from "../index/lazyModule";

type EditorScreenModule = typeof import("../EditorScreen/EditorScreen");
export type EditorScreenComponent = EditorScreenModule["EditorScreen"];

export const loadEditorScreenModule = lazyModule("editor-screen", () => import("../EditorScreen/EditorScreen"));

let loaded: EditorScreenComponent | null = null;

// The surface's component once its module is there, null before. Asked for from the window's first render, so the
// module loads while the window starts up. Not a Suspense boundary: React holds a boundary's content back for up
// to 300 ms after its fallback showed, and the document would show that much later.
export function useEditorScreenComponent(): EditorScreenComponent | null {
  const [component, setComponent] = useState<EditorScreenComponent | null>(() => loaded);
  const [attempt, setAttempt] = useState(0);
  // Asked for before the window's first frame, like the start-up requests.
  useLayoutEffect(() => {
    if (component) return;
    let live = true;
    let retry: ReturnType<typeof setTimeout> | undefined;
    // The document is first laid out once the body faces are there (or a little later at most).
    Promise.all([loadEditorScreenModule(), builtinFacesWithin()]).then(
      ([m]) => {
        loaded = m.EditorScreen;
        if (live) setComponent(() => m.EditorScreen);
      },
      // A load that failed is tried again a little later: the window cannot show its document without it.
      () => {
        if (live) retry = setTimeout(() => setAttempt((n) => n + 1), 1000);
      },
    );
    return () => {
      live = false;
      if (retry !== undefined) clearTimeout(retry);
    };
  }, [component, attempt]);
  return component;
}
