"""Formulas are typeset in the very first frame that shows a document: at start-up and after an outside rewrite
the window waits for the typesetter before it shows the new text."""
import os
import pathlib
import time

from tolv_driver import DriverError

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "math_frames.js"
DOC = "# Formula check %s\n\nInline $a^2+b^2=c^2$ here.\n\n$$\n\\frac{1}{%s}\n$$\n"
FRAMES = "window.__tolvMathFrames.filter((f) => f.marker === args.marker)"


def frames_of(app, marker):
    try:
        app.wait("(%s).some((f) => f.typeset >= 2 && f.raw === 0)" % FRAMES, marker=marker)
    except DriverError:
        pass
    return app.value(FRAMES, marker=marker)


def run(ctx):
    doc = ctx.art / "docs" / "math" / "formulas.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(DOC % ("one", "2"))
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    frames = frames_of(app, "Formula check one")
    ctx.check("the first frame with the opened document shows its formulas typeset",
              frames and frames[0]["raw"] == 0 and frames[0]["typeset"] == 2, frames[:3])

    # An outside rewrite of the clean document reloads it; its new formula is typeset in its first frame too.
    doc.write_text(DOC % ("two", "3"))
    later = time.time() + 5
    os.utime(doc, (later, later))
    frames = frames_of(app, "Formula check two")
    ctx.check("the first frame after an outside reload shows the formulas typeset",
              frames and frames[0]["raw"] == 0 and frames[0]["typeset"] == 2,
              (frames[:3], app.value('document.querySelector(".editor-document-surface h1")?.textContent ?? null'),
               app.value("window.__tolvMathFrames.slice(-3)")))
