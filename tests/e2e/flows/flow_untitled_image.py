"""Choose Image in an untitled document, as a user does it: the document is saved first (the save dialog answered
with a new name), and the chosen image is then inserted where the caret was, into the editor built for the saved
file. Before, the save rebuilt the editing surface and the image was dropped."""
from images import png_bytes
from waiting import poll, wait_for

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
# The toolbar is always in the page; hidden, it sits unplaced at the window's corner.
IMAGE_BUTTON = '.editor-screen .editor-bubble-menu:not([aria-hidden]) button[aria-label="Insert Image"]'
CHOOSE = ".editor-image-action-menu button:first-child"


def run(ctx):
    docs = ctx.art / "docs" / "untitled-image"
    docs.mkdir(parents=True, exist_ok=True)
    target = docs / "with-image.md"
    picture = docs / "chosen.png"
    picture.write_bytes(png_bytes(40, 30))
    for stale in (target, docs / "Untitled.md"):
        if stale.exists():
            stale.unlink()

    app = ctx.start([], env={"TOLV_E2E_FILE_DIALOGS": "pick=%s|pick=%s" % (target, picture)})
    app.wait_window("main")
    label = app.open("untitled")
    app.wait_window(label)
    ready = wait_for(app, "document.querySelector(args.editor)", label, editor=EDITOR)
    ctx.check("an untitled document opens in the rich editor", ready is not None)
    app.click(*app.eval(CENTER, label=label, selector=EDITOR), label=label)
    app.type("Words before the image", label=label)
    typed = wait_for(app, "document.querySelector(args.editor)?.textContent.includes('Words before the image')",
                     label, editor=EDITOR)
    ctx.check("the typed words reach the untitled document", typed is not None)

    # A caret put by the keyboard shows the toolbar; its image button takes the pointer once it rests there.
    app.key("End", label=label)
    shown = wait_for(app, "document.querySelector(args.button)", label, button=IMAGE_BUTTON)
    if shown is not None:
        bx, by = app.eval(CENTER, label=label, selector=IMAGE_BUTTON)
        app.move(bx, by, label=label)
        # Until it is armed the toolbar lets the pointer through, so the point hits what lies under it.
        wait_for(app, "document.elementFromPoint(args.x, args.y)?.closest('.editor-bubble-menu') ? true : null", label,
                 x=bx, y=by)
        app.click(bx, by, label=label)
    menu = wait_for(app, "document.querySelector(args.choose)", label, choose=CHOOSE)
    if menu is not None:
        mx, my = app.eval(CENTER, label=label, selector=CHOOSE)
        app.move(mx, my, label=label)
        app.click(mx, my, label=label)
    ctx.check("the toolbar offers Choose Image at the caret", shown is not None and menu is not None,
              (shown, menu, app.value("[...document.querySelectorAll('.editor-bubble-menu button')]"
                                      ".map((b) => b.getAttribute('aria-label'))", label=label)))

    saved = poll(lambda: target.exists() and "Words before the image" in target.read_text(errors="replace"))
    ctx.check("the untitled document is saved under the name the dialog was given", saved,
              sorted(p.name for p in docs.iterdir()))
    inserted = wait_for(app, "document.querySelector(args.editor)?.querySelector('img') ? true : null", label,
                        editor=EDITOR)
    ctx.check("the chosen image is inserted into the saved document's editor", inserted is not None,
              app.value("document.querySelector(args.editor)?.innerHTML.slice(0, 300) ?? null", label=label,
                        editor=EDITOR))
    words = app.value("document.querySelector(args.editor)?.textContent ?? ''", label=label, editor=EDITOR)
    ctx.check("and the typed words are kept", "Words before the image" in words, words)

    app.key("ctrl+s", label=label)
    kept = poll(lambda: target.exists() and "![" in target.read_text(errors="replace"))
    text = target.read_text(errors="replace") if target.exists() else ""
    ctx.check("saving again writes the image beside the words", kept and "Words before the image" in text, text)
    app.quit()
