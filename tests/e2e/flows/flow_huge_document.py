"""A document far too large for the rich editor: it opens in the source view with the large-document note, takes a
key, and its window closes (asking first, as it has an unsaved edit). The page must stay able to answer all the
while; every wait here is for a state, with a bound that only stops a hung run."""
import time

from huge_document import write_huge_document
from tolv_driver import DriverError

SIZE = 12_000_000
NOTE = "This document is large. Source view is used for reliable editing."
SHOWN = """(() => {
  const t = document.querySelector(".source-fallback-shell textarea.source-fallback-editor");
  const note = document.querySelector(".source-fallback-note");
  return t && note && { length: t.value.length, note: note.textContent, head: t.value.slice(0, 40),
    drawn: document.querySelector(".markdown-source-highlight code")?.textContent.length ?? 0,
    dirty: document.querySelector("[data-window]")?.dataset.dirty };
})()"""
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + 60), Math.round(r.y + 40)];"""


def labels(app):
    return [w["label"] if isinstance(w, dict) else w for w in app.windows()]


def run(ctx):
    docs = ctx.art / "docs" / "huge"
    docs.mkdir(parents=True, exist_ok=True)
    path = docs / "huge.md"
    size = write_huge_document(path, SIZE)

    app = ctx.start([path])
    app.wait_window("main", timeout=60)
    shown = None
    try:
        shown = app.wait("(%s)?.length === args.size && %s" % (SHOWN, SHOWN), timeout=45, interval_ms=50, size=size)
    except DriverError as error:
        shown = {"error": str(error)}
    ctx.check("a huge document opens in the source view with the whole text",
              isinstance(shown, dict) and shown.get("length") == size and shown["head"].startswith("# Huge document"),
              shown)
    ctx.check("with the large-document note", isinstance(shown, dict) and shown.get("note") == NOTE, shown)
    ctx.check("its text is laid out once, not drawn again behind the text area",
              isinstance(shown, dict) and shown.get("drawn") == 0, shown)
    app.snapshot(str(ctx.art / "huge-open.png"))

    # A real key at the very start of the text.
    app.click(*app.eval(CENTER, selector="textarea.source-fallback-editor"))
    app.key("ctrl+Home")
    app.type("Z")
    typed = None
    try:
        typed = app.wait('document.querySelector("textarea.source-fallback-editor").value.startsWith("Z# Huge") && '
                         'document.querySelector("[data-window]").dataset.dirty === "true"', timeout=45,
                         interval_ms=50)
    except DriverError as error:
        typed = str(error)
    ctx.check("it takes a key", typed is True, typed)

    # Closing asks about the unsaved key; Discard closes the window.
    app.close_window("main")
    dialog = None
    try:
        dialog = app.wait_dialog(timeout=45)
    except DriverError:
        pass
    ctx.check("closing asks about the unsaved edit", dialog is not None and "Unsaved changes" in str(dialog), dialog)
    if dialog is not None:
        app.answer_dialog("Discard")
    deadline = time.monotonic() + 45
    while time.monotonic() < deadline and app.proc.poll() is None and "main" in labels_or_none(app):
        time.sleep(0.1)
    ctx.check("and the window closes", app.proc.poll() is not None or "main" not in labels_or_none(app),
              labels_or_none(app))
    ctx.check("the file is unchanged", path.stat().st_size == size, path.stat().st_size)


def labels_or_none(app):
    try:
        return labels(app)
    except DriverError:
        return []
