"""Links and the window's page, in the real engine with real clicks: in the preview of a document with unsaved
edits, a relative link, a "#" link and an https link each leave the window showing that document (the link popover
as in the rich editor; no TCP connection to the https link's host, a local listener that must see nothing), and
Ctrl+Shift+click opens the relative one in a new window; the host refuses a navigation the page asks for itself
(another path of the origin, a reload), and an unknown path of the origin is not the program's page; a middle
click on a link in the rich editor opens it without pasting the primary selection; entering preview closes the
link editor."""
import socket
import subprocess
import threading

from waiting import poll, wait_for

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
PREVIEW = ".rich-editor-preview-surface .document-preview-surface"
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + Math.min(r.width / 2, 20)), Math.round(r.y + r.height / 2)];"""
STATE = """(() => { const w = document.querySelector("[data-window]");
  return { href: location.href, dirty: w?.dataset.dirty ?? null,
    heading: document.querySelector(".editor-document-surface h1")?.textContent ?? null,
    live: !!document.querySelector(".rich-editor-live-surface.is-ready .ProseMirror"),
    preview: !!document.querySelector(".rich-editor-preview-surface .document-preview-surface")
      && !document.querySelector(".rich-editor-live-surface.is-ready"),
    popover: document.querySelector(".editor-link-popover .editor-link-popover-url")?.textContent ?? null,
    linkEditor: !!document.querySelector(".link-editor-popover"),
    scroll: document.querySelector(".editor-document-surface")?.scrollTop ?? null }; })()"""
BUBBLE_LINK = '.editor-screen .editor-bubble-menu:not([aria-hidden]) button[aria-label="Link"]'


class Listener:
    """A TCP listener on 127.0.0.1 that records every connection made to it."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.seen = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, peer = self.sock.accept()
            except OSError:
                return
            self.seen.append(peer)
            conn.close()

    def close(self):
        self.sock.close()


def primary_selection():
    out = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True, timeout=10)
    return out.stdout.decode(errors="replace")


def state(app, label="main"):
    return app.value(STATE, label=label)


def center(app, selector, label="main"):
    return app.eval(CENTER, label=label, selector=selector)


def labels(app):
    return [w["label"] if isinstance(w, dict) else w for w in app.windows()]


def loads(app):
    return [e for e in app.events("loaded") if e["label"] == "main"]


def opened(app, label):
    app.wait_window(label)
    return wait_for(app, "(%s).heading === 'Other'" % STATE, label=label)


def toggle_preview(app):
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)


def run(ctx):
    docs = ctx.art / "docs" / "link-following"
    docs.mkdir(parents=True, exist_ok=True)
    listener = Listener()
    site = "https://127.0.0.1:%d/page" % listener.port
    doc = docs / "links.md"
    filler = "".join("Paragraph %d of the middle, to scroll past.\n\n" % n for n in range(60))
    doc.write_text("# Links\n\nSee [the other](other.md), [the note](#fn-1) and [the site](%s).\n\n"
                   "Some words with a note.[^1]\n\n%s[^1]: The note itself.\n" % (site, filler))
    (docs / "other.md").write_text("# Other\n")
    try:
        app = ctx.start([doc])
        app.wait_window("main")
        preview_links(ctx, app, site)
        host_refusals(ctx, app)
        middle_click(ctx, app)
        link_editor(ctx, app)
        ctx.check("the window never loaded another page", len(loads(app)) == 1, loads(app))
        ctx.check("no connection reached the https link's host", listener.seen == [], listener.seen)
        app.quit()
    finally:
        listener.close()


def preview_links(ctx, app, site):
    ready = wait_for(app, "document.querySelector(args.editor)", editor=EDITOR)
    ctx.check("the rich editor is ready", ready is not None)
    app.click(*center(app, EDITOR + " h1"))
    app.key("End")
    app.type(" edited")
    edited = wait_for(app, "document.querySelector('[data-window]').dataset.dirty === 'true'")
    ctx.check("typing makes the document unsaved", edited is not None, state(app))
    toggle_preview(app)
    shown = wait_for(app, "(%s).preview && (%s).heading === 'Links edited'" % (STATE, STATE))
    ctx.check("the preview shows the unsaved edit", shown is not None, state(app))
    before = state(app)

    # A relative link, then the https link: each shows the link popover, as in the rich editor.
    for href in ("other.md", site):
        app.click(*center(app, PREVIEW + ' a[href="%s"]' % href))
        pop = wait_for(app, "(%s).popover === args.href" % STATE, href=href, timeout=10)
        now = state(app)
        ctx.check("a click on %s in the preview shows its popover" % href, pop is not None, now)
        ctx.check("and the window still shows the unsaved document",
                  now["href"] == before["href"] and now["preview"] and now["heading"] == "Links edited"
                  and now["dirty"] == "true", now)

    # A "#" link scrolls to its place in the document, which stays.
    app.click(*center(app, PREVIEW + ' a[href="#fn-1"]'))
    scrolled = wait_for(app, "(%s).scroll > args.top + 200" % STATE, top=before["scroll"] or 0, timeout=10)
    now = state(app)
    ctx.check("a # link in the preview scrolls to its place", scrolled is not None, now)
    ctx.check("and the window still shows the unsaved document",
              now["href"] == before["href"] and now["preview"] and now["dirty"] == "true", now)

    # Ctrl+Shift+click follows the relative link into a new window; this one keeps its document.
    app.eval("document.querySelector('.editor-document-surface').scrollTop = 0; return true;")
    wait_for(app, "(%s).scroll === 0" % STATE, timeout=10)
    opened_before = labels(app)
    app.click(*center(app, PREVIEW + ' a[href="other.md"]'), modifiers=["shift", "ctrl"])
    new = poll(lambda: [l for l in labels(app) if l not in opened_before], timeout=30) or []
    other = new and opened(app, new[0])
    ctx.check("Ctrl+Shift+click in the preview opens the linked document in a new window", bool(other),
              (new, [e["cmd"] for e in app.command_log()][-5:]))
    for label in new:
        app.close_window(label)
    poll(lambda: not [l for l in labels(app) if l not in opened_before], timeout=30)
    now = state(app)
    ctx.check("and this window keeps the unsaved document",
              now["href"] == before["href"] and now["heading"] == "Links edited" and now["dirty"] == "true", now)


def host_refusals(ctx, app):
    before = state(app)
    since = len(app.events("refused"))

    def refused(tail):
        return poll(lambda: [e for e in app.events("refused")[since:] if e["label"] == "main"
                             and e["what"] == "navigation" and e["uri"].endswith(tail)], timeout=30)

    app.eval("setTimeout(() => location.assign('tolv://localhost/other.md'), 0); return true;")
    ctx.check("the host refuses a navigation to another path of its origin", bool(refused("/other.md")),
              app.events("refused")[since:])
    app.eval("setTimeout(() => location.reload(), 0); return true;")
    ctx.check("and a reload the page asks for", bool(refused(before["href"].split("localhost", 1)[1])),
              app.events("refused")[since:])
    now = state(app)
    ctx.check("the window still shows the unsaved document",
              now["href"] == before["href"] and now["heading"] == "Links edited" and now["dirty"] == "true", now)
    answer = app.eval("""try { const r = await fetch("tolv://localhost/other.md"); return "served " + r.status +
        " " + (await r.text()).slice(0, 40); } catch (e) { return "not found"; }""")
    ctx.check("an unknown path of the origin is not answered with the program's page", answer == "not found", answer)


def middle_click(ctx, app):
    toggle_preview(app)
    live = wait_for(app, "(%s).live" % STATE)
    ctx.check("the live editor is back", live is not None, state(app))
    # A word selected in the editor is the primary selection, which a middle click pastes where it lands.
    app.click(*center(app, EDITOR + " p:nth-of-type(5)"), count=2)
    held = poll(lambda: primary_selection() == "Paragraph", timeout=10)
    ctx.check("a word selected in the editor is the primary selection", held, primary_selection())
    text_before = app.value("document.querySelector(args.editor).textContent", editor=EDITOR)
    opened_before = labels(app)
    app.click(*center(app, EDITOR + ' a[href="other.md"]'), button=2)
    new = poll(lambda: [l for l in labels(app) if l not in opened_before], timeout=30) or []
    other = new and opened(app, new[0])
    ctx.check("a middle click on a link in the rich editor opens it in a new window", bool(other), new)
    for label in new:
        app.close_window(label)
    poll(lambda: not [l for l in labels(app) if l not in opened_before], timeout=30)
    text_after = app.value("document.querySelector(args.editor).textContent", editor=EDITOR)
    ctx.check("and pastes nothing: the primary selection stays out of the text", text_after == text_before,
              (text_before[:80], text_after[:80]))


def link_editor(ctx, app):
    # A word well below the link, whose popover may still show under it.
    x, y = center(app, EDITOR + " p:nth-of-type(5)")
    app.click(x, y, count=2)
    shown = wait_for(app, "document.querySelector(args.button)", button=BUBBLE_LINK, timeout=20)
    if shown is not None:
        bx, by = center(app, BUBBLE_LINK)
        app.move(bx, by)
        wait_for(app, "document.elementFromPoint(args.x, args.y)?.closest('.editor-bubble-menu') ? true : null",
                 x=bx, y=by, timeout=10)
        app.click(bx, by)
    opened = wait_for(app, "(%s).linkEditor" % STATE, timeout=10)
    ctx.check("the toolbar's Link button opens the link editor", opened is not None, state(app))
    toggle_preview(app)
    shown = wait_for(app, "(%s).preview" % STATE)
    now = state(app)
    ctx.check("entering preview closes the link editor", shown is not None and not now["linkEditor"], now)
    toggle_preview(app)
    wait_for(app, "(%s).live" % STATE)
