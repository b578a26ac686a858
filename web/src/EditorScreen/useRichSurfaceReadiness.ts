// When the live editor mounts behind the preview and when it takes over, without a jump of the scroll position.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { whenInputRests } from "./inputRest";

const hasFrames = () => typeof requestAnimationFrame === "function";

export function useRichSurfaceReadiness(documentId: string, documentPath: string | null, suspended: boolean) {
  const documentSurfaceRef = useRef<HTMLElement | null>(null);
  const [richSurfaceMounted, setMounted] = useState(false);
  const [richSurfaceReady, setReady] = useState(false);
  const frames = useRef<number[]>([]);
  // Builds the editor without waiting for input to rest (a key that the rendered view cannot take).
  const mountNow = useCallback(() => setMounted(true), []);

  useEffect(() => {
    setMounted(false);
    setReady(false);
    if (suspended) return;
    if (!hasFrames()) {
      setMounted(true);
      return;
    }
    // The preview is painted first; the editor builds once keys and pointer rest (a key meanwhile shows at once).
    let cancelRest: (() => void) | undefined;
    const first = requestAnimationFrame(() => {
      const second = requestAnimationFrame(() => {
        cancelRest = whenInputRests(() => setMounted(true));
      });
      frames.current.push(second);
    });
    frames.current.push(first);
    return () => {
      for (const f of frames.current) cancelAnimationFrame(f);
      frames.current = [];
      cancelRest?.();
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

  return { documentSurfaceRef, handleRichSurfaceReady, mountNow, richSurfaceMounted, richSurfaceReady };
}
