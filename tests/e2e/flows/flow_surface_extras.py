"""Rich editor features met through real pointer and keys: a right click opens the selection toolbar at the pointer;
front matter shows in its own panel above a body-only editor; the toolbar's search marks hits in the editor, a
dotted capital I among them; resting the pointer on a Markdown link shows its popover. A picture of each is kept."""
from tolv_driver import DriverError
from waiting import PATIENCE

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + Math.min(r.width / 2, 20)), Math.round(r.y + r.height / 2)];"""
BUBBLE = """(() => { const b = document.querySelector(".editor-screen .editor-bubble-menu");
  if (!b || b.getAttribute("aria-hidden") !== null) return null;
  const r = b.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()"""
FRONT = """(() => { const p = document.querySelector(".frontmatter-panel");
  const e = document.querySelector(args.editor);
  return { panel: !!p, rows: [...document.querySelectorAll(".frontmatter-panel .frontmatter-row")].length,
    chips: [...document.querySelectorAll(".frontmatter-panel .frontmatter-chip")].map((c) => c.textContent.trim()),
    above: !!(p && e && p.getBoundingClientRect().bottom <= e.getBoundingClientRect().top + 1),
    text: e ? e.textContent : null }; })()"""
MARKS = "[...document.querySelectorAll(args.editor + ' .search-mark')].map((m) => m.textContent)"
POPOVER = "(document.querySelector('.editor-link-popover .editor-link-popover-url')?.textContent ?? null)"


def wait_for(app, condition, label="main", timeout=PATIENCE, **args):
    try:
        return app.wait(condition, label=label, timeout=timeout, **args)
    except DriverError:
        return None


def type_into_search(app, text):
    """Types key by key, each once the field holds the keys before it: the search runs on every key."""
    for i, ch in enumerate(text):
        app.type(ch)
        wait_for(app, "document.getElementById('document-search')?.value.endsWith(args.typed)", typed=text[:i + 1])


def frames(app):
    app.wait("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")


def open_doc(ctx, path):
    app = ctx.start([path])
    app.wait_window("main")
    wait_for(app, "document.querySelector(args.editor)", editor=EDITOR)
    return app


def run(ctx):
    docs = ctx.art / "docs" / "extras"
    docs.mkdir(parents=True, exist_ok=True)
    plain = docs / "plain.md"
    plain.write_text("# Extras\n\nA plain paragraph to right click on.\n\nİstanbul and istanbul and ISTANBUL.\n\n"
                     "See [the other](other.md) here.\n")
    (docs / "other.md").write_text("# Other\n")
    front = docs / "front.md"
    front.write_text("---\ntitle: Front page\ntags:\n  - alpha\n  - beta\n---\n\n# Body heading\n\nBody text.\n")

    # A right click in the rich editor: the toolbar opens where the pointer is.
    app = open_doc(ctx, plain)
    x, y = app.eval(CENTER, selector=EDITOR + " p")
    app.click(x, y, button=3)
    box = wait_for(app, BUBBLE)
    ctx.check("a right click opens the selection toolbar",  box is not None, box)
    ctx.check("at the pointer", box is not None and abs((box[0] + box[2]) / 2 - x) < 250
              and min(abs(box[1] - y), abs(box[3] - y)) < 80, (box, x, y))
    frames(app)
    app.snapshot(str(ctx.art / "extras-context-toolbar.png"))
    app.key("Escape")

    # A plain click leaves a bare caret: the toolbar shows at it, with the AI button for inserting at the cursor.
    app.click(x, y)
    box = wait_for(app, "(() => { const b = %s; return b && window.getSelection().isCollapsed ? b : null; })()"
                   % BUBBLE)
    ai = app.value('!!document.querySelector(\'.editor-screen .editor-bubble-menu button[aria-label="Ask AI"]\')')
    ctx.check("a bare caret in the text shows the toolbar, with the AI button", box is not None and ai, (box, ai))
    ctx.check("above the caret's line, clear of the text clicked", box is not None and box[3] <= y - 5, (box, y))
    frames(app)
    app.snapshot(str(ctx.art / "extras-caret-toolbar.png"))
    # It lets a click aimed at the text beneath go through, until the pointer has rested on it.
    if box is not None:
        ai_button = '.editor-screen .editor-bubble-menu button[aria-label="Ask AI"]'
        bx, by = app.eval(CENTER, selector=ai_button)
        under = app.value("document.elementFromPoint(args.x, args.y)?.closest('.editor-bubble-menu') === null",
                          x=bx, y=by)
        app.move(bx, by)
        armed = wait_for(app, "document.elementFromPoint(args.x, args.y)?.closest('.editor-bubble-menu') !== null",
                         x=bx, y=by)
        app.click(bx, by)
        panel = wait_for(app, "!!document.querySelector('.ai-assistant-panel')")
        ctx.check("a press reaches the text under the caret's toolbar until the pointer rests on it; then its AI "
                  "button opens the assistant", under and armed and panel, (under, armed, panel))
        app.key("Escape")
        wait_for(app, "!document.querySelector('.ai-assistant-panel')")

    # A double click selects a word: the toolbar's link button opens the link editor.
    app.click(x, y, count=2)
    box = wait_for(app, "(() => { const b = %s; return b && !window.getSelection().isCollapsed ? b : null; })()"
                   % BUBBLE)
    selected = box is not None
    # The link editor's URL field can be seen and typed into.
    if box is not None:
        app.click(*app.eval(CENTER, selector='.editor-screen .editor-bubble-menu button[aria-label="Link"]'))
    field = wait_for(app, """(() => { const i = document.querySelector(".link-editor-popover input");
      if (!i) return null; const r = i.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { width: r.width, height: r.height, hit: hit === i, focused: document.activeElement === i }; })()""")
    app.type("https://example.com/")
    typed = wait_for(app, 'document.querySelector(".link-editor-popover input")?.value === "https://example.com/"')
    ctx.check("the link editor's URL field is shown at full size and takes the typing",
              selected and field is not None and field["width"] >= 200 and field["height"] >= 28 and field["hit"]
              and field["focused"] and typed, (selected, field, typed))
    frames(app)
    app.snapshot(str(ctx.art / "extras-link-editor.png"))
    app.key("Escape")

    # Search in the toolbar marks the hits in the editor, the dotted capital I folded like the rest.
    app.click(*app.eval(CENTER, selector='[data-control="search"]'))
    focused = wait_for(app, "document.activeElement?.id === 'document-search'")
    ctx.check("the toolbar's search field takes the keys", focused is not None,
              app.value("document.activeElement?.outerHTML.slice(0, 120) ?? null"))
    type_into_search(app, "istanbul")
    # The marks of the whole query: those of a shorter one may still be drawn while the last key is searched.
    marks = wait_for(app, "(() => { const m = %s; return m.length >= 2 && m.every((t) => t.length === 8) ? m : null; })()"
                     % MARKS, editor=EDITOR)
    ctx.check("typing in the search field marks hits in the rich editor, whatever their case",
              marks is not None and sorted(marks) == ["ISTANBUL", "istanbul"], marks)
    # The dotted capital I lowers to two units; its hit must still cover the whole original letter.
    app.key("ctrl+a")
    type_into_search(app, "İstanbul")
    dotted = wait_for(app, "(() => { const m = %s; return m.includes('İstanbul') ? m : null; })()" % MARKS,
                      editor=EDITOR)
    ctx.check("a query starting with the dotted capital I marks that word in full",
              dotted == ["İstanbul"], app.value(MARKS, editor=EDITOR))
    frames(app)
    app.snapshot(str(ctx.art / "extras-search-marks.png"))
    app.key("Escape")

    # Resting the pointer on a link for over a second shows its popover; a brief pass does not.
    wait_for(app, "document.querySelector(args.editor)", editor=EDITOR)
    lx, ly = app.eval(CENTER, selector=EDITOR + ' a[href="other.md"]')
    app.move(lx - 300 if lx > 300 else lx + 300, ly + 200)
    app.move(lx, ly)
    early = app.value(POPOVER)
    pop = wait_for(app, POPOVER)
    ctx.check("resting on a link shows its popover", early is None and pop == "other.md", (early, pop))
    frames(app)
    app.snapshot(str(ctx.art / "extras-link-hover.png"))
    app.quit()

    # Front matter: its panel with rows and a list as chips, above an editor that holds only the body.
    app = open_doc(ctx, front)
    state = wait_for(app, "(() => { const s = %s; return s.panel && s.rows > 0 ? s : null; })()" % FRONT, editor=EDITOR)
    state = state or app.value(FRONT, editor=EDITOR)
    ctx.check("front matter shows in its panel with a row per key", state["panel"] and state["rows"] == 2, state)
    ctx.check("a list shows as chips", state["chips"] == ["alpha", "beta"], state)
    ctx.check("the panel sits above the editor, which holds only the body",
              state["above"] and state["text"] is not None and "Body heading" in state["text"]
              and "title" not in state["text"] and "alpha" not in state["text"], state)
    frames(app)
    app.snapshot(str(ctx.art / "extras-front-matter.png"))
    app.quit()
