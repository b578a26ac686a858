// When the live editor mounts behind the preview and when it takes over, without a jump of the scroll position.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

const hasFrames = () => typeof requestAnimationFrame === "function";
// How long keys and pointer must rest before the editor builds, and the longest it waits for that.
export const INPUT_QUIET_MS = 250;
export const LONGEST_WAIT_MS = 1500;

export function useRichSurfaceReadiness(documentId: string, documentPath: string | null, suspended: boolean) {
  const documentSurfaceRef = useRef<HTMLElement | null>(null);
  const [richSurfaceMounted, setMounted] = useState(false);
  const [richSurfaceReady, setReady] = useState(false);
  const frames = useRef<number[]>([]);

  useEffect(() => {
    setMounted(false);
    setReady(false);
    if (suspended) return;
    if (!hasFrames()) {
      setMounted(true);
      return;
    }
    // Building the editor holds the page for a while (a long document: most of a second), so it starts once the
    // user has left keys and pointer alone for a moment: a key typed into the rendered view meanwhile shows at once.
    let lastInput = performance.now();
    const onInput = () => {
      lastInput = performance.now();
    };
    const inputs = ["keydown", "mousedown", "wheel"] as const;
    for (const type of inputs) window.addEventListener(type, onInput, { capture: true, passive: true });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const first = requestAnimationFrame(() => {
      const second = requestAnimationFrame(() => {
        const began = performance.now();
        const check = () => {
          const now = performance.now();
          const quiet = now - lastInput;
          if (quiet >= INPUT_QUIET_MS || now - began >= LONGEST_WAIT_MS) setMounted(true);
          else timer = setTimeout(check, Math.min(INPUT_QUIET_MS - quiet, LONGEST_WAIT_MS - (now - began)));
        };
        timer = setTimeout(check, INPUT_QUIET_MS);
      });
      frames.current.push(second);
    });
    frames.current.push(first);
    return () => {
      for (const f of frames.current) cancelAnimationFrame(f);
      frames.current = [];
      if (timer !== undefined) clearTimeout(timer);
      for (const type of inputs) window.removeEventListener(type, onInput, { capture: true });
    };
  }, [documentId, documentPath, suspended]);

  const savedTop = useRef(0);
  const handleRichSurfaceReady = useCallback(() => {
    savedTop.current = documentSurfaceRef.current?.scrollTop ?? 0;
    setReady(true);
  }, []);

  // Written back as soon as the preview has gone, and once more a frame later.
  useLayoutEffect(() => {
    if (!richSurfaceReady) return;
    const restore = () => {
      if (documentSurfaceRef.current) documentSurfaceRef.current.scrollTop = savedTop.current;
    };
    restore();
    if (!hasFrames()) return;
    const f = requestAnimationFrame(restore);
    return () => cancelAnimationFrame(f);
  }, [richSurfaceReady]);

  return { documentSurfaceRef, handleRichSurfaceReady, richSurfaceMounted, richSurfaceReady };
}
