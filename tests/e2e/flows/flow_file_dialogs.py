"""Saving an untitled document through the test build's dialog answers: the save dialog is answered with a new
file's name, and the document is written under that name (not the proposed one); a dialog opened after the last
answer is logged as such and cancelled, and the program goes on with the document unchanged."""
import json

from waiting import poll, wait_for

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""


def dialog_lines(log_file):
    text = log_file.read_text(errors="replace") if log_file.exists() else ""
    return [json.loads(line.split(" ", 1)[1]) for line in text.splitlines() if line.startswith("E2E-FILE-DIALOG ")]


def run(ctx):
    docs = ctx.art / "docs" / "dialogs"
    docs.mkdir(parents=True, exist_ok=True)
    target = docs / "named-by-answer.md"
    for stale in (target, docs / "Untitled.md"):
        if stale.exists():
            stale.unlink()

    app = ctx.start([], env={"TOLV_E2E_FILE_DIALOGS": "pick=" + str(target)})
    log_file = ctx.art / ("%s-%d.log" % (ctx.flow, len(ctx.apps)))
    app.wait_window("main")
    label = app.open("untitled")
    app.wait_window(label)
    ready = wait_for(app, "document.querySelector(args.editor)", label=label, editor=EDITOR)
    ctx.check("an untitled document opens in the rich editor", ready is not None)
    app.click(*app.eval(CENTER, label=label, selector=EDITOR), label=label)
    app.type("Fresh words", label=label)
    typed = wait_for(app, "document.querySelector(args.editor)?.textContent.includes('Fresh words')", label=label,
                     editor=EDITOR)
    ctx.check("the typed words reach the untitled document", typed is not None,
              app.value("document.querySelector(args.editor)?.textContent", label=label, editor=EDITOR))

    app.key("ctrl+s", label=label)
    written = poll(lambda: target.exists() and "Fresh words" in target.read_text(errors="replace"))
    ctx.check("Save writes the document under the name the dialog was given", written,
              sorted(p.name for p in docs.iterdir()))
    ctx.check("and not under the proposed name", not (docs / "Untitled.md").exists(),
              sorted(p.name for p in docs.iterdir()))
    dialogs = dialog_lines(log_file)
    ctx.check("the save dialog was reported with its answer",
              len(dialogs) == 1 and dialogs[0]["action"] == "save" and dialogs[0]["answer"] == "pick=" + str(target),
              dialogs)
    saved = wait_for(app, "document.querySelector('[data-window]')?.dataset.dirty === 'false'", label=label)
    ctx.check("the window holds the saved document", saved is not None)

    # No answer is left for a second dialog: it is logged and cancelled, and the program answers on.
    before = target.read_bytes() if target.exists() else None
    app.key("ctrl+shift+s", label=label)
    refused = poll(lambda: [d for d in dialog_lines(log_file) if d["answer"] == "cancel (no answer left)"])
    ctx.check("a dialog after the last answer is logged and cancelled", refused and refused[0]["action"] == "save",
              dialog_lines(log_file))
    gone = poll(lambda: app.dialogs() == [] and app.value("1 + 1", label=label) == 2)
    ctx.check("the program goes on after it", gone and app.proc.poll() is None, app.proc.poll())
    ctx.check("and the document stays as it was saved", before is not None and target.read_bytes() == before)
    ctx.check("the program ended cleanly", app.quit() == 0,
              log_file.read_text(errors="replace")[-400:] if log_file.exists() else "")
