"""Huge documents in the real engine: generated Markdown of 5, 10, 20 and 50 MB, each opened at start-up.

huge_open_first_screen_ms_<size>: from exec to the first frame whose document surface shows text (page-side).
huge_longest_unresponsive_ms_<size>: the longest gap of a 10 ms page timer from the page's start until one second
  after a key pressed once the text is shown: the longest the page could take no key and no close request.
huge_key_to_screen_ms_<size>: from a real Ctrl+End (sent once the text is shown) to the view showing the end.
huge_close_ms_<size>: from the window's close request to the program's exit.
huge_web_process_peak_mib_<size>: the web process's peak resident memory (VmHWM) before closing.
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from huge_document import write_huge_document  # noqa: E402
from tolv_driver import DriverError, Tolv, wait_bus_released  # noqa: E402

HEARTBEAT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "heartbeat.js"
SIZES = [("5mb", 5_000_000), ("10mb", 10_000_000), ("20mb", 20_000_000), ("50mb", 50_000_000)]
LIMIT_S = 600  # stops a hung run only
VIEW = ".large-source-view"
NAMES = ["huge_open_first_screen_ms", "huge_longest_unresponsive_ms", "huge_key_to_screen_ms", "huge_close_ms",
         "huge_web_process_peak_mib"]


def children(pid):
    out = []
    for status in pathlib.Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line)
        except OSError:
            continue
        if fields.get("PPid", "").strip() == str(pid):
            out.append((int(status.parent.name), fields))
    return out


def web_process_peak_mib(pid):
    peak = None
    stack = [pid]
    while stack:
        for child, fields in children(stack.pop()):
            stack.append(child)
            if "WebKitWebProces" in fields.get("Name", "") and "VmHWM" in fields:
                kib = int(fields["VmHWM"].split()[0])
                peak = max(peak or 0, kib / 1024.0)
    return peak


def measure(program, work, size):
    doc = work / "huge.md"
    write_huge_document(doc, size)
    wait_bus_released()
    app = Tolv(program, [str(doc)], init_script=str(HEARTBEAT), log_path=str(work / "bench-huge.log"))
    figures = {}
    try:
        app.wait_window("main", timeout=LIMIT_S)
        shown_at = app.wait("window.__tolvHeartbeat.firstScreen", timeout=LIMIT_S, interval_ms=20)
        figures["huge_open_first_screen_ms"] = shown_at - app.started_wall * 1000.0
        box = app.eval("const r = document.querySelector(args.view).getBoundingClientRect();"
                       "return [Math.round(r.x + 60), Math.round(r.y + 40)];", view=VIEW)
        app.click(*box)
        pressed = time.monotonic()
        app.key("ctrl+End")
        app.wait("Number(document.querySelector(args.view)?.dataset.firstRow) > 0", timeout=120, interval_ms=2,
                 view=VIEW)
        figures["huge_key_to_screen_ms"] = (time.monotonic() - pressed) * 1000.0
        app.wait("performance.now() - args.since > 1000 && window.__tolvHeartbeat.last > args.since + 1000",
                 timeout=LIMIT_S, since=app.value("performance.now()"))
        figures["huge_longest_unresponsive_ms"] = app.value("window.__tolvHeartbeat.longest")
        figures["huge_web_process_peak_mib"] = web_process_peak_mib(app.proc.pid)
        asked = time.monotonic()
        app.close_window("main")
        app.proc.wait(timeout=LIMIT_S)
        figures["huge_close_ms"] = (time.monotonic() - asked) * 1000.0
    except (DriverError, OSError, ValueError) as error:
        figures["error"] = str(error).splitlines()[0][:120]
    finally:
        app.quit()
        doc.unlink(missing_ok=True)
    return figures


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    wanted = set(sys.argv[3:])  # a few sizes by label, for a quick look; all of them by default
    for label, size in SIZES:
        if wanted and label not in wanted:
            continue
        figures = measure(program, work, size)
        for name in NAMES:
            value = figures.get(name)
            if value is None:
                print("%s_%s: failed (%s)" % (name, label, figures.get("error", "not measured")))
            else:
                print("%s_%s: %.1f" % (name, label, value))
        sys.stdout.flush()


main()
