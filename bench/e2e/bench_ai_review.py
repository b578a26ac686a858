"""AI review figures in the real engine, through the test build's rich-editor page hook, as "name: value" lines.

ai_diff_ms_1200_tokens: the word difference of two texts of 1,200 tokens together (600 each), median of 20 runs;
_worst is the slowest pair (prose with a few words changed, prose rewritten throughout, and lines of list items).
ai_stream_render_ms_p95: the page's work for one streamed delta (tidying, the editor's preview, the review card, the
layout) while an answer of 300 deltas streams over a paragraph in the middle of a 180,000-character document; p95
over the deltas, for an inline answer (the headline figure) and a multi-paragraph one; _worst is the larger p95,
_max the slowest single delta.
"""
import pathlib
import random
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "rich_editor.js"
SIZE = 180_000
UNIT = ("## Section\n\nSome *text* with **strong**, `code` and a [link](notes.md) in a paragraph of prose that "
        "runs on for a while.\n\n* one\n* two\n\n```js\nlet x = 1;\n```\n\n")

WORDS = ("the quick brown fox jumps over a lazy dog while many other words keep the text going on and on "
         "as prose does in notes letters and documents of every kind").split()


def prose(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words))


def pairs():
    rng = random.Random(7)
    # 300 words and 299 spaces: about 600 tokens a side.
    a = prose(rng, 300)
    few = a.split(" ")
    for i in range(0, 300, 30):
        few[i] = "changed"
    b = prose(rng, 300)
    items_a = "\n".join("- " + prose(rng, 4) for _ in range(60))
    items_b = "\n".join("- " + prose(rng, 4) for _ in range(60))
    return {"few_words": (a, " ".join(few)), "rewritten": (a, b), "list_items": (items_a, items_b)}


DIFF = """
const m = await window.__tolvRichEditor.aiBench();
m.diffTimes(args.a, args.b, 5);
return m.diffTimes(args.a, args.b, 20);
"""

STREAM = """
const h = window.__tolvRichEditor;
const m = await h.aiBench();
const a = h.adapter();
const view = document.querySelector("#tolv-rich-editor-test .ProseMirror");
// The paragraph in the middle of the document, as the selection.
const ps = view.querySelectorAll(":scope > p");
const p = ps[Math.floor(ps.length / 2)];
p.scrollIntoView({ block: "center" });
const sel = window.getSelection();
sel.selectAllChildren(p);
await new Promise((r) => requestAnimationFrame(r));
const ctx = a.getSelectionContext();
const range = { from: ctx.from, to: ctx.to };
m.streamRenderTimes(a, range, args.deltas.slice(0, 20), false);
return m.streamRenderTimes(a, range, args.deltas, false);
"""


def deltas(multi):
    rng = random.Random(3)
    out = []
    for i in range(300):
        word = rng.choice(WORDS) + " "
        if multi and i % 40 == 39:
            word += "\n\n"
        out.append(word)
    return out


def p95(values):
    values = sorted(values)
    return values[max(0, int(len(values) * 0.95) - 1)]


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "ai.md"
    doc.write_text("# Bench\n")
    text = (UNIT * (SIZE // len(UNIT) + 1))[:SIZE].rsplit("\n\n", 1)[0] + "\n"
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench-ai.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        diffs = {}
        for name, (a, b) in pairs().items():
            diffs[name] = statistics.median(app.eval(DIFF, a=a, b=b, timeout=60))
        app.eval("return await window.__tolvRichEditor.mount(args.doc);", doc=text, timeout=120)
        inline = app.eval(STREAM, deltas=deltas(False), timeout=300)
        app.eval("return await window.__tolvRichEditor.mount(args.doc);", doc=text, timeout=120)
        block = app.eval(STREAM, deltas=deltas(True), timeout=300)
    finally:
        app.quit()
    print("ai_diff_ms_1200_tokens: %.2f" % diffs["few_words"])
    print("ai_diff_ms_1200_tokens_worst: %.2f" % max(diffs.values()))
    print("ai_stream_render_ms_p95: %.2f" % p95(inline))
    print("ai_stream_render_ms_p95_worst: %.2f" % max(p95(inline), p95(block)))
    print("ai_stream_render_ms_max: %.2f" % max(inline + block))
    sys.stdout.flush()


figures.measure(main, [
    "ai_diff_ms_1200_tokens",
    "ai_diff_ms_1200_tokens_worst",
    "ai_stream_render_ms_p95",
    "ai_stream_render_ms_p95_worst",
    "ai_stream_render_ms_max",
])
figures.done()
