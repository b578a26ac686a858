"""Export PDF from the More Actions menu in the real engine, with the save dialog answered by the test build: the
menu entry, the save dialog, the progress box, and a PDF with the settings' page size, the document's text on two
pages split at its page break, and none of the window's own text; headings named like the export's own elements
are left as they were."""
import json
import pathlib
import re
import subprocess

from pdf_menu import export_script
from waiting import poll, wait_for

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "all_constructs.md"

# Points of the paper sizes in portrait.
PAPER_POINTS = {"A4": (595, 842), "Letter": (612, 792), "Legal": (612, 1008), "A3": (842, 1191), "A5": (420, 595)}

# The progress box is seen from the click on.
OPEN_MENU_ITEM = export_script("""window.__progressSeen = false;
new MutationObserver(() => { if (document.querySelector(".pdf-progress-dialog")) window.__progressSeen = true; })
  .observe(document.body, { childList: true, subtree: true });
""")


def text_of(path, page=None):
    span = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", *span, str(path), "-"], capture_output=True, text=True).stdout


# Which surface the window shows: the live editor once it is ready, the rendered view before and in preview mode.
SURFACE = """(() => ({
  live: !!document.querySelector(".rich-editor-live-surface.is-ready .ProseMirror"),
  preview: !!document.querySelector(".rich-editor-preview-surface .document-preview-surface") &&
    !document.querySelector(".rich-editor-live-surface.is-ready") }))()"""


def run(ctx):
    doc = ctx.art / "docs" / "pdf-menu.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(FIXTURE.read_text())
    # The dialog proposes the document's own name; the answer keeps it. The second export is of the preview.
    target = ctx.art / "docs" / "pdf-menu.pdf"
    preview_target = ctx.art / "docs" / "pdf-menu-preview.pdf"
    for t in (target, preview_target):
        if t.exists():
            t.unlink()
    # Letter in landscape, narrow margins: short pages, where room left below the text would spill onto a page.
    setup = ctx.start([doc])
    setup.wait_window("main")
    settings = setup.eval('return await window.__TOLV_BRIDGE__.invoke("load_settings");')
    settings.update({"print_paper": "Letter", "print_orientation": "landscape", "print_margin": "narrow"})
    setup.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.settings });',
               settings=settings)
    setup.quit()
    app = ctx.start([doc], env={"TOLV_E2E_FILE_DIALOGS": "pick=%s|pick=%s" % (target, preview_target),
                                "TOLV_E2E_DIALOG_SNAPSHOT": str(ctx.art / "pdf-menu-save-dialog.png")})
    app.wait_window("main")
    live = wait_for(app, "(%s).live" % SURFACE)
    ctx.check("the live editor is shown", bool(live), app.value(SURFACE))
    ctx.check("the menu holds an enabled Export PDF entry", app.eval(OPEN_MENU_ITEM) is True)
    if not exported(app, target):
        ctx.check("a PDF file is written", False,
                  [(e["cmd"], e["ok"], e.get("error")) for e in app.command_log() if e["cmd"] != "stat_document"][-6:])
        return
    log_file = ctx.art / ("%s-%d.log" % (ctx.flow, len(ctx.apps)))
    log = log_file.read_text(errors="replace") if log_file.exists() else ""
    dialogs = [json.loads(line.split(" ", 1)[1]) for line in log.splitlines() if line.startswith("E2E-FILE-DIALOG ")]
    ctx.check("the save dialog asks where the PDF goes", any(d.get("action") == "save" for d in dialogs), dialogs)
    ctx.check("the progress box was shown", app.value("window.__progressSeen") is True)
    settings = app.eval('return await window.__TOLV_BRIDGE__.invoke("load_settings");')
    check_pages(ctx, target, settings, "")
    subprocess.run(["pdftoppm", "-png", "-r", "60", str(target), str(ctx.art / "pdf-menu-page")], check=False)

    # The rendered view prints as the editor does: its room below the text for scrolling is no blank page.
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    shown = wait_for(app, "(%s).preview" % SURFACE)
    ctx.check("the preview is shown", bool(shown), app.value(SURFACE))
    ctx.check("the menu exports the preview", app.eval(OPEN_MENU_ITEM) is True and exported(app, preview_target))
    if preview_target.exists():
        check_pages(ctx, preview_target, settings, " (preview)")
    app.quit()
    source_view(ctx)
    named_like_the_export(ctx)


HEADINGS = """(() => ({ headings: [...document.querySelectorAll(".rich-editor-root .ProseMirror h1")].map((h) => [h.id, h.textContent]),
  dirty: document.querySelector("[data-window]")?.dataset.dirty, exporting: document.body.classList.contains("is-pdf-exporting") }))()"""


def named_like_the_export(ctx):
    # Headings named like the export's own elements: the export leaves them and the document as they were.
    doc = ctx.art / "docs" / "pdf-named-like.md"
    doc.write_text("# Tolv PDF export page style\n\nFirst words.\n\n# tolv-pdf-export-root\n\nLast words.\n")
    target = ctx.art / "docs" / "pdf-named-like.pdf"
    if target.exists():
        target.unlink()
    app = ctx.start([doc], env={"TOLV_E2E_FILE_DIALOGS": "pick=%s" % target})
    app.wait_window("main")
    wait_for(app, "(%s).live" % SURFACE)
    before = app.value(HEADINGS)
    ctx.check("the editor's headings carry ids of their own, none of the program's",
              [h[1] for h in before["headings"]] == ["Tolv PDF export page style", "tolv-pdf-export-root"]
              and all(h[0].startswith("heading-") for h in before["headings"]), before)
    ok = app.eval(OPEN_MENU_ITEM) is True and exported(app, target)
    ctx.check("the document exports", bool(ok))
    after = wait_for(app, "(() => { const s = %s; return s.exporting ? null : s; })()" % HEADINGS)
    ctx.check("the headings and the document are as they were, and the page left export mode",
              after is not None and after["headings"] == before["headings"] and after["dirty"] == "false", after)
    text = "".join(text_of(target).split()) if target.exists() else ""
    ctx.check("the PDF holds both headings' text", "TolvPDFexportpagestyle" in text and "tolv-pdf-export-root" in text
              and "@page" not in text, text[:200])
    app.quit()


def source_view(ctx):
    # Raw HTML keeps a document in the source view: its PDF is the whole text, not the text area's one screenful.
    doc = ctx.art / "docs" / "pdf-source-view.md"
    doc.write_text("<div>boxed</div>\n\n" + "".join("Line %d of the note.\n" % n for n in range(1, 201)))
    target = ctx.art / "docs" / "pdf-source-view.pdf"
    if target.exists():
        target.unlink()
    app = ctx.start([doc], env={"TOLV_E2E_FILE_DIALOGS": "pick=%s" % target})
    app.wait_window("main")
    shown = wait_for(app, "document.querySelector('textarea.source-fallback-editor')?.value.length > 0")
    note = app.value("document.querySelector('.source-fallback-note')?.textContent ?? ''")
    ctx.check("the document is shown in the source view", bool(shown) and note != "", note)
    if not (app.eval(OPEN_MENU_ITEM) is True and exported(app, target)):
        ctx.check("the source view exports a PDF", False, [e["cmd"] for e in app.command_log()][-6:])
        return
    text = "".join(text_of(target).split())
    ctx.check("the source view's PDF holds the whole text, and not the view's notice",
              all(w in text for w in ("<div>boxed</div>", "Line1ofthenote.", "Line200ofthenote."))
              and "".join(note.split())[:30] not in text, text[-200:])
    app.quit()


def exported(app, target):
    # Written once the file has bytes and the progress box has gone; the bound only stops a hung run.
    return poll(lambda: target.exists() and target.stat().st_size > 0
                and app.value('!document.querySelector(".pdf-progress-dialog")'), timeout=120)


def check_pages(ctx, target, settings, what):
    ctx.check("a PDF file is written" + what, target.read_bytes()[:5] == b"%PDF-")
    info = subprocess.run(["pdfinfo", str(target)], capture_output=True, text=True).stdout
    size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
    pages = re.search(r"Pages:\s+(\d+)", info)
    want = PAPER_POINTS.get(settings["print_paper"])
    if want and settings["print_orientation"] == "landscape":
        want = (want[1], want[0])
    got = (round(float(size.group(1))), round(float(size.group(2)))) if size else None
    ctx.check("the pages have the settings' paper size" + what, want is None or got == want,
              (got, want, settings["print_paper"]))
    count = int(pages.group(1)) if pages else 0
    # pdftotext splits some words at kerned pairs; compare without white space.
    texts = ["".join(text_of(target, n).split()) for n in range(1, count + 1)]
    after = [i for i, t in enumerate(texts) if "ALBATROSS" in t]
    ctx.check("the page break starts a new page with the text after it" + what,
              count >= 2 and after == [count - 1] and texts[-1].startswith("Afterthebreak")
              and "graphTD" not in texts[-1], (info, texts[-1:]))
    before = "".join(texts[:-1])
    ctx.check("the document's text before the break is on the pages before it" + what,
              all(w in before for w in ("Fieldnotesonthecoast", "GANNET", "PETREL", "Gannet", "Skua")), before[:300])
    ctx.check("the PDF holds no window chrome or Markdown source" + what,
              all(w not in "".join(texts) for w in ("MoreActions", "Recent", "#Fieldnotes", "[!NOTE]")), texts[:1])
