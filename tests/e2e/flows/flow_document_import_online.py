"""Document import in the real engine while signed in to the fake service: two PDF files dropped, the drop and
the sending of the file confirmed, the first file converted by the service and opened as the new document, the
second handed back. The session comes from the real sign-in path."""
import hashlib
import shutil

from fake_service import FakeService, sign_in
from tolv_driver import DriverError
from waiting import PATIENCE

SHOWN = '(() => document.querySelector("[data-window]")?.dataset.documentId ?? null)()'
MARKDOWN = "# Converted\n\nThe first file, as Markdown.\n"
CONVERTED = """(() => { const s = document.querySelector(".editor-document-surface");
  return s?.querySelector("h1")?.textContent === "Converted" && s.innerText.includes("The first file, as Markdown."); })()"""

# The progress dialog's texts while it is shown, else null.
PROGRESS = """(() => { const d = document.querySelector(".pdf-progress-dialog");
  return d && { title: d.querySelector(".pdf-progress-title")?.textContent,
    message: [...d.querySelectorAll(".pdf-progress-message > div")].map((m) => m.textContent) }; })()"""
# The middle of the editor's first paragraph, where no dialog may take the click.
EDITOR_SPOT = """(() => { const e = document.querySelector(".rich-editor-live-surface.is-ready .ProseMirror h1");
  if (!e) return null; const r = e.getBoundingClientRect();
  return [Math.round(r.left + Math.min(r.width / 2, 30)), Math.round(r.top + r.height / 2)]; })()"""


def wait_dialog(app, timeout=PATIENCE):
    try:
        return app.wait_dialog(timeout=timeout)
    except DriverError:
        return None


def run(ctx):
    docs = ctx.art / "docs" / "import-online"
    docs.mkdir(parents=True, exist_ok=True)
    first, second = docs / "first.pdf", docs / "second.pdf"
    first.write_bytes(b"%PDF-1.4\n% first\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n")
    second.write_bytes(b"%PDF-1.4\n% second\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n")
    start = docs / "start.md"
    start.write_text("# Start\n")

    with FakeService(ctx.art / "fake-import") as fake:
        # Held until the flow has seen the progress and clicked under it: the service works that long.
        fake.script("/api/ai/parse", [{"json": {"output": {"markdown": MARKDOWN}}}])
        fake.hold("/api/ai/parse")
        # A data folder of its own: no consent or session left by another flow.
        data = ctx.art / "data-import-online"
        shutil.rmtree(data, ignore_errors=True)
        app = ctx.start([start], env={**fake.env(), "XDG_DATA_HOME": str(data)})
        app.wait_window("main")
        shown = app.wait('document.querySelector(".editor-document-surface h1")?.textContent === "Start" && %s' % SHOWN)
        status = sign_in(app, fake)
        ctx.check("the sign-in path stores a session", status.get("is_authenticated") is True
                  and status.get("user_email") == "user@example.test", status)
        since = app.command_log()[-1]["seq"]

        app.drop([first, second], 40, 60)
        confirm = wait_dialog(app)
        ctx.check("one confirmation names the first dropped file",
                  confirm is not None and confirm.get("text") == "Convert first.pdf to Markdown?", confirm)
        if confirm:
            app.answer_dialog("Convert and Open")
        consent = wait_dialog(app)
        ctx.check("sending the file asks for consent first",
                  consent is not None and consent.get("title") == "Convert and Import Document"
                  and consent.get("buttons") == ["Continue", "Cancel"], consent)
        if consent:
            app.answer_dialog("Continue")
        try:
            app.wait('document.querySelector(".toast")?.textContent === "Only the first converted document was opened."')
            toast = True
        except DriverError:
            toast = False
        ctx.check("the toast says only the first document opens", toast)
        try:
            progress = app.wait(PROGRESS)
        except DriverError:
            progress = None
        ctx.check("the progress dialog shows its title, stage and detail while the service converts",
                  progress is not None and progress["title"] == "Converting Document"
                  and progress["message"][1:] == ["This may take a while depending on the document. Please wait."]
                  and progress["message"][0] != "", progress)
        app.snapshot(str(ctx.art / "document-import-online-progress.png"))
        # The dialog blocks nothing: a real click in the editor reaches it while the conversion runs (the editor
        # builds once the window's input has rested a moment).
        try:
            spot = app.wait(EDITOR_SPOT)
        except DriverError:
            spot = None
        if spot:
            app.click(*spot)
        reached = None
        try:
            reached = app.wait("(%s) && document.activeElement?.closest('.ProseMirror') !== null" % PROGRESS)
        except DriverError:
            pass
        fake.release("/api/ai/parse")
        ctx.check("the window stays usable under the progress dialog", bool(spot) and bool(reached),
                  (spot, app.value("document.activeElement?.className ?? null")))

        try:
            app.wait(CONVERTED)
            opened = True
        except DriverError:
            opened = False
        ctx.check("the converted Markdown opens as the document", opened,
                  app.value('document.querySelector(".editor-document-surface")?.innerText ?? null'))
        ctx.check("it is a new document", app.value(SHOWN) not in (None, shown), app.value(SHOWN))
        app.snapshot(str(ctx.art / "document-import-online-opened.png"))

        log = app.command_log(since=since)
        imports = [e["args"].get("request", {}) for e in log if e["cmd"] == "import_document_as_markdown"]
        ctx.check("one conversion runs, for the first file",
                  len(imports) == 1 and imports[0].get("path") == str(first), imports)
        revoked = [e["args"].get("paths") for e in log if e["cmd"] == "revoke_import_paths"]
        ctx.check("the second file's approval is handed back", revoked == [[str(second)]], revoked)

        uploads = fake.requests("/api/ai/parse")
        parts = {p["name"]: p for p in (uploads[0]["parts"] or [])} if len(uploads) == 1 else {}
        ctx.check("the service gets the first file once, with the session's token",
                  len(uploads) == 1 and parts.get("document", {}).get("sha256") == hashlib.sha256(first.read_bytes()).hexdigest()
                  and parts["document"].get("filename") == "document.pdf"
                  and uploads[0]["headers"].get("authorization", "").startswith("Bearer "),
                  [{k: u[k] for k in ("path", "parts")} for u in uploads])
        app.quit()
