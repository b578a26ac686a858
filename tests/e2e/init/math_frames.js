// Notes, for every animation frame that shows the document's text, how many formulas are typeset and how many
// still show their TeX (each change once); rAF callbacks run right before the frame is painted.
(() => {
  const frames = [];
  window.__tolvMathFrames = frames;
  let last = "";
  const tick = () => {
    const surface = document.querySelector(".editor-document-surface");
    const text = surface ? surface.textContent : "";
    if (text.includes("Formula check")) {
      const frame = {
        marker: surface.querySelector("h1")?.textContent ?? "",
        raw: surface.querySelectorAll(".tolv-math-source, .rich-math-render-target:not(.tolv-math-rendered)").length,
        typeset: surface.querySelectorAll(".katex").length,
      };
      // Only frames that differ from the one before are kept.
      const key = JSON.stringify(frame);
      if (key !== last) frames.push(frame);
      last = key;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})();
