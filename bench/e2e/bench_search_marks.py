"""Search-mark figures in the real engine, through the test build's rich-editor page hook, as "name: value" lines.

search_decorations_ms_250k: one recompute of the search marks on a document of about 250,000 positions; the
typical figure is the median over a set of queries (common and rare words, two letters, mixed case, no hit, text
after a dotted capital I), each the median of 5 runs; _worst is the slowest query's median; _cold is the first recompute after the document
was loaded, which lower-cases every text node once (later states reuse the lowered text of unchanged nodes).
search_draw_ms_250k: the same queries dispatched to the editor, recompute and drawing of the marks together.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "rich_editor.js"
# About 0.9 positions per character: 280,000 characters give just over 250,000 positions.
CHARS = 280_000

UNIT = ("## Section about things\n\nSome *text* with **strong** words, `code` and a [link](notes.md) in a paragraph "
        "of prose that runs on for a while in the way the other ones do.\n\n* one item in the list\n* two items\n\n"
        "> A quote from İstanbul, with Ünïcödé letters and the word Straße.\n\n```js\nlet text = 1;\n```\n\n")
QUERIES = ["the", "text", "in", "ZZZZ", "Straße", "İstanbul", "a paragraph of prose", "TEXT", "it"]

RUN = """
const h = window.__tolvRichEditor;
const out = [];
for (const q of args.queries) {
  const runs = [];
  let hits = 0, size = 0, draw = [];
  for (let i = 0; i < 5; i++) {
    const r = await h.searchRecompute(q);
    runs.push(r.ms); draw.push(r.drawMs); hits = r.hits; size = r.size;
  }
  runs.sort((a, b) => a - b); draw.sort((a, b) => a - b);
  out.push({ q, ms: runs[2], draw: draw[2], hits, size });
}
return out;
"""


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "search.md"
    doc.write_text("# Bench\n")
    text = (UNIT * (CHARS // len(UNIT) + 1))[:CHARS].rsplit("\n\n", 1)[0] + "\n"
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench-search.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        app.eval("return await window.__tolvRichEditor.mount(args.doc);", doc=text, timeout=120)
        # The first recompute on a document lowers every text node; later ones reuse that.
        cold = app.eval("return await window.__tolvRichEditor.searchRecompute(args.q);", q="the", timeout=120)
        app.eval(RUN, queries=QUERIES[:2], timeout=120)
        results = app.eval(RUN, queries=QUERIES, timeout=300)
    finally:
        app.quit()
    ms = [r["ms"] for r in results]
    draw = [r["draw"] for r in results]
    worst = max(results, key=lambda r: r["ms"])
    print("search_decorations_ms_250k: %.1f" % statistics.median(ms))
    print("search_decorations_ms_250k_worst: %.1f" % max(ms))
    print("search_decorations_ms_250k_cold: %.1f" % cold["ms"])
    print("search_decorations_positions: %d" % results[0]["size"])
    print("search_decorations_worst_hits: %d" % worst["hits"])
    print("search_draw_ms_250k: %.1f" % statistics.median(draw))
    print("search_draw_ms_250k_worst: %.1f" % max(draw))
    sys.stdout.flush()


figures.measure(main, [
    "search_decorations_ms_250k",
    "search_decorations_ms_250k_worst",
    "search_decorations_ms_250k_cold",
    "search_decorations_positions",
    "search_decorations_worst_hits",
    "search_draw_ms_250k",
    "search_draw_ms_250k_worst",
])
figures.done()
