"""A document two characters under the rich editor's size limit, with task lists and both bullet markers: keys typed
while it loads are refused in sight (the loading overlay over the read-only preview), keys typed once it is ready are
kept and take it over the limit, the window stays in the rich editor all the same, and the saved file differs from
the original only by what was typed. Every wait
is for a state, with a bound that only stops a hung run."""
import random
import time

from tolv_driver import DriverError

# Opening refuses a longer document; the typed " kept" takes this one past that.
SIZE_LIMIT = 1_000_000
LENGTH = SIZE_LIMIT - 2
RICH = ".rich-editor-live-surface.is-ready .ProseMirror"
DIRTY = "(document.querySelector('[data-window]')?.dataset.dirty ?? null)"
STATE = """(() => ({
  ready: !!document.querySelector(args.rich),
  preparing: !!document.querySelector(".rich-editor-live-surface.is-preparing"),
  overlay: (() => { const o = document.querySelector(".rich-editor-loading-overlay");
    return !!o && getComputedStyle(o).visibility === "visible"; })(),
  fallback: document.querySelector(".source-fallback-note")?.textContent ?? null,
  dirty: document.querySelector('[data-window]')?.dataset.dirty ?? null,
}))()"""
WORDS = "alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega river stone field cloud".split()
FIRST = "Where the keys go"


def document(target):
    """About `target` characters in well under 10,000 blocks: long paragraphs, `-` task lists, `*` bullets."""
    rng = random.Random(7)
    parts = ["# Large\n\n%s, a line of plain words near the top.\n" % FIRST]
    size = len(parts[0])
    n = 0
    while size < target:
        n += 1
        words = " ".join(rng.choice(WORDS) for _ in range(160))
        part = "## Part %d\n\n%s.\n\n- [x] done %d\n- [ ] open %d\n\n* All %s\n* more\n" % (n, words, n, n, words[:20])
        parts.append(part)
        size += len(part) + 1
    text = "\n".join(parts)
    return text + "\n" + "w" * (LENGTH - len(text) - 2) + "\n"


def run(ctx):
    docs = ctx.art / "docs" / "large-rich"
    docs.mkdir(parents=True, exist_ok=True)
    path = docs / "large.md"
    original = document(LENGTH - 2_000)
    assert len(original) == LENGTH
    path.write_text(original)

    app = ctx.start([path])
    app.wait_window("main", timeout=60)
    began = time.monotonic()
    # Keys while the editor loads: the preview is on screen, the live editor not yet.
    early = app.wait("(() => { const s = %s; return (s.preparing || s.ready) && s; })()" % STATE, rich=RICH,
                     timeout=120, interval_ms=20)
    app.type("zz", delay_ms=20)
    during = app.wait("(() => { const s = %s; return (s.overlay || s.ready) && s; })()" % STATE, rich=RICH,
                      timeout=120, interval_ms=20)
    if not early["ready"]:
        ctx.check("a key typed while the editor loads is refused in sight: the loading overlay shows",
                  during["overlay"] and not during["ready"] and during["fallback"] is None, during)
    else:
        ctx.check("the editor was ready before the first key (nothing refused)", True, early)

    try:
        app.wait("document.querySelector(args.rich)", rich=RICH, timeout=240, interval_ms=50)
    except DriverError as error:
        ctx.check("the rich editor gets ready", False, str(error))
        return
    ready_s = time.monotonic() - began
    state = app.value(STATE, rich=RICH)
    ctx.check("it opens in the rich editor, nothing changed by the refused keys",
              state["fallback"] is None and state["dirty"] == "false" and not state["overlay"], state)

    # Keys once it is ready: at the end of the first paragraph.
    spot = app.eval("""const p = document.querySelector(args.rich + " > p");
        const r = p.getBoundingClientRect(); return [Math.round(r.right - 4), Math.round(r.top + r.height / 2)];""",
                    rich=RICH)
    app.click(*spot)
    app.key("End")
    app.type(" kept", delay_ms=20)
    try:
        app.wait("document.querySelector(args.rich + ' > p').textContent.endsWith(args.want)", rich=RICH,
                 want="top. kept", timeout=120)
    except DriverError:
        pass

    mark = (app.command_log() or [{"seq": 0}])[-1]["seq"]
    app.key("ctrl+s")
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if any(e["cmd"] == "save_document" for e in app.command_log(since=mark)):
            break
        time.sleep(0.05)
    try:
        app.wait(DIRTY + " === 'false'", timeout=120)
    except DriverError:
        pass
    saved = path.read_text()
    want = original.replace("near the top.\n", "near the top. kept\n", 1)
    ctx.check("the saved file differs from the original only by the typed keys", saved == want,
              difference(saved, want))
    after = app.value(STATE, rich=RICH)
    ctx.check("after typing and saving the window is still in the rich editor",
              after["ready"] and after["fallback"] is None, after)
    app.snapshot(str(ctx.art / "large-rich-saved.png"))
    ctx.check("the editor took keys %.1f s after the window opened" % ready_s, True)
    app.quit()


def difference(got, want):
    i = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return "lengths %d/%d, first difference at %d: got %r, want %r" % (
        len(got), len(want), i, got[max(0, i - 40): i + 40], want[max(0, i - 40): i + 40])
