"""Export PDF and Print from the document window's menu: only the document's content reaches the page, with its
text and page breaks, and a print run passes through beforeprint and afterprint."""
import re
import subprocess
import time

DOCUMENT = """# Export surface

KANGAROO opens the document.

| Column | Other |
|---|---|
| PLATYPUS | cell |

<!-- pagebreak -->

## After the break

ECHIDNA follows the break.
"""

# The save dialog is answered in the page: the bridge hands back the path the host approved for this window.
PICK = """
const bridge = window.__TOLV_BRIDGE__;
const original = bridge.invoke.bind(bridge);
const wrapped = (command, payload) => command === "pick_pdf_save_path" ? Promise.resolve(args.path) : original(command, payload);
try { bridge.invoke = wrapped; } catch (e) {}
if (bridge.invoke !== wrapped) Object.defineProperty(window, "__TOLV_BRIDGE__", { value: { ...bridge, invoke: wrapped } });
return window.__TOLV_BRIDGE__.invoke === wrapped;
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


def wait_true(app, expression, timeout=15):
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
    ctx.check("the document is shown", wait_true(app, 'document.querySelector(".editor-document-surface h1")') is not None)
    ctx.check("the menu's export is enabled", wait_true(
        app, '(() => { document.querySelector("[data-control=moreActions]").click(); '
             'const b = document.querySelector(\'.app-menu [data-message="printSavePdf"]\'); '
             'const ok = b && !b.closest("button").disabled; '
             'document.querySelector("[data-control=moreActions]").click(); return ok; })()') is not None)

    app.call("approve_save", label="main", path=str(target))
    ctx.check("the save dialog is answered in the page", app.eval(PICK, path=str(target)) is True)
    app.eval("window.__progressSeen = false; new MutationObserver(() => { if (document.querySelector('.pdf-progress-dialog')) "
             "window.__progressSeen = true; }).observe(document.body, { childList: true, subtree: true }); return 1;")
    ctx.check("Export PDF is picked from the menu", app.eval(CLICK_MENU, key="printSavePdf") is True)
    end = time.monotonic() + 120
    while time.monotonic() < end and not target.exists():
        time.sleep(0.2)
    ctx.check("the PDF is written", wait_true(app, '!document.body.classList.contains("is-pdf-exporting") && '
                                                  '!document.querySelector(".pdf-progress-dialog")', 120) is not None
              and target.exists())
    ctx.check("the progress box was shown", app.value("window.__progressSeen") is True)
    ctx.check("the export surface is gone afterwards", app.value('document.getElementById("tolv-pdf-export-root") === null'))
    ctx.check("no toast after a successful export", app.value('document.querySelector(".toast") === null'))
    if target.exists():
        text = text_of(target)
        ctx.check("the PDF holds the document's text", all(w in text for w in ("KANGAROO", "PLATYPUS", "ECHIDNA")), text)
        ctx.check("the PDF holds no toolbar text", "Export PDF" not in text and "Search" not in text, text)
        out = subprocess.run(["pdfinfo", str(target)], capture_output=True, text=True).stdout
        pages = re.search(r"Pages:\s+(\d+)", out)
        ctx.check("the page break starts a second page", pages and int(pages.group(1)) == 2, out)
        ctx.check("the text after the break is on page 2",
                  "ECHIDNA" in text_of(target, 2) and "ECHIDNA" not in text_of(target, 1))
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", str(target),
                        str(ctx.art / "pdf-surface-page-1")], check=False)

    # Print: the dialog opens over the print copy; cancelling it ends the run.
    app.eval("window.__printEvents = []; addEventListener('beforeprint', () => __printEvents.push('before')); "
             "addEventListener('afterprint', () => __printEvents.push('after')); return 1;")
    app.eval('setTimeout(() => { document.querySelector("[data-control=moreActions]").click(); setTimeout(() => '
             'document.querySelector(\'.app-menu [data-message="print"]\').closest("button").click(), 100); }, 100); '
             'return 1;')
    dialog = None
    for _ in range(100):
        shown = [d for d in app.dialogs() if d.get("kind") == "print"]
        if shown:
            dialog = shown[0]
            break
        time.sleep(0.1)
    ctx.check("Print opens the print dialog", dialog is not None, app.dialogs())
    if dialog:
        app.call("answer_dialog", response=-6)
    done = wait_true(app, '!document.querySelector(".pdf-progress-dialog")', 20)
    ctx.check("the print run ends", done is not None)
    events = app.value("window.__printEvents")
    ctx.check("a print run fires beforeprint and afterprint", events == ["before", "after"], events)
    ctx.check("the print copy stays attached after a print",
              app.value('document.getElementById("tolv-pdf-export-root") !== null'))
