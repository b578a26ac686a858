"""Real-engine figures through the test build's driver, printed as "name: value" lines.

page_ready_ms: from exec to the document window's page having its messages in place and the answer to its first
command (load_settings) applied, read from the page's "startup-complete" mark; median of 5 starts after one warm-up.
e2e_driver_eval_roundtrip_ms: one evaluate-and-answer through the driver; median of 50 (and one with a 100 kB answer).
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import time  # noqa: E402

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "performance_on.js"
READY = 'performance.getEntriesByName("tolv:startup-complete").length > 0'
READY_AT = 'performance.timeOrigin + performance.getEntriesByName("tolv:startup-complete")[0].startTime'


def start(program, work, doc):
    wait_bus_released()
    return Tolv(program, [str(doc)], init_script=str(INIT), log_path=str(work / "bench.log"))


def page_ready(program, work, doc):
    app = start(program, work, doc)
    try:
        app.wait_window("main")
        app.wait(READY, interval_ms=2)
        return app.value(READY_AT) - app.started_wall * 1000.0
    finally:
        app.quit()


def roundtrips(app, body, count):
    times = []
    for _ in range(count):
        t = time.perf_counter()
        app.eval(body)
        times.append((time.perf_counter() - t) * 1000.0)
    return times


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "bench.md"
    doc.write_text("# Bench\n\nA paragraph.\n")
    page_ready(program, work, doc)  # warm-up: caches, the web process's first start
    ready = [page_ready(program, work, doc) for _ in range(5)]
    print("page_ready_ms: %.1f" % statistics.median(ready))
    print("page_ready_ms_worst: %.1f" % max(ready))

    app = start(program, work, doc)
    try:
        app.wait_window("main")
        roundtrips(app, "return 1;", 5)
        small = roundtrips(app, "return 1;", 50)
        large = roundtrips(app, 'return "x".repeat(100000);', 20)
    finally:
        app.quit()
    print("e2e_driver_eval_roundtrip_ms: %.3f" % statistics.median(small))
    print("e2e_driver_eval_roundtrip_ms_worst: %.3f" % max(small))
    print("e2e_driver_eval_roundtrip_100kb_ms: %.3f" % statistics.median(large))
    sys.stdout.flush()


figures.measure(main, [
    "page_ready_ms",
    "page_ready_ms_worst",
    "e2e_driver_eval_roundtrip_ms",
    "e2e_driver_eval_roundtrip_ms_worst",
    "e2e_driver_eval_roundtrip_100kb_ms",
])
figures.done()
