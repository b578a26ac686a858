"""The mouse wheel over a table scrolls the document, in the real engine with real wheel ticks: in the rich editor
and in the preview, with the pointer resting on a table that scrolls sideways."""
from waiting import wait_for

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
PREVIEW = ".rich-editor-preview-surface .document-preview-surface"
# The table brought to the middle of the window, once the surface has stopped moving (the bound only stops a hung
# page); answers a point on it.
TABLE_SPOT = """const t = document.querySelector(args.scope + " table");
if (!t) return null;
t.scrollIntoView({ block: "center" });
const surface = document.querySelector(".editor-document-surface");
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
let last = -1;
for (const end = performance.now() + 20000; performance.now() < end && surface.scrollTop !== last;) {
  last = surface.scrollTop;
  await frame();
  await frame();
}
const r = t.getBoundingClientRect();
return [Math.round(r.x + Math.min(r.width / 2, 200)), Math.round(r.y + r.height / 2)];"""
SCROLL = 'document.querySelector(".editor-document-surface").scrollTop'


def wheel_over_table(ctx, app, scope, where):
    x, y = app.eval(TABLE_SPOT, scope=scope)
    app.move(x, y)
    wait_for(app, "document.elementFromPoint(args.x, args.y)?.closest('table') ? true : null", x=x, y=y)
    before = app.value(SCROLL)
    app.click(x, y, button=5, count=3)
    moved = wait_for(app, "%s > args.before + 20" % SCROLL, before=before, timeout=20)
    ctx.check("wheel ticks over a table in the %s scroll the document" % where, moved is not None,
              (before, app.value(SCROLL)))


def run(ctx):
    docs = ctx.art / "docs" / "table-scrolling"
    docs.mkdir(parents=True, exist_ok=True)
    doc = docs / "tables.md"
    row = "| " + " | ".join("cell %d with some words" % n for n in range(12)) + " |\n"
    table = row.replace("cell", "head") + "|" + " --- |" * 12 + "\n" + row * 6
    filler = "".join("Paragraph %d, there to make the document long.\n\n" % n for n in range(40))
    doc.write_text("# Tables\n\n" + filler + table + "\n" + filler)
    app = ctx.start([doc])
    app.wait_window("main")
    ready = wait_for(app, "document.querySelector(args.editor + ' table')", editor=EDITOR)
    ctx.check("the rich editor shows the table", ready is not None)
    wide = app.value("(() => { const t = document.querySelector(args.e + ' table');"
                     " const f = t.closest('.tableWrapper') ?? t; return f.scrollWidth > f.clientWidth; })()", e=EDITOR)
    ctx.check("the table is wider than its frame", wide is True)
    wheel_over_table(ctx, app, EDITOR, "rich editor")
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    shown = wait_for(app, "document.querySelector(args.preview + ' table') && "
                     "!document.querySelector('.rich-editor-live-surface.is-ready')", preview=PREVIEW)
    ctx.check("the preview shows the table", shown is not None)
    wheel_over_table(ctx, app, PREVIEW, "preview")
    app.quit()
