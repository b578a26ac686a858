// Holds every toast at the start of its fading animation, so that a busy machine can still measure and picture it;
// `window.__releaseToasts()` lets them run out (each then goes as its animation ends).
(() => {
  const held = new Set();
  const hold = () => {
    for (const toast of document.querySelectorAll(".toast")) {
      if (held.has(toast)) continue;
      held.add(toast);
      for (const a of toast.getAnimations()) a.pause();
    }
  };
  window.__releaseToasts = () => {
    for (const toast of held) for (const a of toast.getAnimations()) a.finish();
    held.clear();
  };
  const start = () => new MutationObserver(hold).observe(document.documentElement, { childList: true, subtree: true });
  if (document.documentElement) start();
  else document.addEventListener("DOMContentLoaded", start);
})();
