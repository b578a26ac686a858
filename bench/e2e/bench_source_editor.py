"""The source editor in the real engine, through the test build's driver and real key presses.

source_keystroke_ms_p95_180k: a character typed (xdotool, one key after the other was drawn) in the middle of a ~180,000-character document (about
4,500 lines, token colours on) to the next painted frame, p95 over 200 keys; the median beside it.
source_keystroke_ms_p95_20k_lines: the same on 20,000 short lines (numbers on, colours off above 180,000 chars).
source_open_ms_1m: mounting the editor with 1 MiB of text to the next painted frame, worst of two shapes
(17,000 lines of ~60 characters: drawn line by line; 32,000 lines of ~32 characters: one plain block), 3 runs each.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "source_editor_on.js"

# Each key's time from the event's creation to the frame after the one that drew it (a task queued from the
# animation frame runs after that frame's paint).
WATCH = """
window.__lat = [];
const t = document.querySelector("textarea.source-fallback-editor");
t.addEventListener("keydown", (e) => {
  if (e.key.length !== 1) return;
  const at = e.timeStamp;
  requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - at), 0));
});
// The editor's whole text: its text area holds only the lines around the caret.
const hook = window.__tolvSourceEditorE2e;
const text = hook.whole("textarea.source-fallback-editor").text;
const at = text.indexOf("\\n", Math.floor(text.length / 2));
hook.select("textarea.source-fallback-editor", at);
return 1;
"""

MOUNT = """
const started = performance.now();
window.__log = window.__tolvSourceEditorE2e.mount({ value: args.text ?? window.__text });
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const t = document.querySelector("textarea.source-fallback-editor");
const r = t.getBoundingClientRect();
return { ms: performance.now() - started, spot: [r.x + r.width / 2, r.y + 40] };
"""

# Built in the page so the driver does not carry megabytes.
DOC_180K = """
const parts = [];
let n = 0, total = 0;
while (total < 179_600) {
  const kind = n % 9;
  const line = kind === 0 ? "## Section " + n : kind === 1 ? "- item **bold** and `code` " + n
    : kind === 2 ? "> a quote with a [link](x.md) " + n : "plain text with *some* emphasis, line " + n;
  parts.push(line); total += line.length + 1; n++;
}
window.__text = parts.join("\\n");
return [window.__text.length, parts.length];
"""
DOC_20K = """
window.__text = Array.from({ length: 20000 }, (_, i) => "line " + i).join("\\n");
return [window.__text.length, 20000];
"""
DOC_1M = """
const width = args.width;
const line = "x".repeat(width - 1);
window.__text = Array.from({ length: Math.ceil(1048576 / width) }, () => line).join("\\n").slice(0, 1048576);
return [window.__text.length, window.__text.split("\\n").length];
"""


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def keystrokes(app, build):
    app.eval(build)
    spot = app.eval(MOUNT)["spot"]
    app.click(*spot)
    app.eval(WATCH)
    # One key at a time, each after the last one was drawn: a key's own cost, not a queue behind earlier ones.
    for i in range(200):
        app.key("abcdefghij"[i % 10], delay_ms=0)
        app.wait("window.__lat.length > %d" % i, timeout=30, interval_ms=2)
    return app.value("window.__lat")


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "source-bench.md"
    doc.write_text("# Bench\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench-source.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvSourceEditorE2e !== undefined")
        for name, build in (("180k", DOC_180K), ("20k_lines", DOC_20K)):
            lat = keystrokes(app, build)
            print("source_keystroke_ms_p95_%s: %.1f" % (name, p95(lat)))
            print("source_keystroke_ms_median_%s: %.1f" % (name, statistics.median(lat)))
        opens = {}
        for width in (60, 32):
            app.eval(DOC_1M, width=width)
            opens[width] = [app.eval(MOUNT)["ms"] for _ in range(3)]
        print("source_open_ms_1m: %.1f" % max(statistics.median(v) for v in opens.values()))
        print("source_open_ms_1m_lines_drawn: %.1f" % statistics.median(opens[60]))
        print("source_open_ms_1m_plain: %.1f" % statistics.median(opens[32]))
    finally:
        app.quit()


if __name__ == "__main__":
    figures.measure(main, [
        "source_keystroke_ms_p95_180k",
        "source_keystroke_ms_median_180k",
        "source_keystroke_ms_p95_20k_lines",
        "source_keystroke_ms_median_20k_lines",
        "source_open_ms_1m",
        "source_open_ms_1m_lines_drawn",
        "source_open_ms_1m_plain",
    ])
    figures.done()
