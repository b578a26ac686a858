// Calls `place` whenever the window resizes or anything in it scrolls (capture, so inner scrollers count too), for
// popups placed against the page; answers the remover.
export function followLayout(place: () => void): () => void {
  window.addEventListener("resize", place);
  window.addEventListener("scroll", place, true);
  return () => {
    window.removeEventListener("resize", place);
    window.removeEventListener("scroll", place, true);
  };
}
