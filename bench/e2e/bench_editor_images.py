"""Local images in the rich editor, in the real engine, as "name: value" lines.

local_images_first_viewport_ms: a document of 300 local images (small PNGs), from the rich editor's ready (the moment
its root is marked) to the first frame where every image of the first viewport shows its picture; median of 3 opens. _worst: the slowest open, with 300 larger,
incompressible images.
"""
import os
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from images import noise_png_bytes, png_bytes  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

COUNT = 300
RUNS = 3

# Page-side: the time of ready, then of the first frame where every image in the window shows a picture.
WATCH = """
(() => {
  if (location.search.includes("view=settings")) return;
  // Ready as the surface marks it, taken at once rather than at the next frame.
  new MutationObserver(() => {
    if (window.__imagesReadyAt === undefined && document.querySelector(".rich-editor-root[data-ready=true]"))
      window.__imagesReadyAt = performance.now();
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-ready"] });
  const tick = () => {
    const root = window.__imagesReadyAt !== undefined && document.querySelector(".rich-editor-root[data-ready=true]");
    if (root) {
      const imgs = Array.from(root.querySelectorAll("img:not(.ProseMirror-separator)"));
      const near = imgs.filter((i) => { const b = i.getBoundingClientRect(); return b.top < innerHeight && b.bottom > 0; });
      if (imgs.length >= %d && near.length > 0 &&
          near.every((i) => (i.getAttribute("src") || "").startsWith("data:image/") && i.complete && i.naturalWidth > 0)) {
        window.__imagesShownAt = performance.now();
        return;
      }
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})();
""" % COUNT


def make_doc(folder, pngs):
    (folder / "pics").mkdir(parents=True, exist_ok=True)
    for i in range(COUNT):
        (folder / "pics" / ("img%03d.png" % i)).write_bytes(pngs(i))
    doc = folder / "many.md"
    doc.write_text("# Many\n\n" + "".join("![pic %d](pics/img%03d.png)\n\n" % (i, i) for i in range(COUNT)))
    return doc


def open_once(program, work, doc):
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(work / "watch.js"), log_path=str(work / "bench-images.log"))
    try:
        app.wait_window("main")
        app.wait("window.__imagesShownAt !== undefined", timeout=60)
        return app.value("window.__imagesShownAt - window.__imagesReadyAt")
    finally:
        app.quit()


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    (work / "watch.js").write_text(WATCH)
    small = png_bytes(40, 120, (40, 120, 200))
    small_doc = make_doc(work / "images-small", lambda i: small)
    noisy = [noise_png_bytes(240, 180, i) for i in range(20)]
    large_doc = make_doc(work / "images-large", lambda i: noisy[i % 20])
    typical = [open_once(program, work, small_doc) for _ in range(RUNS)]
    worst = [open_once(program, work, large_doc) for _ in range(RUNS)]
    print("local_images_first_viewport_ms: %.1f" % statistics.median(typical))
    print("local_images_first_viewport_ms_worst: %.1f" % max(typical + worst))
    sys.stdout.flush()


if __name__ == "__main__":
    os.environ.setdefault("NO_AT_BRIDGE", "1")
    figures.measure(main, [
        "local_images_first_viewport_ms",
        "local_images_first_viewport_ms_worst",
    ])
    figures.done()
