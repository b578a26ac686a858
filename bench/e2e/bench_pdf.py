"""PDF export figures in the real engine, printed as "name: value" lines.

pdf_export_s_180k: export_current_webview_pdf of a 180,000-character document with 30 formulas and 10 diagrams,
from the call to its answer; median of 3 after one warm-up, and the worst of the varied runs (A4 portrait, Letter
landscape, and a document of plain prose of the same length). The page shows the renderer's HTML: the front end's
formula and diagram rendering is not built yet, so formulas and diagrams are printed as their sources.
pdf_export_peak_rss_mb: the peak resident memory of the program and of each of its child processes (the web
process among them), added up, after those exports (each process's own peak, so an upper bound of the joint peak).
"""
import os
import pathlib
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

WORDS = ("tolv reads and edits markdown documents quickly while the page keeps every heading list table and "
         "code block in view so that long notes print cleanly").split()


def document(size, formulas, diagrams):
    parts, n, i = [], 0, 0
    specials = ["formula"] * formulas + ["diagram"] * diagrams
    while n < size:
        i += 1
        block = "## Section %d\n\n" % i
        block += " ".join(WORDS[(i + k) % len(WORDS)] for k in range(120)) + ".\n\n"
        if i % 4 == 0:
            block += "| a | b | c |\n|---|---|---|\n| %d | two | three |\n| x | y | z |\n\n" % i
        if i % 5 == 0:
            block += "- item one %d\n- item two\n  - nested item\n\n```cpp\nint main() { return %d; }\n```\n\n" % (i, i)
        if specials and i % 3 == 0:
            kind = specials.pop()
            if kind == "formula":
                block += "$$\n\\int_0^{%d} x^2 \\, dx = \\frac{%d^3}{3}\n$$\n\n" % (i, i)
            else:
                block += "```mermaid\ngraph TD\n  A%d[Start] --> B%d{Check}\n  B%d --> C%d[Done]\n```\n\n" % (i, i, i, i)
        parts.append(block)
        n += len(block)
    text = "".join(parts)
    return text[:size]


SHOW = """
const snapshot = await window.__TOLV_BRIDGE__.invoke("render_markdown", { source: args.source, path: null });
document.body.innerHTML = snapshot.html;
return document.body.innerText.length;
"""

EXPORT = """
await window.__TOLV_BRIDGE__.invoke("export_current_webview_pdf", { path: args.path, options: args.options });
return true;
"""


def tree(pid):
    out = [pid]
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    out += tree(int(child))
    except OSError:
        pass
    return out


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "pdf-bench.md"
    doc.write_text("# PDF bench\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], log_path=str(work / "bench-pdf.log"))
    try:
        app.wait_window("main")
        a4 = {"paper": "A4", "orientation": "portrait", "margin": "normal"}
        letter = {"paper": "Letter", "orientation": "landscape", "margin": "wide"}
        rich = document(180000, 30, 10)
        plain = document(180000, 0, 0)

        def export(options):
            target = work / "bench.pdf"
            app.call("approve_save", label="main", path=str(target))
            t = time.perf_counter()
            app.eval(EXPORT, path=str(target), options=options, timeout=150)
            return time.perf_counter() - t

        shown = app.eval(SHOW, source=rich, timeout=60)
        export(a4)  # warm-up
        typical = [export(a4) for _ in range(3)]
        info = subprocess.run(["pdfinfo", str(work / "bench.pdf")], capture_output=True, text=True).stdout
        pages = re.search(r"Pages:\s+(\d+)", info)
        varied = [export(letter)]
        app.eval(SHOW, source=plain, timeout=60)
        varied.append(export(a4))
        rss = sum(peak_kb(p) for p in tree(app.proc.pid)) / 1024.0
    finally:
        app.quit()
    print("pdf_export_s_180k: %.2f" % statistics.median(typical))
    print("pdf_export_s_180k_worst: %.2f" % max(typical + varied))
    print("pdf_export_peak_rss_mb: %.0f" % rss)
    print("pdf_export_pages_180k: %s" % (pages.group(1) if pages else "?"))
    assert shown > 170000, shown
    sys.stdout.flush()


figures.measure(main, [
    "pdf_export_s_180k",
    "pdf_export_s_180k_worst",
    "pdf_export_peak_rss_mb",
    "pdf_export_pages_180k",
])
figures.done()
