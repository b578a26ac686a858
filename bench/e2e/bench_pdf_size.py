"""The size of exported PDF files in the real engine, through the Export PDF menu entry as a user runs it.

pdf_bytes_per_page: bytes per page of the project's own README exported with the default settings (a typical
README: prose, tables, code, in the built-in Latin faces). Goal: at most 200,000.
pdf_bytes_per_page_worst: the same for the text-layer fixture with a Japanese, Korean and Chinese line, whose
system CJK faces the engine embeds as drawn (Type 3) glyphs.
"""
import pathlib
import re
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
from pdf_menu import EXPORT_FROM_MENU  # noqa: E402



def bytes_per_page(program, work, source, name):
    doc = work / (name + ".md")
    shutil.copyfile(source, doc)
    target = work / (name + ".pdf")
    wait_bus_released()
    app = Tolv(program, [str(doc)], env={"TOLV_E2E_FILE_DIALOGS": "pick=" + str(target)},
               log_path=str(work / ("bench-%s.log" % name)))
    try:
        app.wait_window("main")
        app.wait("!!document.querySelector('.rich-editor-live-surface.is-ready h1')", timeout=60)
        if not app.eval(EXPORT_FROM_MENU):
            raise RuntimeError("the Export PDF entry is missing or disabled")
        end = time.monotonic() + 180
        while time.monotonic() < end and not (target.exists() and target.stat().st_size > 0
                                              and app.value('!document.querySelector(".pdf-progress-dialog")')):
            time.sleep(0.2)
    finally:
        app.quit()
    if not target.exists():
        raise RuntimeError("no PDF was written")
    info = subprocess.run(["pdfinfo", str(target)], capture_output=True, text=True).stdout
    pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
    return target.stat().st_size // max(1, pages), pages


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    for name, source in (("pdf_bytes_per_page", ROOT / "README.md"),
                         ("pdf_bytes_per_page_worst", ROOT / "tests" / "e2e" / "fixtures" / "pdf_text.md")):
        try:
            per_page, pages = bytes_per_page(program, work, source, name)
            print("%s: %d" % (name, per_page))
            print("%s_pages: %d" % (name, pages))
        except Exception as error:  # one figure that cannot be taken does not stop the others
            print("%s: failed (%s)" % (name, str(error).splitlines()[0] if str(error) else type(error).__name__))
        sys.stdout.flush()


main()
