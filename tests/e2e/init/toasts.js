// Every toast text the page shows, in order: a toast goes after a few seconds, and a busy machine may take longer
// than that to reach the step that looks for it.
(() => {
  const seen = [];
  window.__toastsSeen = seen;
  const look = () => {
    for (const toast of document.querySelectorAll(".toast")) {
      const text = toast.textContent ?? "";
      if (text && seen.at(-1) !== text) seen.push(text);
    }
  };
  const start = () => new MutationObserver(look).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  if (document.documentElement) start();
  else document.addEventListener("DOMContentLoaded", start);
})();
