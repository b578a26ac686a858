"""Typed-prefix conversion in the real engine, through the test build's page hook, as "name: value" lines.

prefix_conversion_ms_5k_lines: "#" typed at the start of a line, then a real Space press that turns the line into
a heading, from the key to the frame after it, median of 15 presses in a 5,000-line document of short paragraphs.
_worst: the same in one paragraph of 5,000 lines (every line is rebuilt around the converted one), the slowest press.
prefix_conversion_sync_ms_5k_lines(_worst): the key's own handling, the conversion and its dispatch, to the end of
its task. rich_serialize_ms_5k_lines: the editor's own serialisation after a conversion (what the change report costs), median
of those that ran during the presses.
plain_keystroke_ms_5k_lines(_worst): a plain letter at the start of such a line, to the frame after it.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "rich_editor.js"
PRESSES = 15

# Times from a Space press to the frame after it; the listener is on the window, ahead of every other one.
TIMER = """
window.__prefixFrames = [];
window.__prefixKey = " ";
window.__prefixSync = [];
if (!window.__prefixTimer) {
  window.__prefixTimer = true;
  window.addEventListener("keydown", (e) => {
    if (e.key !== window.__prefixKey) return;
    const start = performance.now();
    // A zero-delay timer set before the editor sees the key runs after its handlers and before the change report.
    if (e.key === " ") setTimeout(() => window.__prefixSync.push(performance.now() - start), 0);
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__prefixFrames.push(performance.now() - start);
      channel.port2.postMessage(0);
    });
  }, true);
}
return true;
"""

# The cursor at the start of line `index` of the document: a paragraph of its own, or after a line break.
CURSOR = """
const pm = document.querySelector("#tolv-rich-editor-test .ProseMirror");
pm.focus();
const sel = window.getSelection();
if (args.single) {
  const p = pm.querySelector("p");
  const brs = p.querySelectorAll('span[data-type="hardbreak"]');
  const br = brs[args.index];
  br.scrollIntoView({ block: "center" });
  const at = Array.prototype.indexOf.call(p.childNodes, br) + 1;
  sel.collapse(p, at);
} else {
  const p = pm.querySelectorAll(":scope > p")[args.index];
  p.scrollIntoView({ block: "center" });
  sel.collapse(p.firstChild, 0);
}
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return true;
"""


def many_paragraphs():
    # 5,000 lines: 2,500 one-line paragraphs with blank lines between them.
    return "\n\n".join("Line %d of the document with some words" % i for i in range(2500)) + "\n"


def one_paragraph():
    return "\n".join("line %d of one long paragraph" % i for i in range(5000)) + "\n"


def measure(app, text, single):
    app.eval("return await window.__tolvRichEditor.mount(args.doc);", doc=text, timeout=120)
    app.eval(TIMER)
    app.eval('performance.clearMeasures("tolv:rich-editor-serialization"); return true;')
    times = []
    for i in range(PRESSES):
        # Each press converts a different line; after a conversion the single paragraph is split, so go upward.
        index = (2400 - i * 150) if single else (1200 + i * 7)
        app.eval(CURSOR, index=index, single=single, timeout=60)
        app.type("#", delay_ms=20)
        app.eval("window.__prefixFrames = []; return true;")
        app.key("space")
        app.wait("window.__prefixFrames.length >= 1", timeout=20)
        times.append(app.value("window.__prefixFrames[0]"))
    sync = app.value("window.__prefixSync.slice()")
    # The editor's own serialisations after the conversions: serialising again once they ran would only find the
    # Markdown it kept of unchanged blocks.
    app.wait("!window.__tolvRichEditor.adapter().hasPendingChanges()", timeout=20)
    ran = app.eval('return performance.getEntriesByName("tolv:rich-editor-serialization", "measure").map((e) => e.duration);')
    if not ran:
        raise RuntimeError("no serialisation was recorded after the conversions")
    serialise = statistics.median(ran)
    # The same document's plain key press, for comparison: what any edit costs there.
    plain = []
    for i in range(PRESSES):
        index = (100 + i * 10) if single else (1300 + i * 7)
        app.eval(CURSOR, index=index, single=single, timeout=60)
        app.type("#", delay_ms=20)
        app.eval("window.__prefixFrames = []; window.__prefixKey = 'x'; return true;")
        app.key("x")
        app.wait("window.__prefixFrames.length >= 1", timeout=20)
        plain.append(app.value("window.__prefixFrames[0]"))
    app.eval("window.__prefixKey = ' '; return true;")
    headings = app.value('document.querySelectorAll("#tolv-rich-editor-test .ProseMirror h1").length')
    return times, headings, plain, sync, serialise


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "commands.md"
    doc.write_text("# Bench\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench-commands.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        app.eval("return await window.__tolvRichEditor.mount('# warm-up\\n');")
        typical, typical_h, typical_plain, typical_sync, typical_ser = measure(app, many_paragraphs(), False)
        worst, worst_h, worst_plain, worst_sync, worst_ser = measure(app, one_paragraph(), True)
    finally:
        app.quit()
    if typical_h != PRESSES or worst_h != PRESSES:
        print("prefix_conversion_headings_made: %d of %d" % (min(typical_h, worst_h), PRESSES))
    print("prefix_conversion_ms_5k_lines: %.1f" % statistics.median(typical))
    print("prefix_conversion_ms_5k_lines_worst: %.1f" % max(max(typical), max(worst)))
    print("prefix_conversion_sync_ms_5k_lines: %.1f" % statistics.median(typical_sync))
    print("prefix_conversion_sync_ms_5k_lines_worst: %.1f" % max(max(typical_sync), max(worst_sync)))
    print("rich_serialize_ms_5k_lines: %.1f" % max(typical_ser, worst_ser))
    print("plain_keystroke_ms_5k_lines: %.1f" % statistics.median(typical_plain))
    print("plain_keystroke_ms_5k_lines_worst: %.1f" % max(max(typical_plain), max(worst_plain)))
    sys.stdout.flush()


figures.measure(main, [
    "prefix_conversion_ms_5k_lines",
    "prefix_conversion_ms_5k_lines_worst",
    "prefix_conversion_sync_ms_5k_lines",
    "prefix_conversion_sync_ms_5k_lines_worst",
    "rich_serialize_ms_5k_lines",
    "plain_keystroke_ms_5k_lines",
    "plain_keystroke_ms_5k_lines_worst",
])
figures.done()
