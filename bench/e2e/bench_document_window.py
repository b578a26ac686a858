"""Real-engine figures of the document window, printed as "name: value" lines.

open_to_display_ms_20k / _1m: from the window's `open_document` call (its "document-open-start" mark) to the
document's content in the page (rendered, or the source view of a document too large for the rich editor) and one
animation frame after it; the open is a real drop on the window, which
holds a clean document; median of 5 after one warm-up, for a 20 KiB and a 1 MiB document of mixed Markdown.
external_change_tick_ms: host time of the `stat_document` command that one outside-change tick sends, for an
unchanged 1 MiB document (the modification time matches, so nothing is read); median of 30; `_changed` is the same
command after the file's time moved (the text is read and hashed).
"""
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "performance_on.js"

BLOCK = """## Section {n}

A paragraph with *emphasis*, **strong text**, `inline code` and a [link](https://example.com/{n}). It runs on for a
while so that the line wraps in the window, as prose does in a real document with several sentences in it.

- an item with some words
- another item, with `code`
  - a nested item

| name | value | note |
|------|-------|------|
| a{n} | {n} | plain |
| b{n} | {n}.5 | *styled* |

```python
def f{n}(x):
    return x * {n}
```

> A quotation, with a second sentence in it.

"""


def document(size):
    parts, n, total = ["# Bench document\n\n"], 0, 0
    while total < size:
        block = BLOCK.format(n=n)
        parts.append(block)
        total += len(block.encode())
        n += 1
    return "".join(parts)[:size]


# Waits for the next commit of a new document id, then one frame; answers the time since the open began.
ARM = """
const before = document.querySelector("[data-window]").dataset.documentId;
const opens = performance.getEntriesByName("tolv:document-open-start").length;
window.__shown = null;
const check = () => {
  const w = document.querySelector("[data-window]");
  // Rendered (the preview first, or the live editor), or the source view for a document too large to render.
  const rendered = document.querySelector(".document-preview-surface, .rich-editor-live-surface.is-ready .ProseMirror");
  const source = document.querySelector("textarea.source-fallback-editor");
  const shown = (rendered && rendered.childElementCount > 0) || (source && source.value.length > 0);
  if (!w || w.dataset.documentId === before || !shown) return false;
  observer.disconnect();
  requestAnimationFrame(() => {
    const starts = performance.getEntriesByName("tolv:document-open-start");
    window.__shown = starts.length > opens ? performance.now() - starts[starts.length - 1].startTime : -1;
  });
  return true;
};
const observer = new MutationObserver(check);
observer.observe(document.body, { subtree: true, childList: true, attributes: true });
return true;
"""


def open_times(app, paths, rounds):
    times = []
    for _ in range(rounds):
        paths.reverse()  # each drop names the document not shown
        app.eval(ARM)
        app.drop([paths[0]], x=300, y=300)
        times.append(app.wait("window.__shown", timeout=60, interval_ms=5))
    return times


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    wait_bus_released()
    app = Tolv(program, [], init_script=str(INIT), log_path=str(work / "bench-window.log"))
    try:
        app.wait_window("main")
        app.wait('performance.getEntriesByName("tolv:startup-complete").length > 0')
        for label, size in (("20k", 20 * 1024), ("1m", 1024 * 1024)):
            text = document(size)
            paths = [work / ("open-%s-%d.md" % (label, i)) for i in (0, 1)]
            for p in paths:
                p.write_text(text)
            open_times(app, paths, 1)  # warm-up
            times = open_times(app, paths, 5)
            print("open_to_display_ms_%s: %.1f" % (label, statistics.median(times)))
            print("open_to_display_ms_%s_worst: %.1f" % (label, max(times)))
            sys.stdout.flush()

        # The window now shows a 1 MiB document; its tick asks with the document's own modification time.
        target = paths[0]  # the last drop named it
        known = int(os.stat(target).st_mtime_ns // 1_000_000)

        def ticks(count, modified_at):
            since = app.command_log()[-1]["seq"] if app.command_log() else 0
            app.eval("""for (let i = 0; i < args.count; i++)
              await window.__TOLV_BRIDGE__.invoke("stat_document", { path: args.path, knownModifiedAt: args.known });""",
                     count=count, path=str(target), known=modified_at)
            log = [e for e in app.command_log() if e["seq"] > since and e["cmd"] == "stat_document"]
            assert all(e["ok"] for e in log), log[:1]
            return [e["answered_ms"] - e["started_ms"] for e in log]

        snapshot_mtime = app.eval("""const s = await window.__TOLV_BRIDGE__.invoke("stat_document",
          { path: args.path, knownModifiedAt: null }); return s.modified_at;""", path=str(target))
        unchanged = ticks(30, snapshot_mtime if snapshot_mtime is not None else known)
        changed = ticks(10, 1)
        print("external_change_tick_ms: %.3f" % statistics.median(unchanged))
        print("external_change_tick_ms_worst: %.3f" % max(unchanged))
        print("external_change_tick_ms_changed: %.3f" % statistics.median(changed))
    finally:
        app.quit()
    sys.stdout.flush()


if __name__ == "__main__":
    figures.measure(main, [
        "open_to_display_ms_20k",
        "open_to_display_ms_20k_worst",
        "open_to_display_ms_1m",
        "open_to_display_ms_1m_worst",
        "external_change_tick_ms",
        "external_change_tick_ms_worst",
        "external_change_tick_ms_changed",
    ])
    figures.done()
