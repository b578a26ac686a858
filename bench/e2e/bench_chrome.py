"""Real-engine figures of the window chrome, printed as "name: value" lines.

scroll_frame_ms_p95: a 1 MiB document scrolled by 100 px steps, one step per animation frame; the time between
frames in the page, 95th percentile (worst and median beside it). A document that size is past the rich editor's
limit and opens in the source view: its text area is what scrolls (a rendered surface would be scrolled instead).
theme_switch_ms: from `save_settings` with a new theme to every open window (three) drawn in it (its body colour
computed and one animation frame after); median of 6 switches, the worst beside it; three windows with a short
document each, and `_1m` with one of them holding the rendered 1 MiB document.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

BLOCK = """## Section {n}

A paragraph with *emphasis*, **strong text**, `inline code` and a [link](https://example.com/{n}). It runs on for a
while so that the line wraps in the window, as prose does in a real document.

- an item with some words
- another item, with `code`

| name | value |
|------|-------|
| a{n} | {n} |

```python
def f{n}(x):
    return x * {n}
```

"""


def document(size):
    parts, n, total = ["# Bench document\n\n"], 0, 0
    while total < size:
        block = BLOCK.format(n=n)
        parts.append(block)
        total += len(block.encode())
        n += 1
    return "".join(parts)[:size]

# The document once shown: rendered (a heading of it drawn) or in the source view (its text in the text area).
SHOWN = """(() => { const s = document.querySelector(".editor-document-surface");
  return !!s && (!!s.querySelector("h2") || (s.querySelector("textarea")?.value.length ?? 0) >= args.size); })()"""

SCROLL = """
const surface = document.querySelector(".editor-document-surface");
const area = surface.querySelector("textarea");
const scroller = surface.scrollHeight > surface.clientHeight + 1 || !area ? surface : area;
const start = scroller.scrollTop;
const frames = [];
let last = performance.now();
for (let i = 0; i < args.steps; i++) {
  scroller.scrollTop += 100;
  await new Promise((r) => requestAnimationFrame(r));
  const now = performance.now();
  frames.push(now - last);
  last = now;
}
if (scroller.scrollTop <= start) throw new Error("the document did not scroll");
return frames;
"""

# Each window notes when its body turns to the colour, one frame after.
ARM = """
window.__painted = null;
const want = args.bg;
const poll = () => {
  if (getComputedStyle(document.body).backgroundColor === want)
    requestAnimationFrame(() => (window.__painted = performance.timeOrigin + performance.now()));
  else requestAnimationFrame(poll);
};
poll();
return performance.timeOrigin + performance.now();
"""

SETTINGS = {
    "language": "en", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": False, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}
COLOURS = {"dark": "rgb(31, 35, 38)", "light": "rgb(255, 255, 255)"}


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def large_document(program, work):
    big = work / "chrome-1m.md"
    big.write_text(document(1 << 20))
    wait_bus_released()
    with Tolv(program, [str(big)], log_path=str(work / "bench-chrome.log")) as app:
        app.wait_window("main")
        # Only a hung start reaches this bound.
        app.wait(SHOWN, timeout=300, size=len(big.read_text()) - 1)
        app.eval(SCROLL, steps=20)  # warm-up
        frames = app.eval(SCROLL, steps=300, timeout=120)
        print("scroll_frame_ms_p95: %.1f" % p95(frames))
        print("scroll_frame_ms_median: %.1f" % statistics.median(frames))
        print("scroll_frame_ms_worst: %.1f" % max(frames))

        switch(app, "theme_switch_ms_1m")


def small_document(program, work):
    small = work / "chrome-small.md"
    small.write_text(document(4 << 10))
    wait_bus_released()
    with Tolv(program, [str(small)], log_path=str(work / "bench-chrome-small.log")) as app:
        app.wait_window("main")
        app.wait(SHOWN, timeout=300, size=len(small.read_text()) - 1)
        switch(app, "theme_switch_ms")


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    figures.measure(large_document, ["scroll_frame_ms_p95", "scroll_frame_ms_median", "scroll_frame_ms_worst",
                                     "theme_switch_ms_1m", "theme_switch_ms_1m_worst"], program, work)
    figures.measure(small_document, ["theme_switch_ms", "theme_switch_ms_worst"], program, work)
    figures.done()


def switch(app, name):
    labels = ["main"]
    for _ in range(2):
        label = app.open("untitled")
        app.wait_window(label)
        app.wait('document.querySelector("[data-window]")', label=label)
        labels.append(label)
    times = []
    for i in range(7):
        theme = "dark" if i % 2 == 0 else "light"
        for label in labels:
            app.eval(ARM, label=label, bg=COLOURS[theme])
        started = app.eval("return performance.timeOrigin + performance.now();")
        app.eval('await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s }); return 1;',
                 s=dict(SETTINGS, theme=theme))
        ends = [app.wait("window.__painted", label=label, timeout=30) for label in labels]
        if i > 0:
            times.append(max(ends) - started)
    print("%s: %.1f" % (name, statistics.median(times)))
    print("%s_worst: %.1f" % (name, max(times)))

if __name__ == "__main__":
    main()
