"""The side panels in the real engine, printed as "name: value" lines.

toc_panel_open_ms_1k_headings: from a real Ctrl+Shift+O key press (the event's time) to the first painted frame
holding the contents panel with all 1,000 entries, on three documents of 1,000 headings: flat (all level 2), nested
(levels 1 to 6 in turn, so most entries sit inside closed ones) and long (titles of ~110 characters with inline
formatting). The figure is the median over all runs (7 per document after one warm-up); `_worst` is the slowest run,
and `_<shape>` each document's median.
file_panel_refresh_ms_10k: one refresh of the listed root folder holding 10,000 entries, from the page's refresh call
to the first painted frame showing the file another process just created; three folders: md (10,000 Markdown
files), mixed (2,000 folders and 8,000 Markdown files, plus 3,000 other files the host leaves out) and long (10,000
Markdown files with names of ~100 characters). Median over all runs (6 per folder after one warm-up), `_worst`,
`_<shape>`, and `_host` the median time the host spent answering the refresh command.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "performance_on.js"

# The key's time to the frame that painted the full panel: the poll runs in animation frames, and a task queued
# from the frame that first sees the panel runs after that frame's paint.
ARM_TOC = """
window.__toc = null;
const onKey = (e) => {
  if (!(e.ctrlKey && e.shiftKey && e.key.toLowerCase() === "o")) return;
  window.removeEventListener("keydown", onKey, true);
  const at = e.timeStamp;
  const poll = () => {
    if (document.querySelectorAll(".toc-sidebar summary").length >= args.count)
      setTimeout(() => (window.__toc = performance.now() - at), 0);
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
};
window.addEventListener("keydown", onKey, true);
return 1;
"""

# From the last refresh mark to the frame that painted the new row.
ARM_REFRESH = """
window.__refresh = null;
const marks = performance.getEntriesByName("tolv:file-browser-refresh-start").length;
const poll = () => {
  const starts = performance.getEntriesByName("tolv:file-browser-refresh-start");
  if (starts.length > marks && document.querySelector('.file-browser-row[title$="/' + args.name + '"]'))
    setTimeout(() => (window.__refresh = performance.now() - starts[starts.length - 1].startTime), 0);
  else requestAnimationFrame(poll);
};
requestAnimationFrame(poll);
return 1;
"""


def heading_document(shape):
    lines = []
    for i in range(1000):
        if shape == "flat":
            lines.append("## Heading %d\n\nA line of text under heading %d.\n" % (i, i))
        elif shape == "nested":
            lines.append("%s Heading %d\n\nText %d.\n" % ("#" * (1 + i % 6), i, i))
        else:
            lines.append("### **Strong** heading %d with `code`, a [link](x%d.md) and enough words to wrap twice in "
                         "the panel\n\nText.\n" % (i, i))
    return "\n".join(lines)


def fill_folder(folder, shape):
    folder.mkdir(parents=True, exist_ok=True)
    if shape == "md":
        for i in range(10000):
            (folder / ("note-%05d.md" % i)).write_text("# %d\n" % i)
    elif shape == "mixed":
        for i in range(2000):
            (folder / ("folder-%04d" % i)).mkdir(exist_ok=True)
        for i in range(8000):
            (folder / ("note-%05d.md" % i)).write_text("# %d\n" % i)
        for i in range(3000):
            (folder / ("other-%05d.txt" % i)).write_text("x")
    else:
        stem = "a-rather-long-file-name-of-the-kind-exported-notes-get-with-dates-and-words-in-it-"
        for i in range(10000):
            (folder / ("%s%05d.md" % (stem, i))).write_text("# %d\n" % i)
    opened = folder / "0-open.md"
    opened.write_text("# Open\n")
    return opened


def wait_panel(app, selector, present, timeout=30):
    app.wait(("!!" if present else "!") + "document.querySelector(args.s)", timeout=timeout, s=selector)


def open_document(app, path):
    before = app.value('document.querySelector("[data-window]")?.dataset.documentId ?? ""')
    app.drop([path], x=600, y=400)
    app.wait('document.querySelector("[data-window]")?.dataset.documentId !== args.before', timeout=60, before=before)


def toc_bench(program, work):
    results = {}
    app = Tolv(program, [], init_script=str(INIT), log_path=str(work / "bench-side-panels-toc.log"))
    try:
        app.wait_window("main")
        app.wait('performance.getEntriesByName("tolv:startup-complete").length > 0', timeout=60)
        for shape in ("flat", "nested", "long"):
            path = work / ("toc-%s.md" % shape)
            path.write_text(heading_document(shape))
            open_document(app, path)
            times = []
            for run in range(8):
                app.eval(ARM_TOC, count=1000)
                app.key("ctrl+shift+o")
                ms = app.wait("window.__toc", timeout=60, interval_ms=5)
                if run > 0:
                    times.append(ms)
                app.key("ctrl+shift+o")
                wait_panel(app, ".toc-sidebar", False)
            results[shape] = times
    finally:
        app.quit()
    every = [t for times in results.values() for t in times]
    print("toc_panel_open_ms_1k_headings: %.1f" % statistics.median(every))
    print("toc_panel_open_ms_1k_headings_worst: %.1f" % max(every))
    for shape, times in results.items():
        print("toc_panel_open_ms_1k_headings_%s: %.1f" % (shape, statistics.median(times)))
    sys.stdout.flush()


def refresh_bench(program, work):
    results, host = {}, []
    for shape in ("md", "mixed", "long"):
        opened = fill_folder(work / ("browse-%s" % shape), shape)
        wait_bus_released()
        app = Tolv(program, [opened], init_script=str(INIT), log_path=str(work / ("bench-side-panels-%s.log" % shape)))
        try:
            app.wait_window("main")
            app.wait('document.querySelector("[data-window]")?.dataset.documentId', timeout=60)
            app.key("ctrl+shift+f")
            app.wait('document.querySelectorAll(".file-browser-row").length > 1000', timeout=60)
            times = []
            for run in range(7):
                name = "zz-new-%d.md" % run
                since = app.command_log()[-1]["seq"]
                app.eval(ARM_REFRESH, name=name)
                (opened.parent / name).write_text("# New\n")
                ms = app.wait("window.__refresh", timeout=60, interval_ms=5)
                if run > 0:
                    times.append(ms)
                    host += [e["answered_ms"] - e["started_ms"] for e in app.command_log(since=since)
                             if e["cmd"] == "refresh_file_browser_directory"]
            results[shape] = times
        finally:
            app.quit()
    every = [t for times in results.values() for t in times]
    print("file_panel_refresh_ms_10k: %.1f" % statistics.median(every))
    print("file_panel_refresh_ms_10k_worst: %.1f" % max(every))
    for shape, times in results.items():
        print("file_panel_refresh_ms_10k_%s: %.1f" % (shape, statistics.median(times)))
    print("file_panel_refresh_ms_10k_host: %.1f" % statistics.median(host))
    sys.stdout.flush()


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    wait_bus_released()
    shapes = ("flat", "nested", "long")
    figures.measure(toc_bench, ["toc_panel_open_ms_1k_headings", "toc_panel_open_ms_1k_headings_worst"]
                    + ["toc_panel_open_ms_1k_headings_" + s for s in shapes], program, work)
    figures.measure(refresh_bench, ["file_panel_refresh_ms_10k", "file_panel_refresh_ms_10k_worst"]
                    + ["file_panel_refresh_ms_10k_" + s for s in ("md", "mixed", "long", "host")], program, work)
    figures.done()


if __name__ == "__main__":
    main()
