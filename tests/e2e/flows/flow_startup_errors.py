"""Bad input on the command line, as a file manager hands it over: the window itself says which files it could
not open and why (a user started from a file manager never sees stderr). Named files that are missing, a folder
or not Markdown get a message box in the main window; a Markdown path that exists but cannot be read (a pipe)
gets a toast with its path and the host's reason."""
import os

from tolv_driver import DriverError


def run(ctx):
    docs = ctx.art / "docs" / "startup-errors"
    docs.mkdir(parents=True, exist_ok=True)
    missing, folder, text = docs / "missing.md", docs / "folder.md", docs / "notes.txt"
    folder.mkdir(exist_ok=True)
    text.write_text("plain\n")

    app = ctx.start([missing, folder, text])
    app.wait_window("main")
    try:
        shown = app.wait_dialog()
    except DriverError as error:
        shown = str(error)
    want = ("Could not open these files:\n%s: no such file\n%s: it is a folder\n"
            "%s: not a Markdown file (.md, .markdown, .mdown or .mkd)" % (missing, folder, text))
    ctx.check("files named at start-up that cannot be opened are named in a message box, with the reasons",
              isinstance(shown, dict) and shown.get("kind") == "message" and shown.get("text") == want, shown)
    if isinstance(shown, dict):
        # The box may come before the page's first frame, and a page not drawn yet has no picture: the window's
        # root, then two frames.
        app.wait('document.querySelector("[data-window]") !== null')
        app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;")
        app.snapshot(ctx.art / "startup-errors-message.png", full=True)
        app.answer_dialog("OK")
    ctx.check("the box closes with its button", app.dialogs() == [])
    app.quit()

    pipe = docs / "pipe.md"
    if not pipe.exists():
        os.mkfifo(pipe)
    app = ctx.start([pipe])
    app.wait_window("main")
    toast = None
    try:
        toast = app.wait('(() => { const t = document.querySelector(".toast")?.textContent ?? ""; '
                         'return t.includes(args.path) ? t : null; })()', path=str(pipe))
    except DriverError:
        pass
    ctx.check("a start-up document that cannot be read is named in a toast, with the host's reason",
              toast == "Could not open %s: file operation failed: not a regular file" % pipe, toast)
    ctx.check("no message box for a path that reached the page", app.dialogs() == [])
