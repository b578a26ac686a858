"""Print from the document window's menu opens the print dialog, ends when it is cancelled and leaves the print copy of the
document attached; printing the webview to a PDF file then shows only that copy: the document's text and its page
break, no window chrome. (The driver cannot answer the save dialog, so Export PDF's own run is covered in Vitest.)"""
import re
import subprocess
import time

from pdf_menu import print_from_menu
from waiting import PATIENCE, poll

DOCUMENT = """# Export surface

KANGAROO opens the document.

| Column | Other |
|---|---|
| PLATYPUS | cell |

<!-- pagebreak -->

## After the break

ECHIDNA follows the break.
"""

EXPORT = """
try {
  await window.__TOLV_BRIDGE__.invoke("export_current_webview_pdf", { path: args.path, options: args.options });
  return { ok: true };
} catch (error) {
  return { ok: false, error: String(error && error.message || error) };
}
"""

CLICK_MENU = """
document.querySelector("[data-control=moreActions]").click();
await new Promise((r) => setTimeout(r, 100));
const item = document.querySelector('.app-menu [data-message="' + args.key + '"]');
const button = item && item.closest("button");
if (!button || button.disabled) return false;
button.click();
return true;
"""


def wait_true(app, expression, timeout=PATIENCE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = app.value(expression)
        if value:
            return value
        time.sleep(0.1)
    return None


def text_of(path, page=None):
    span = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", *span, str(path), "-"], capture_output=True, text=True).stdout


def run(ctx):
    doc = ctx.art / "pdf-surface.md"
    doc.write_text(DOCUMENT)
    target = ctx.art / "pdf-surface.pdf"
    if target.exists():
        target.unlink()
    app = ctx.start([doc])
    app.wait_window("main")
    ctx.check("the document is shown", wait_true(app, "!!document.querySelector(\".editor-document-surface h1\")") is not None)

    app.eval("window.__printEvents = []; window.__progressSeen = false; "
             "addEventListener('beforeprint', () => __printEvents.push('before')); "
             "addEventListener('afterprint', () => __printEvents.push('after')); "
             "new MutationObserver(() => { if (document.querySelector('.pdf-progress-dialog')) "
             "window.__progressSeen = true; }).observe(document.body, { childList: true, subtree: true }); return 1;")
    print_from_menu(app)
    dialog = poll(lambda: next((d for d in app.dialogs() if d.get("kind") == "print"), None))
    ctx.check("Print from the menu opens the print dialog", dialog is not None, app.dialogs())
    if dialog:
        app.call("answer_dialog", response=-6)
    done = wait_true(app, '!document.querySelector(".pdf-progress-dialog")')
    ctx.check("the print run ends", done is not None)
    ctx.check("the progress box was shown", app.value("window.__progressSeen") is True)
    # A cancelled dialog fires neither beforeprint nor afterprint here; the run ends on the start grace.
    print("     print events of a cancelled dialog: %s" % app.value("window.__printEvents"))
    ctx.check("the print copy stays attached after a print",
              app.value('document.getElementById("tolv-pdf-export-root") !== null && '
                        'document.body.classList.contains("is-pdf-exporting")'))
    ctx.check("the print copy is not shown on screen",
              app.value('getComputedStyle(document.getElementById("tolv-pdf-export-root")).display') == "none")
    settings = app.eval('return await window.__TOLV_BRIDGE__.invoke("load_settings");')
    margin = {"narrow": 12, "normal": 20, "wide": 25}[settings["print_margin"]]
    rule = "@page { size: %s %s; margin: %smm %smm %smm; }" % (
        settings["print_paper"], settings["print_orientation"], margin, margin, margin)
    got = app.value('document.getElementById("tolv-pdf-export-page-style").textContent')
    ctx.check("the page rule follows the settings", got == rule, (got, rule))

    app.call("approve_save", label="main", path=str(target))
    answer = app.eval(EXPORT, path=str(target), options={"paper": settings["print_paper"], "orientation": settings["print_orientation"],
                               "margin": settings["print_margin"]},
                      timeout=150)
    ctx.check("the webview prints to a PDF file", answer == {"ok": True}, answer)
    if target.exists():
        text = text_of(target)
        ctx.check("the PDF holds the document's text", all(w in text for w in ("KANGAROO", "PLATYPUS", "ECHIDNA")), text)
        ctx.check("the PDF holds no window chrome", "Search" not in text and "Recent" not in text
                  and "# Export surface" not in text, text)
        out = subprocess.run(["pdfinfo", str(target)], capture_output=True, text=True).stdout
        pages = re.search(r"Pages:\s+(\d+)", out)
        ctx.check("the page break starts a second page", pages is not None and int(pages.group(1)) == 2, out)
        ctx.check("the text after the break is on page 2",
                  "ECHIDNA" in text_of(target, 2) and "ECHIDNA" not in text_of(target, 1))
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", str(target),
                        str(ctx.art / "pdf-surface-page-1")], check=False)
