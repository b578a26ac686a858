// The lightest surface: a read-only view of a text too large for any editor, drawing only the rows on screen.
import { useEffect, useMemo, useRef, useState } from "react";
import "./largeSourceView.css";
import { rowStarts, rowsText, rowWindow } from "./largeSourceRows";

const ROW_HEIGHT = 20; // px; the style sheet gives the rows the same line height

// The keys a reader scrolls with; the engine scrolls a plain box only for some of them.
function scrollStep(key: string, page: number): number | "start" | "end" | null {
  switch (key) {
    case "Home":
      return "start";
    case "End":
      return "end";
    case "PageDown":
    case " ":
      return Math.max(ROW_HEIGHT, page - ROW_HEIGHT);
    case "PageUp":
      return -Math.max(ROW_HEIGHT, page - ROW_HEIGHT);
    case "ArrowDown":
      return ROW_HEIGHT;
    case "ArrowUp":
      return -ROW_HEIGHT;
    default:
      return null;
  }
}

export function LargeSourceView({ text, label, autoFocus = false }: { text: string; label: string; autoFocus?: boolean }) {
  const starts = useMemo(() => rowStarts(text), [text]);
  const boxRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const measure = () => setView({ top: box.scrollTop, height: box.clientHeight });
    measure();
    if (autoFocus) box.focus();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
    // Only when first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const rows = rowWindow(starts.length, ROW_HEIGHT, view.top, view.height);
  return (
    <div
      ref={boxRef}
      className="large-source-view"
      tabIndex={0}
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-label={label}
      data-rows={starts.length}
      data-first-row={rows.first}
      onKeyDown={(e) => {
        const box = e.currentTarget;
        const step = scrollStep(e.key, box.clientHeight);
        if (step === null || e.altKey || e.shiftKey) return;
        e.preventDefault();
        if (step === "start") box.scrollTop = 0;
        else if (step === "end") box.scrollTop = box.scrollHeight;
        else box.scrollTop += step;
      }}
      onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
    >
      <div className="large-source-view-box" style={{ height: rows.boxHeight }}>
        <pre className="large-source-view-rows" style={{ top: rows.offset }}>
          {rowsText(text, starts, rows.first, rows.last)}
        </pre>
      </div>
    </div>
  );
}
