// When the live editor mounts behind the preview and when it takes over, without a jump of the scroll position.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

const hasFrames = () => typeof requestAnimationFrame === "function";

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
    const first = requestAnimationFrame(() => {
      const second = requestAnimationFrame(() => setMounted(true));
      frames.current.push(second);
    });
    frames.current.push(first);
    return () => {
      for (const f of frames.current) cancelAnimationFrame(f);
      frames.current = [];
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
