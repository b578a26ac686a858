"""A document far too large for any text area: it opens at once in the read-only view with the large-document note
and its size, a real key scrolls it to its end, and its window closes. The page must stay able to answer all the
while; every wait here is for a state, with a bound that only stops a hung run."""
from huge_document import write_huge_document
from tolv_driver import DriverError
from waiting import PATIENCE, poll

SIZE = 12_000_000
# Twelve million characters on a busy machine: the bounds only stop a hung run.
HUGE_PATIENCE = 5 * PATIENCE
NOTE = "This document is large. Source view is used for reliable editing."
SHOWN = """(() => {
  const view = document.querySelector(".source-fallback-shell .large-source-view");
  const note = document.querySelector(".source-fallback-note");
  const rows = view?.querySelector(".large-source-view-rows")?.textContent ?? "";
  return view && note && rows !== "" && { rows: Number(view.dataset.rows), first: Number(view.dataset.firstRow),
    note: note.textContent, head: rows.slice(0, 40), tail: rows.slice(-80), area: !!document.querySelector("textarea"),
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
    app.wait_window("main", timeout=HUGE_PATIENCE)
    shown = None
    try:
        shown = app.wait(SHOWN, timeout=HUGE_PATIENCE, interval_ms=50)
    except DriverError as error:
        shown = {"error": str(error)}
    ok = isinstance(shown, dict) and "rows" in shown
    ctx.check("a huge document opens in the read-only view, its start on screen",
              ok and shown["head"].startswith("# Huge document") and shown["first"] == 0 and not shown["area"], shown)
    ctx.check("with the large-document note and its size",
              ok and shown["note"].startswith(NOTE) and "(12.0 million characters)" in shown["note"], shown)
    app.snapshot(str(ctx.art / "huge-open.png"))

    # A real key: Ctrl+End scrolls to the last section.
    last = "def section_%d():" % (path.read_text().count("## Section "))
    app.click(*app.eval(CENTER, selector=".large-source-view"))
    app.key("ctrl+End")
    end = None
    try:
        end = app.wait("(%s)?.tail.includes(args.last) && %s" % (SHOWN, SHOWN), timeout=HUGE_PATIENCE, interval_ms=50,
                       last=last)
    except DriverError as error:
        end = str(error)
    ctx.check("a key scrolls it to its end", isinstance(end, dict) and end["first"] > 0, end)
    ctx.check("and nothing was changed", isinstance(end, dict) and end["dirty"] == "false", end)

    # Closing works at once: nothing unsaved, no question.
    app.close_window("main")
    poll(lambda: app.proc.poll() is not None or "main" not in labels_or_none(app), timeout=HUGE_PATIENCE)
    ctx.check("closing the window works", app.proc.poll() is not None or "main" not in labels_or_none(app),
              labels_or_none(app))
    ctx.check("the file is unchanged", path.stat().st_size == size, path.stat().st_size)


def labels_or_none(app):
    try:
        return labels(app)
    except DriverError:
        return []
