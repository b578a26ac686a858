"""PDF export and printing in the real engine: page size and orientation, margins, text, page breaks, the save
approval, a folder that cannot take the file, and the print dialog's page set-up from the settings."""
import os
import re
import subprocess
import tempfile
import time

from pdf_menu import print_page
from tolv_driver import DriverError
from waiting import poll

# The page as the export sees it: a screen-only bar, two pages split by a CSS page break. Like the export surface,
# it lets its content flow past the window (the window's own sheet clips it to the screen).
FIXTURE = """
const sheet = new CSSStyleSheet();
sheet.replaceSync(`html, body { margin: 0; padding: 0; background: #fff; color: #000; font: 14pt serif;
    height: auto; overflow: visible; }
  @media print { .screen-only { display: none; } }
  .next { break-before: page; }`);
document.adoptedStyleSheets = [sheet];
document.body.innerHTML = `<div class="screen-only">SCREENCHROME toolbar</div>
  <h1>Tolv print fixture</h1><p>QUOKKA opens the first page.</p>
  <h2 class="next">Second page</h2><p>WOMBAT follows the break.</p>`;
return getComputedStyle(document.querySelector(".next")).breakBefore;
"""

EXPORT = """
try {
  await window.__TOLV_BRIDGE__.invoke("export_current_webview_pdf", { path: args.path, options: args.options });
  return { ok: true };
} catch (error) {
  return { ok: false, error: String(error && error.message || error) };
}
"""

REFUSED = "linked document must stay inside the current document folder"


def pdfinfo(path):
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True).stdout
    size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", out)
    pages = re.search(r"Pages:\s+(\d+)", out)
    return ([round(float(size.group(1))), round(float(size.group(2)))] if size else None,
            int(pages.group(1)) if pages else None)


def text_of(path, page=None):
    span = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", *span, str(path), "-"], capture_output=True, text=True).stdout


def left_edge(path):
    """The smallest x of a word on the first page, in points."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", str(path), "-"], capture_output=True,
                         text=True).stdout
    xs = [float(x) for x in re.findall(r'<word xMin="([\d.]+)"', out)]
    return min(xs) if xs else None


def run(ctx):
    doc = ctx.art / "pdf.md"
    doc.write_text("# PDF\n")
    out = ctx.art / "pdf-out"
    out.mkdir(exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    app = ctx.start([doc])
    app.wait_window("main")
    # The fixture replaces a settled page: the editing surface mounts its editor a few frames after the window shows.
    app.wait('document.querySelector(".rich-editor-root[data-ready=\'true\']")')
    ctx.check("the fixture's page break is in place", app.eval(FIXTURE) == "page")

    supported = app.eval('return await window.__TOLV_BRIDGE__.invoke("supports_native_pdf_export");')
    ctx.check("the webview can export PDF", supported is True, supported)

    cases = [
        ("a4-portrait-normal.pdf", {"paper": "A4", "orientation": "portrait", "margin": "normal"}, [595, 842], 20),
        ("letter-landscape-wide.pdf", {"paper": "Letter", "orientation": "landscape", "margin": "wide"}, [792, 612], 25),
    ]
    for name, options, size, margin_mm in cases:
        target = out / name
        app.call("approve_save", label="main", path=str(target))
        started = time.monotonic()
        answer = app.eval(EXPORT, path=str(target), options=options, timeout=150)
        took = time.monotonic() - started
        ctx.check("%s is exported" % name, answer == {"ok": True}, answer)
        if not target.exists():
            continue
        got_size, pages = pdfinfo(target)
        ctx.check("%s has the page size %sx%s pt" % (name, *size), got_size == size, got_size)
        ctx.check("%s breaks onto a second page" % name, pages == 2, pages)
        text = text_of(target)
        ctx.check("%s holds the page's text" % name, "QUOKKA" in text and "Tolv print" in text, text)
        ctx.check("%s holds no screen-only text" % name, "SCREENCHROME" not in text, text)
        ctx.check("%s has the text after the break on page 2" % name,
                  "WOMBAT" in text_of(target, 2) and "WOMBAT" not in text_of(target, 1))
        edge = left_edge(target)
        expected = margin_mm / 25.4 * 72
        ctx.check("%s keeps a %s mm margin" % (name, margin_mm), edge is not None and abs(edge - expected) < 3,
                  (edge, expected))
        ctx.check("%s left no temporary file" % name, sorted(p.name for p in out.iterdir() if p.name.startswith(".")) == [])
        print("     %s took %.2f s" % (name, took))

    # One page as a picture, kept beside the other artifacts.
    first = out / cases[0][0]
    if first.exists():
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", str(first),
                        str(ctx.art / "pdf-page-1")], check=False)
        ctx.check("a page of the export is kept as a picture", (ctx.art / "pdf-page-1.png").exists())

    again = app.eval(EXPORT, path=str(out / cases[0][0]), options=cases[0][1])
    ctx.check("a second export without a new pick is refused", again == {"ok": False, "error": REFUSED}, again)

    # A folder this user cannot write into (as root, only a file system that takes no files keeps it out).
    if os.geteuid() == 0:
        locked = "/proc"
    else:
        locked = tempfile.mkdtemp(dir=str(ctx.art))
        os.chmod(locked, 0o555)
    target = os.path.join(locked, "tolv-e2e-locked.pdf")
    app.call("approve_save", label="main", path=target)
    refused = app.eval(EXPORT, path=target, options=cases[0][1])
    ctx.check("a folder that cannot take the file fails with the export's text",
              refused.get("ok") is False and refused.get("error", "").startswith("WebView2 PDF export failed: "),
              refused)
    ctx.check("and leaves nothing there", os.listdir(locked) == [] if locked != "/proc" else
              not os.path.exists(target), os.listdir(locked) if locked != "/proc" else target)

    # The page's own print: GTK's print dialog with the settings' page set-up.
    settings = app.eval('return await window.__TOLV_BRIDGE__.invoke("load_settings");')
    settings.update({"print_paper": "Letter", "print_orientation": "landscape", "print_margin": "narrow"})
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.settings });',
             settings=settings)
    print_page(app)
    dialog = poll(lambda: next((d for d in app.dialogs() if d.get("kind") == "print"), None))
    ctx.check("window.print() opens the print dialog", dialog is not None, app.dialogs())
    if dialog:
        ctx.check("the dialog starts from the settings' page set-up",
                  dialog.get("paper") == "na_letter" and dialog.get("landscape") is True and
                  all(abs(m - 12) < 0.01 for m in dialog.get("margins_mm", [])), dialog)
        app.call("answer_dialog", response=-6)  # cancel
        ctx.check("the page goes on after the dialog", app.value("1 + 1") == 2)
