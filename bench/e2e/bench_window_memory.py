"""Real-engine memory of several windows, printed as "name: value" lines.

pss_one_window_mib: the summed PSS of the program and all its child processes (web, network, sandbox helpers) started
with one 20 KiB document, its window showing it rendered; pss_five_windows_mib: the same started with five such
documents, each in a window of its own; pss_five_windows_ratio: the second over the first. The windows share one web process; the
`_separate` figures are the same run with a web process per window (the design not chosen), for comparison.
web_processes_five_windows(_separate): how many web processes the five windows had.
Each figure is read once the windows are ready and the sum has settled (two readings half a second apart within 2%).
"""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from bench_document_window import document  # noqa: E402
from processes import tree_pss_kib, web_processes  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

SIZE = 20 * 1024
# The window shows its own document, rendered.
READY = """(() => { const w = document.querySelector("[data-window]");
  const p = document.querySelector(".document-preview") ?? document.querySelector(".editor-document-surface");
  return w && w.dataset.dirty === "false" && p && p.textContent.includes(args.mark); })()"""


def settled_pss_mib(pid, limit=40):
    last = None
    for _ in range(limit):
        now = tree_pss_kib(pid)
        if last is not None and abs(now - last) <= 0.02 * last:
            return now / 1024
        last = now
        time.sleep(0.5)
    return last / 1024


def wait_ready(app, label, mark):
    app.wait_window(label, timeout=60)
    app.wait(READY, label=label, timeout=60, mark=mark)


def wait_windows(app, count, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = [w["label"] for w in app.windows()]
        if len(found) >= count:
            return found
        time.sleep(0.05)
    raise RuntimeError("%d of %d windows opened" % (len(found), count))


def launch_pss_mib(program, work, paths, env, log):
    """Starts the program with the documents (each in a window of its own), waits for every window to show its own,
    and answers the settled PSS and the number of web processes."""
    wait_bus_released()
    app = Tolv(program, [str(p) for p in paths], env=env, log_path=str(work / log))
    try:
        found = wait_windows(app, len(paths))
        for label, path in zip(found, paths):
            wait_ready(app, label, path.read_text().splitlines()[0][2:])
        return settled_pss_mib(app.proc.pid), len(web_processes(app.proc.pid))
    finally:
        app.quit()


def measure(program, work, suffix, env):
    paths = []
    for i in range(5):
        path = work / ("memory-%d.md" % i)
        path.write_text(document(SIZE).replace("# Bench document", "# Memory document %d" % i, 1))
        paths.append(path)
    try:
        one, _ = launch_pss_mib(program, work, paths[:1], env, "bench-memory%s-1.log" % suffix)
        five, count = launch_pss_mib(program, work, paths, env, "bench-memory%s-5.log" % suffix)
        print("pss_one_window_mib%s: %.1f" % (suffix, one))
        print("pss_five_windows_mib%s: %.1f" % (suffix, five))
        print("pss_five_windows_ratio%s: %.2f" % (suffix, five / one))
        print("web_processes_five_windows%s: %d" % (suffix, count))
    except Exception as e:  # noqa: BLE001 - a benchmark that cannot run says why, the others still run
        reason = str(e).splitlines()[0] if str(e) else type(e).__name__
        for name in ("pss_one_window_mib", "pss_five_windows_mib", "pss_five_windows_ratio"):
            print("%s%s: failed (%s)" % (name, suffix, reason))
    sys.stdout.flush()


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    measure(program, work, "", {})
    measure(program, work, "_separate", {"TOLV_E2E_SEPARATE_WEB_PROCESSES": "1"})


if __name__ == "__main__":
    main()
