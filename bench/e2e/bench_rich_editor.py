"""Rich-editor figures in the real engine, through the test build's page hook, as "name: value" lines.

rich_editor_create_ms_180k: building the editor on a 180,000-character document (module already loaded).
rich_serialize_ms_180k: the editor's own serialisation to Markdown after an edit (one typed character in a block),
median over those that ran while the keys below were typed. Unchanged blocks keep their Markdown between
serialisations, so serialising an unchanged document again says nothing of an edit's cost.
rich_serialize_ms_180k_cold: the first serialisation after building the editor, with nothing kept yet.
rich_keystroke_ms_p95_180k: a real key press in the middle of it to the frame after it, p95 over the keys whose
frame came within 20 s of the last of 200 presses (their count is printed too).
Each for a mixed document (the headline figure) and, as _worst, a list-heavy one.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "rich_editor.js"
SIZE = 180_000

MIXED = ("## Section\n\nSome *text* with **strong**, `code` and a [link](notes.md) in a paragraph of prose that "
         "runs on for a while.\n\n> [!NOTE]\n> A callout.\n\n* one\n* two\n\n```js\nlet x = 1;\n```\n\n")
LISTS = "* an item of a long list\n  * a nested item\n"

MOUNT = """
const t = performance.now();
await window.__tolvRichEditor.mount(args.doc);
return performance.now() - t;
"""
SERIALISE_COLD = """
const a = window.__tolvRichEditor.adapter();
const t = performance.now();
a.getMarkdown();
return performance.now() - t;
"""
SERIALISATIONS = "tolv:rich-editor-serialization"
EDIT_SERIALISATIONS = """
return performance.getEntriesByName("%s", "measure").map((e) => e.duration);
""" % SERIALISATIONS
CURSOR_MIDDLE = """
const root = document.getElementById("tolv-rich-editor-test");
const blocks = root.querySelectorAll(".ProseMirror > p, .ProseMirror li p");
const p = blocks[Math.floor(blocks.length / 2)];
p.scrollIntoView({ block: "center" });
const sel = window.getSelection();
sel.selectAllChildren(p);
sel.collapseToEnd();
window.__tolvRichEditor.keyFrames = [];
window.__tolvRichEditor.timing = true;
performance.clearMeasures("%s");
return true;
""" % SERIALISATIONS


def doc_of(unit):
    return (unit * (SIZE // len(unit) + 1))[:SIZE].rsplit("\n\n", 1)[0] + "\n"


def measure(app, text):
    create = app.eval(MOUNT, doc=text, timeout=120)
    cold = app.eval(SERIALISE_COLD, timeout=120)
    app.eval(CURSOR_MIDDLE)
    app.type("x" * 200, delay_ms=25)
    try:
        app.wait("window.__tolvRichEditor.keyFrames.length >= 200", timeout=20)
    except Exception:
        pass
    frames = sorted(app.value("window.__tolvRichEditor.keyFrames"))
    p95 = frames[int(len(frames) * 0.95) - 1]
    # The last key's serialisation runs after the editor's wait.
    app.wait("!window.__tolvRichEditor.adapter().hasPendingChanges()", timeout=20)
    edits = app.eval(EDIT_SERIALISATIONS)
    if not edits:
        raise RuntimeError("no serialisation was recorded while typing")
    return create, statistics.median(edits), p95, len(frames), cold


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "rich.md"
    doc.write_text("# Bench\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench-rich.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        app.eval("return await window.__tolvRichEditor.mount('# warm-up\\n');")
        mixed = measure(app, doc_of(MIXED))
        lists = measure(app, doc_of(LISTS))
    finally:
        app.quit()
    for name, i in (("rich_editor_create_ms_180k", 0), ("rich_serialize_ms_180k", 1), ("rich_keystroke_ms_p95_180k", 2)):
        print("%s: %.1f" % (name, mixed[i]))
        print("%s_worst: %.1f" % (name, max(mixed[i], lists[i])))
    # Keys whose frame came within the wait: fewer than 200 means each key waited for a report's serialisation.
    print("rich_serialize_ms_180k_cold: %.1f" % mixed[4])
    print("rich_serialize_ms_180k_cold_worst: %.1f" % max(mixed[4], lists[4]))
    print("rich_keystroke_keys_timed_180k: %d" % min(mixed[3], lists[3]))
    sys.stdout.flush()


figures.measure(main, [
    "rich_editor_create_ms_180k",
    "rich_editor_create_ms_180k_worst",
    "rich_serialize_ms_180k",
    "rich_serialize_ms_180k_worst",
    "rich_keystroke_ms_p95_180k",
    "rich_keystroke_ms_p95_180k_worst",
    "rich_serialize_ms_180k_cold",
    "rich_serialize_ms_180k_cold_worst",
    "rich_keystroke_keys_timed_180k",
])
figures.done()
