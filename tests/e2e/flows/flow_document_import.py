"""Document import in the real engine: two PDF files dropped on a window with nobody signed in. The drop is
confirmed for the first file only, the sign-in notice follows and opens the settings, nothing is uploaded and both
import approvals are handed back; the document shown stays."""
from tolv_driver import DriverError
from waiting import PATIENCE, poll

SHOWN = '(() => document.querySelector("[data-window]")?.dataset.documentId ?? null)()'


def wait_dialog(app, timeout=PATIENCE):
    try:
        return app.wait_dialog(timeout=timeout)
    except DriverError:
        return None


def run(ctx):
    docs = ctx.art / "docs" / "import"
    docs.mkdir(parents=True, exist_ok=True)
    first, second = docs / "first.pdf", docs / "second.pdf"
    for path in (first, second):
        path.write_bytes(b"%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n")
    start = docs / "start.md"
    start.write_text("# Start\n")

    app = ctx.start([start])
    app.wait_window("main")
    shown = app.wait('document.querySelector(".editor-document-surface h1")?.textContent === "Start" && %s' % SHOWN)
    since = app.command_log()[-1]["seq"]

    app.drop([first, second], 40, 60)
    confirm = wait_dialog(app)
    ctx.check("one confirmation names the first dropped file",
              confirm is not None and confirm.get("text") == "Convert first.pdf to Markdown?"
              and confirm.get("buttons") == ["Convert and Open", "Cancel"], confirm)
    if confirm:
        app.answer_dialog("Convert and Open")
    notice = wait_dialog(app)
    ctx.check("with nobody signed in the sign-in notice follows",
              notice is not None and notice.get("title") == "Sign in Required"
              and notice.get("text") == "Document conversion uses AI. Sign in to use AI.", notice)
    if notice:
        app.snapshot(str(ctx.art / "document-import-sign-in.png"))
        app.answer_dialog("OK")

    def both_done():
        log = app.command_log(since=since)
        done = any(e["cmd"] == "revoke_import_paths" for e in log) and any(e["cmd"] == "open_settings_window" for e in log)
        return log if done else None
    log = poll(both_done) or app.command_log(since=since)
    names = [e["cmd"] for e in log]
    revoked = [e["args"].get("paths") for e in log if e["cmd"] == "revoke_import_paths"]
    ctx.check("both import approvals are handed back", revoked == [[str(first), str(second)]], revoked)
    settings = [e["args"] for e in log if e["cmd"] == "open_settings_window"]
    ctx.check("the settings open at the AI section", len(settings) == 1 and "ai" in str(settings[0]), settings)
    ctx.check("nothing is uploaded", "import_document_as_markdown" not in names, names)
    ctx.check("the document shown stays", app.value(SHOWN) == shown, app.value(SHOWN))
    app.quit()
