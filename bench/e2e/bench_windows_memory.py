"""Memory of several document windows, printed as "name: value" lines.

pss_one_window_mib_<mode>, pss_five_windows_mib_<mode>: the proportional set size of the program and every
process it started (web and network processes), with one document window of a 20 KiB document, then with five
(each its own 20 KiB document, its rich editor ready), once the numbers have settled. <mode> "separate" (one web
process per window) and "shared" (every window's page in one web process, WebKit's related views).
pss_five_windows_ratio_<mode>: five over one; pss_five_windows_ratio: the same for the mode the program uses.
"""
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))

import typing_documents  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

INIT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init" / "performance_on.js"
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
PROGRAM_MODE = "separate"  # what the program itself does (startup.cpp)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = open("/proc/%s/stat" % entry).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def pss_mib(pid):
    total = 0
    for p in descendants(pid):
        try:
            for line in open("/proc/%d/smaps_rollup" % p):
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def settled_pss(pid):
    """Samples until two in a row a second apart differ by under 2 %, at most 20 s."""
    last = pss_mib(pid)
    for _ in range(20):
        time.sleep(1)
        now = pss_mib(pid)
        if abs(now - last) < 0.02 * last:
            return now
        last = now
    return last


def measure(program, work, mode):
    docs = []
    for i in range(5):
        path = work / ("memory-%d.md" % i)
        path.write_text(typing_documents.document(20_480 + i))
        docs.append(path)
    wait_bus_released()
    app = Tolv(program, [str(docs[0])], env={"TOLV_E2E_WEB_PROCESSES": mode}, init_script=str(INIT),
               log_path=str(work / "bench-memory.log"))
    try:
        app.wait_window("main")
        app.wait("document.querySelector(args.editor)", editor=EDITOR, timeout=120)
        one = settled_pss(app.proc.pid)
        for path in docs[1:]:
            label = app.open("document", path=str(path))
            app.wait_window(label, timeout=60)
            app.wait("document.querySelector(args.editor)", label=label, editor=EDITOR, timeout=120)
        five = settled_pss(app.proc.pid)
        return one, five
    finally:
        app.quit()


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    ratios = {}
    for mode in ("separate", "shared"):
        try:
            one, five = measure(program, work, mode)
        except Exception as e:  # noqa: BLE001 - the other mode still runs
            print("pss_five_windows_ratio_%s: failed (%s)" % (mode, str(e).splitlines()[0]))
            continue
        ratios[mode] = five / one
        print("pss_one_window_mib_%s: %.1f" % (mode, one))
        print("pss_five_windows_mib_%s: %.1f" % (mode, five))
        print("pss_five_windows_ratio_%s: %.2f" % (mode, five / one))
        sys.stdout.flush()
    if PROGRAM_MODE in ratios:
        print("pss_five_windows_ratio: %.2f" % ratios[PROGRAM_MODE])
    else:
        print("pss_five_windows_ratio: failed (the program's mode failed)")


main()
