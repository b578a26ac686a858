"""Editing-surface figures in the real engine, printed as "name: value" lines.

open_to_rich_ready_ms_180k: from the page having the `open_document` answer to the live rich editor being ready
(the recorder's "rich-editor-ready" mark), on a 180,000-character document with 30 formulas and 10 diagrams;
median of 3 opens, the worst beside it, and `_lists` for a list-heavy document of the same size.
edit_to_preview_ms_180k: from the last of a few real key presses in the rich editor to the refreshed rendering
being committed (the last rendering after the keys), minus the 320 ms debounce; median of 5 edits, the worst
beside it. rich_editor_create_in_open_ms_180k: the part of the open spent building the editor itself.
"""
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "performance_on.js"
SIZE = 180_000
DEBOUNCE_MS = 320
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"

PROSE = ("Some *text* with **strong**, `code` and a [link](notes.md) in a paragraph of prose that runs on for a "
         "while so that it wraps in the window.\n\n")
FORMULA = "A formula $e^{i\\pi} + 1 = 0$ inline, and one on its own:\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n"
DIAGRAM = "```mermaid\nflowchart LR\n  A[Start] --> B{Choice}\n  B --> C[One]\n  B --> D[Two]\n```\n\n"
LIST = "* an item of a long list\n  * a nested item\n"


def mixed():
    parts = ["# Bench\n\n"]
    formulas, diagrams, total = 0, 0, 0
    while total < SIZE:
        i = len(parts)
        block = PROSE
        if i % 40 == 5 and diagrams < 10:
            block, diagrams = DIAGRAM, diagrams + 1
        elif i % 13 == 3 and formulas < 30:
            block, formulas = FORMULA, formulas + 1
        parts.append(block)
        total += len(block)
    # Just past 180,000 characters, where the rendering waits its longer 320 ms.
    return "".join(parts)


def lists():
    return "# Lists\n\n" + LIST * (SIZE // len(LIST) + 1)


OPEN_TO_READY = """
const at = (n) => { const e = performance.getEntriesByName("tolv:" + n, "mark"); return e.length ? e[e.length - 1].startTime : null; };
const took = (n) => { const e = performance.getEntriesByName("tolv:" + n, "measure"); return e.length ? e[e.length - 1].duration : null; };
const open = at("document-open-response"), ready = at("rich-editor-ready");
return { total: open !== null && ready !== null && ready > open ? ready - open : null, create: took("rich-editor-create") };
"""
ARM_EDIT = """
const p = Array.from(document.querySelectorAll(args.editor + " > p"))[5];
p.scrollIntoView({ block: "center" });
const sel = window.getSelection();
sel.selectAllChildren(p);
sel.collapseToEnd();
window.__lastKey = null;
window.__committed = null;
window.__commits = 0;
if (!window.__armed) {
  window.__armed = true;
  document.addEventListener("keydown", () => (window.__lastKey = performance.now()), true);
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      if (e.name === "tolv:edit-render-commit") {
        window.__committed = e.startTime;
        window.__commits++;
      }
  }).observe({ type: "mark" });
}
return true;
"""


def open_once(program, work, path):
    wait_bus_released()
    app = Tolv(program, [str(path)], init_script=str(INIT), log_path=str(work / "bench-surface.log"))
    try:
        app.wait_window("main")
        app.wait("document.querySelector(args.editor)", editor=EDITOR, timeout=120)
        app.wait("new Promise((r) => setTimeout(() => r(true), 100))")
        return app.eval(OPEN_TO_READY), app
    except Exception:
        app.quit()
        raise


def edits(app, count=5):
    figures = []
    for _ in range(count):
        app.eval(ARM_EDIT, editor=EDITOR)
        app.wait("new Promise((r) => setTimeout(() => r(true), 50))")
        app.type("abc", delay_ms=30)
        try:
            app.wait("window.__committed !== null && window.__lastKey !== null && window.__committed > window.__lastKey",
                     timeout=30)
        except Exception:
            continue
        # The last rendering is the one that holds every key: wait until no further one comes.
        seen = -1
        while seen != app.value("window.__commits"):
            seen = app.value("window.__commits")
            time.sleep(1.5)
        figures.append(app.value("window.__committed - window.__lastKey") - DEBOUNCE_MS)
    return figures


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    docs = {"mixed": work / "surface-mixed.md", "lists": work / "surface-lists.md"}
    docs["mixed"].write_text(mixed())
    docs["lists"].write_text(lists())
    ready = {"mixed": [], "lists": []}
    create = {"mixed": [], "lists": []}
    edit = []
    for name in ("mixed", "lists"):
        for i in range(3 if name == "mixed" else 1):
            figure, app = open_once(program, work, docs[name])
            try:
                if figure and figure["total"] is not None:
                    ready[name].append(figure["total"])
                if figure and figure["create"] is not None:
                    create[name].append(figure["create"])
                if name == "mixed" and i == 0:
                    edit = edits(app)
            finally:
                app.quit()
    if ready["mixed"]:
        print("open_to_rich_ready_ms_180k: %.1f" % statistics.median(ready["mixed"]))
        print("open_to_rich_ready_ms_180k_worst: %.1f" % max(ready["mixed"] + ready["lists"]))
    if ready["lists"]:
        print("open_to_rich_ready_ms_180k_lists: %.1f" % ready["lists"][0])
    # Of which the editor's own construction (the framework parsing and drawing the whole document).
    if create["mixed"]:
        print("rich_editor_create_in_open_ms_180k: %.1f" % statistics.median(create["mixed"]))
    if create["lists"]:
        print("rich_editor_create_in_open_ms_180k_lists: %.1f" % create["lists"][0])
    if edit:
        print("edit_to_preview_ms_180k: %.1f" % statistics.median(edit))
        print("edit_to_preview_ms_180k_worst: %.1f" % max(edit))
    sys.stdout.flush()


figures.measure(main, [
    "open_to_rich_ready_ms_180k",
    "open_to_rich_ready_ms_180k_worst",
    "open_to_rich_ready_ms_180k_lists",
    "rich_editor_create_in_open_ms_180k",
    "rich_editor_create_in_open_ms_180k_lists",
    "edit_to_preview_ms_180k",
    "edit_to_preview_ms_180k_worst",
])
figures.done()
