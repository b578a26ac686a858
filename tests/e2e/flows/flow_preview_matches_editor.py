"""The rendered preview and the rich editor show the same document alike: pictures of both (the preview through the
preview toggle, with real keys) differ in only a few pixels, in the light and the dark theme. The difference
pictures are kept beside the two pictures."""

from pngdiff import differing_pixels
from tolv_driver import DriverError
from waiting import PATIENCE

# Constructs both surfaces draw with the same elements (raw HTML, math, diagrams and footnotes are drawn
# differently on purpose by the editor or come from other pieces).
DOCUMENT = """# Field notes on the coast

The morning opened with **GANNET** diving offshore, a *fast* drop and a [link](https://example.org) to the
survey, some `inline code` and a ~~crossed~~ word.

## Lists and tasks

* first sighting
* second sighting

1. count the flock
2. note the wind

- [x] checked the nets
- [ ] mend the hide

> Weather turned by noon, as it always does.

> [!NOTE]
> Tides are highest at **PETREL** hour.

| Species | Count | Place |
|---|---:|:---:|
| Gannet | 12 | cliff |
| Tern | 40 | beach |
| Skua | 2 | sea |

```python
def total(flock):
    return sum(flock) + 42
```

---

ALBATROSS closes the day.
"""

SURFACE = """(() => ({
  live: !!document.querySelector(".rich-editor-live-surface.is-ready .ProseMirror"),
  preview: !!document.querySelector(".rich-editor-preview-surface .document-preview-surface") &&
    !document.querySelector(".rich-editor-live-surface.is-ready") }))()"""

# Focus and selection gone, scrolled to the top, and every transition the change started run out (the bound only
# stops a hung page), then two frames drawn.
QUIET = """document.activeElement && document.activeElement.blur && document.activeElement.blur();
window.getSelection().removeAllRanges();
for (const el of document.querySelectorAll(".editor-document-surface")) el.scrollTop = 0;
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
await frames();
const moving = () => document.getAnimations().some((a) => a.playState === "running" &&
  a.effect?.getComputedTiming().iterations !== Infinity);
for (const end = performance.now() + 60000; moving() && performance.now() < end;) await frames();
await frames();
return 1;"""

# Measured on this fixture at 775 x 780: 44 pixels differ in either theme (the scroll bar's edge); a rule that
# applies to one surface only (a margin, a font size, a row tint) changes whole lines, tens of thousands of pixels.
BOUND = 0.001


def wait_for(app, condition, timeout=PATIENCE):
    try:
        return app.wait(condition, timeout=timeout)
    except DriverError:
        return None


def run(ctx):
    doc = ctx.art / "docs" / "compare.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(DOCUMENT)
    app = ctx.start([doc])
    app.wait_window("main")
    live = wait_for(app, "(%s).live" % SURFACE)
    ctx.check("the document opens in the rich editor", live is not None, app.value(SURFACE))
    if not live:
        return
    for theme in ("light", "dark"):
        app.eval("document.documentElement.setAttribute('data-theme', args.theme); return 1;", theme=theme)
        app.eval(QUIET)
        rich = ctx.art / ("compare-%s-rich.png" % theme)
        app.snapshot(str(rich))
        app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
        shown = wait_for(app, "(%s).preview" % SURFACE)
        ctx.check("the preview toggle shows the preview (%s)" % theme, shown is not None, app.value(SURFACE))
        app.eval(QUIET)
        preview = ctx.art / ("compare-%s-preview.png" % theme)
        app.snapshot(str(preview))
        differing, total = differing_pixels(str(rich), str(preview), fuzz=2, diff_path=str(ctx.art / ("compare-%s-diff.png" % theme)))
        print("     %s: %d of %d pixels differ (%.3f%%)" % (theme, differing, total, 100.0 * differing / total))
        ctx.check("the preview and the rich editor look alike (%s)" % theme, differing <= BOUND * total,
                  "%d of %d" % (differing, total))
        app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
        wait_for(app, "(%s).live" % SURFACE)
    app.eval("document.documentElement.setAttribute('data-theme', 'light'); return 1;")
