"""Real-engine figure of the settings window, printed as "name: value" lines.

settings_window_ready_ms: from the driver's open request for the settings window (section "reading") to the page
showing its form with the loaded settings (the panel and its section rows in place); median of 5 opens after one
warm-up, each in a fresh window (the previous one closed first). `_worst` is the slowest of the 5.
"""
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

READY = ('document.querySelector(".settings-panel .settings-section .setting-row") && '
         '(performance.timeOrigin + performance.now())')


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "settings-bench.md"
    doc.write_text("# Bench\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], log_path=str(work / "bench-settings.log"))
    try:
        app.wait_window("main")
        figures = []
        for _ in range(6):
            asked = time.time() * 1000.0
            label = app.open("settings", section="reading")
            app.wait_window(label)
            ready = app.wait(READY, label=label, interval_ms=2)
            figures.append(ready - asked)
            app.close_window(label)
            end = time.monotonic() + 10
            while time.monotonic() < end and any(
                    (w.get("label") if isinstance(w, dict) else w) == label for w in app.windows()):
                time.sleep(0.02)
        figures = figures[1:]
        print("settings_window_ready_ms: %.1f" % statistics.median(figures))
        print("settings_window_ready_ms_worst: %.1f" % max(figures))
    finally:
        app.quit()


if __name__ == "__main__":
    figures.measure(main, [
        "settings_window_ready_ms",
        "settings_window_ready_ms_worst",
    ])
    figures.done()
