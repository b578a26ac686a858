"""Images in the rich editor, in the real engine: a PNG pasted from the system clipboard (xclip) into a saved
document is stored as x.assets/pasted-image.png and shows; pasting into an untitled document shows the notice and
stores nothing; Choose Image at a bare caret puts the image in a paragraph of its own; a document with 300 local
images asks the host first for those near the viewport, the rest later."""
import shutil
import subprocess

from images import RICH_IMAGES, RICH_READY, png_bytes
from tolv_driver import DriverError
from waiting import PATIENCE, poll

LAST_BLOCK = """(() => { const b = document.querySelector(".rich-editor-root .ProseMirror").lastElementChild.getBoundingClientRect();
  return [b.left + 4, b.top + b.height / 2]; })()"""


def cursor_at_end(app):
    # A real click in the last block, then End: the editor holds the caret and the window the keyboard.
    x, y = app.value(LAST_BLOCK)
    app.click(x, y)
    app.wait('document.activeElement?.classList.contains("ProseMirror")')
    app.key("End")


NOTICE = "Save the document before pasting images."


def wait(app, condition, timeout=PATIENCE, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


class ClipboardImage:
    """The system clipboard holds the PNG while this runs (xclip in the foreground, ended on exit), from the moment
    another program sees it offered."""

    def __init__(self, path):
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", str(path)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll(lambda: "image/png" in clipboard_text("TARGETS").split())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=PATIENCE)


def paste_into_saved(ctx, folder, png):
    doc = folder / "x.md"
    doc.write_text("# Pictures\n\nSome text.\n")
    app = ctx.start([doc])
    app.wait_window("main")
    ready = wait(app, RICH_READY)
    ctx.check("the rich editor is ready", bool(ready))
    cursor_at_end(app)
    with ClipboardImage(png):
        app.key("ctrl+v")
        stored = folder / "x.assets" / "pasted-image.png"
        poll(stored.exists)
    ctx.check("the pasted image is stored beside the document", stored.exists()
              and stored.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n",
              (sorted(p.name for p in folder.rglob("*")), [(e["cmd"], e.get("error")) for e in app.command_log()][-8:]))
    shown = wait(app, "(%s || []).some((i) => (i.original || '').endsWith('x.assets/pasted-image.png') && i.data && i.shown)"
                 % RICH_IMAGES)
    ctx.check("it shows in the editor, resolved by the host", bool(shown), app.value(RICH_IMAGES))
    app.snapshot(str(ctx.art / "editor-images-pasted.png"))
    resize_pasted(ctx, app, doc)
    app.quit()


PASTED_BOX = """(() => { const img = document.querySelector(".rich-editor-root img[data-tolv-original-src$='pasted-image.png']");
  const b = img.getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; })()"""
HANDLE_BOX = """(() => { const h = document.querySelector(".rich-image-resize-overlay .rich-image-resize-handle");
  if (!h) return null; const b = h.getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; })()"""
COLUMN = 'document.querySelector(".rich-editor-root .ProseMirror").clientWidth'
# The pasted image's width in the editor's document (not its element, which the drag sets as it goes): the width the
# drag gave it once the drag has ended, which is what a save writes.
COMMITTED_WIDTH = """(() => { let w = null;
  document.querySelector(".rich-editor-root .ProseMirror")?.pmViewDesc?.node?.descendants((n) => {
    if (n.type.name === "image" && JSON.stringify(n.attrs).includes("pasted-image.png")) w = n.attrs.width;
  });
  return w > args.before / 2 ? w : false; })()"""


def resize_pasted(ctx, app, doc):
    x, y = app.value(PASTED_BOX)
    app.move(x, y)
    handle = wait(app, HANDLE_BOX)
    ctx.check("the resize handle shows over the image under the pointer", bool(handle))
    if not handle:
        return
    app.snapshot(str(ctx.art / "editor-images-resize-handle.png"))
    before = app.value(COLUMN)
    app.drag(handle, (handle[0] + 2000, handle[1]))
    # The widened image may make the document taller, and the scroll bar that then comes and goes moves the
    # column's edge by its width: the image ends at the edge of the column it leaves, never past it. The width is
    # the one the drag left in the document, and the column the one beside it at rest.
    width = wait(app, COMMITTED_WIDTH, before=before)
    column = app.value(COLUMN)
    bar = app.value("parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--scrollbar-size')) || 14")
    ctx.check("dragging past the text column stops at its edge, never wider than the column",
              bool(width) and width <= min(column, 4096) and width >= min(column, 4096) - bar - 1,
              (before, column, width))
    app.key("ctrl+s")
    text = poll(lambda: (lambda t: t if "{width=" in t else None)(doc.read_text())) or doc.read_text()
    ctx.check("the saved Markdown keeps the width after the image", "pasted-image.png){width=%d}" % (width or 0) in text,
              text)


def paste_into_untitled(ctx, folder, png):
    app = ctx.start([], cwd=str(folder))
    app.wait_window("main")
    ready = wait(app, RICH_READY + ' && document.querySelector("[data-window]")?.dataset.documentId?.startsWith("untitled-")')
    ctx.check("an untitled document opens in the rich editor", bool(ready))
    cursor_at_end(app)
    since = app.command_log()[-1]["seq"] if app.command_log() else 0
    with ClipboardImage(png):
        app.key("ctrl+v")
        notice = wait(app, "document.body.innerText.includes(args.text)", text=NOTICE)
    ctx.check("pasting an image into it shows the save-first notice", bool(notice))
    app.snapshot(str(ctx.art / "editor-images-untitled-notice.png"))
    names = [e["cmd"] for e in app.command_log(since=since)]
    ctx.check("nothing is stored", "insert_clipboard_image" not in names and not list(folder.rglob("*.assets")), names)
    app.quit()


def many_images(ctx, folder):
    count = 300
    pics = folder / "pics"
    pics.mkdir(parents=True, exist_ok=True)
    png = png_bytes(40, 120, (40, 120, 200))
    for i in range(count):
        (pics / ("img%03d.png" % i)).write_bytes(png)
    doc = folder / "many.md"
    doc.write_text("# Many\n\n" + "".join("![pic %d](pics/img%03d.png)\n\n" % (i, i) for i in range(count)))
    app = ctx.start([doc])
    app.wait_window("main")
    wait(app, RICH_READY)
    first = wait(app, """(() => { const list = %s; if (!list || list.length < %d) return false;
        const near = list.filter((i) => i.top < innerHeight && i.bottom > 0);
        return near.length > 0 && near.every((i) => i.data && i.shown) ? near.length : false; })()""" % (RICH_IMAGES, count))
    ctx.check("the images of the first viewport show", bool(first))
    asked = [e["args"].get("src") for e in app.command_log() if e["cmd"] == "resolve_local_image_source"]
    layout = app.value(RICH_IMAGES) or []
    near = {"pics/img%03d.png" % i for i, img in enumerate(layout) if img["top"] < 1024 + 900 and img["bottom"] > -900}
    first_asked = asked[:len(near)]
    ctx.check("the first questions are about the images near the viewport", set(first_asked) <= near and len(near) < 60,
              {"near": len(near), "first": first_asked[:5]})
    ctx.check("at open the host is asked for far fewer than all", 0 < len(set(asked)) < count // 2, len(set(asked)))
    rest = wait(app, "(%s || []).filter((i) => i.data).length === %d" % (RICH_IMAGES, count))
    ctx.check("the others follow in idle batches", bool(rest),
              sum(1 for i in (app.value(RICH_IMAGES) or []) if i["data"]))
    app.snapshot(str(ctx.art / "editor-images-300.png"))
    app.quit()


def clipboard_text(target):
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], capture_output=True, timeout=PATIENCE)
    return out.stdout.decode("utf-8", "replace")


def copy_and_cut(ctx, folder):
    doc = folder / "copy.md"
    doc.write_text("Some **bold** text.\n")
    app = ctx.start([doc])
    app.wait_window("main")
    wait(app, RICH_READY)
    cursor_at_end(app)
    app.key("ctrl+a")
    app.key("ctrl+c")
    # Once the host has answered the write, the clipboard holds what the page gave it.
    poll(lambda: any(e["cmd"] == "write_clipboard_content" for e in app.command_log()))
    text, html = clipboard_text("UTF8_STRING"), clipboard_text("text/html")
    ctx.check("copy puts the selection on the clipboard as Markdown", text.strip() == "Some **bold** text.", text)
    ctx.check("and as HTML beside it", "<strong>bold</strong>" in html, html)
    writes = [e["args"].get("content", {}) for e in app.command_log() if e["cmd"] == "write_clipboard_content"]
    ctx.check("through the host's clipboard", len(writes) == 1, writes)
    app.key("ctrl+x")
    emptied = wait(app, 'document.querySelector(".rich-editor-root .ProseMirror").innerText.trim() === ""')
    ctx.check("cut removes the selection after writing it", bool(emptied) and
              clipboard_text("UTF8_STRING").strip() == "Some **bold** text.")
    app.quit()


CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
IMAGE_BUTTON = '.editor-screen .editor-bubble-menu:not([aria-hidden]) button[aria-label="Insert Image"]'
CHOOSE = ".editor-image-action-menu button:first-child"


def click_when_armed(app, selector):
    """A toolbar button, clicked once the pointer rests on it (until then the toolbar lets the pointer through)."""
    x, y = app.eval(CENTER, selector=selector)
    app.move(x, y)
    wait(app, "document.elementFromPoint(args.x, args.y)?.closest(args.menu) ? true : null", x=x, y=y,
         menu=".editor-bubble-menu, .editor-image-action-menu")
    app.click(x, y)


def choose_image_at_caret(ctx, folder):
    # Choose Image with a bare caret at the end of a paragraph: the image stands as a paragraph of its own.
    doc = folder / "choose.md"
    doc.write_text("First paragraph here.\n\nSecond paragraph.\n")
    picture = folder / "chosen.png"
    picture.write_bytes(png_bytes(40, 30))
    app = ctx.start([doc], env={"TOLV_E2E_FILE_DIALOGS": "pick=%s" % picture})
    app.wait_window("main")
    ready = wait(app, RICH_READY, timeout=20)
    ctx.check("the rich editor is ready for Choose Image", bool(ready))
    x, y = app.eval(CENTER, selector=".rich-editor-root .ProseMirror > p:first-child")
    app.click(x, y)
    app.wait('document.activeElement?.classList.contains("ProseMirror")')
    app.key("End")
    shown = wait(app, "document.querySelector(args.button)", button=IMAGE_BUTTON)
    if shown:
        click_when_armed(app, IMAGE_BUTTON)
    menu = wait(app, "document.querySelector(args.choose)", choose=CHOOSE)
    if menu:
        click_when_armed(app, CHOOSE)
    ctx.check("the toolbar offers Choose Image at the caret", bool(shown and menu))
    blocks = wait(app, """(() => { const kids = [...document.querySelector(".rich-editor-root .ProseMirror").children];
        return kids.some((k) => k.querySelector("img")) ? kids.map((k) => k.tagName + (k.querySelector("img") ? "+img" : "")
          + ":" + k.textContent) : null; })()""")
    ctx.check("the image stands as a block of its own between the paragraphs",
              blocks is not None and blocks[0] == "P:First paragraph here." and blocks[1].endswith("+img:")
              and blocks[2] == "P:Second paragraph.", blocks)
    app.key("ctrl+s")
    written = poll(lambda: "chosen.png" in doc.read_text() and doc.read_text())
    ctx.check("and is saved as a paragraph of its own",
              bool(written) and written.startswith("First paragraph here.\n\n![") and
              written.endswith("chosen.png)\n\nSecond paragraph.\n"), written)
    app.quit()


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def run(ctx):
    folder = fresh(ctx.art / "docs" / "editor-images")
    copy_and_cut(ctx, folder)
    choose_image_at_caret(ctx, folder)
    png = folder / "clip.png"
    png.write_bytes(png_bytes(64, 48))
    paste_into_saved(ctx, folder, png)
    paste_into_untitled(ctx, fresh(ctx.art / "docs" / "editor-images-untitled"), png)
    many_images(ctx, fresh(ctx.art / "docs" / "editor-images-many"))
