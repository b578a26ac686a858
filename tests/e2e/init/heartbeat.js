// A page heartbeat for the benchmarks: the longest gap between two ticks of a 10 ms timer is the longest time the
// page could not run a task (so could not take a key or a close request), and the first frame that shows a
// document surface with content is when the window stops being blank.
(() => {
  const beat = { started: performance.now(), last: performance.now(), longest: 0, firstScreen: null };
  window.__tolvHeartbeat = beat;
  setInterval(() => {
    const now = performance.now();
    beat.longest = Math.max(beat.longest, now - beat.last);
    beat.last = now;
  }, 10);
  const shown = () => {
    const area = document.querySelector(".source-fallback-editor");
    if (area && area.value.length > 0) return true;
    if (document.querySelector(".large-source-view-rows")?.textContent) return true;
    const rich = document.querySelector(".rich-editor-live-surface.is-ready .ProseMirror, .rich-editor-preview-surface article");
    return !!rich && rich.textContent.length > 0;
  };
  const frame = () => {
    if (shown()) beat.firstScreen = performance.timeOrigin + performance.now();
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();
