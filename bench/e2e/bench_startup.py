"""Start-up to the first text on screen, beside the peer editor, printed as "name: value" lines.

startup_to_first_text_ms_<program>: from exec, with an ordinary 86 KB Markdown document named on the command line,
to the first screen on which the window's text column shows three lines of text (rows whose pixels differ from the
column's most common colour by 64 or more in a channel), read from the screen alone for both programs; the median
of RUNS starts of each, alternating. startup_to_first_text_vs_peer_ratio: ours over the peer's.
"""
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))

import figures  # noqa: E402
import typing_documents  # noqa: E402
from bench_typing import STRIP, Ours, Peer, ink_lines, peer_missing, window_of  # noqa: E402
from screen_probe import Rect, Screen  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

RUNS = int(os.environ.get("TOLV_BENCH_STARTUP_RUNS", "5"))
SIZE = 86_000
LIMIT_S = 120


def first_text_ms(screen, started, pid):
    xid = window_of(pid, LIMIT_S)
    width, height = Screen.size_of(xid)
    ox, oy = screen.origin(xid)
    strip = Rect(ox + int(STRIP[0] * width), oy + 30, int((STRIP[1] - STRIP[0]) * width), max(1, height - 70))
    deadline = time.monotonic() + LIMIT_S
    while time.monotonic() < deadline:
        at = time.monotonic()
        if len(ink_lines(screen.ink_rows(strip))) >= 3:
            return (at - started) * 1000.0
        time.sleep(0.002)
    raise RuntimeError("no text within %d s" % LIMIT_S)


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    screen = Screen()
    path = work / "startup.md"
    path.write_text(typing_documents.document(SIZE))
    wait_bus_released()
    probe = Tolv(program, [str(path)], log_path=str(work / "bench-startup.log"))
    try:
        window = tuple(probe.wait_window("main")["size"])
    finally:
        probe.quit()
    reason = peer_missing()
    found = {"tolv": [], "peer": []}
    for _ in range(RUNS):
        for kind in ("tolv", "peer"):
            if kind == "peer" and reason:
                continue
            started = Ours(program, work, path) if kind == "tolv" else Peer(work, path, window)
            try:
                found[kind].append(first_text_ms(screen, started.started, started.pid))
            finally:
                started.quit()
    for kind in ("tolv", "peer"):
        if found[kind]:
            print("startup_to_first_text_ms_%s: %.1f" % (kind, statistics.median(found[kind])))
            print("startup_to_first_text_ms_worst_%s: %.1f" % (kind, max(found[kind])))
        else:
            print("startup_to_first_text_ms_%s: failed (%s)" % (kind, reason or "not measured"))
    if found["tolv"] and found["peer"]:
        print("startup_to_first_text_vs_peer_ratio: %.2f" % (statistics.median(found["tolv"]) /
                                                            statistics.median(found["peer"])))
    else:
        print("startup_to_first_text_vs_peer_ratio: failed (%s)" % (reason or "a figure failed"))
    sys.stdout.flush()


figures.measure(main, ["startup_to_first_text_vs_peer_ratio"])
figures.done()
