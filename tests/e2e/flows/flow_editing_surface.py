"""The editing surface in the real engine, on real documents: the welcome document opens in the rich editor and
typing there marks it unsaved; raw HTML opens the source fallback with its note; an unclosed fence opens the rich
editor read-only; the link popover, Ctrl+click and Ctrl+Shift+click on a relative Markdown link; the preview toggle.
Pictures of each state are kept."""
import pathlib

from tolv_driver import DriverError
from waiting import PATIENCE, poll

ROOT = pathlib.Path(__file__).resolve().parents[3]
WELCOME = ROOT / "samples" / "welcome.md"
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + Math.min(r.width / 2, 20)), Math.round(r.y + r.height / 2)];"""
SURFACE = """(() => { const w = document.querySelector("[data-window]");
  return { dirty: w?.dataset.dirty, heading: document.querySelector(".editor-document-surface h1")?.textContent ?? null,
    live: !!document.querySelector(".rich-editor-live-surface.is-ready"),
    preview: !!document.querySelector(".rich-editor-preview-surface .document-preview-surface"),
    fallback: !!document.querySelector(".source-fallback-shell textarea.source-fallback-editor"),
    readOnly: document.querySelector(".rich-editor-root")?.dataset.readOnly ?? null,
    editable: document.querySelector(".rich-editor-root .ProseMirror")?.getAttribute("contenteditable") ?? null,
    note: document.querySelector(".source-fallback-note")?.textContent ?? null,
    popover: document.querySelector(".editor-link-popover .editor-link-popover-url")?.textContent ?? null }; })()"""


def wait_for(app, condition, label="main", timeout=PATIENCE, **args):
    try:
        return app.wait(condition, label=label, timeout=timeout, **args)
    except DriverError:
        return None


def surface(app, label="main"):
    return app.value(SURFACE, label=label)


def frames(app, label="main"):
    app.wait("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))", label=label)


def labels(app):
    return [w["label"] if isinstance(w, dict) else w for w in app.windows()]


def run(ctx):
    docs = ctx.art / "docs" / "surface"
    docs.mkdir(parents=True, exist_ok=True)
    raw = docs / "raw.md"
    raw.write_text("# Raw\n\nBefore\n\n<div class=\"box\">inside</div>\n")
    fence = docs / "fence.md"
    fence.write_text("# Fence\n\n```js\nlet open = true;\n")
    links = docs / "links.md"
    links.write_text("# Links\n\nSee [the other](other.md) and [more](more.md).\n")
    (docs / "other.md").write_text("# Other\n")
    (docs / "more.md").write_text("# More\n")

    # The welcome document: preview first, then the live editor; typing marks it unsaved.
    app = ctx.start([WELCOME])
    app.wait_window("main")
    ready = wait_for(app, "document.querySelector(args.editor) && document.querySelector('.rich-editor-root').dataset.ready === 'true'",
                     editor=EDITOR)
    state = surface(app)
    ctx.check("welcome opens in the rich editor", ready and state["live"] and not state["preview"], state)
    ctx.check("it is not unsaved yet", state["dirty"] == "false", state)
    app.click(*app.eval(CENTER, selector=EDITOR + " h1"))
    app.key("End")
    app.type("!")
    typed = wait_for(app, "document.querySelector('[data-window]').dataset.dirty === 'true'")
    state = surface(app)
    ctx.check("typing in the rich editor marks the document unsaved", typed and state["heading"].endswith("!"), state)
    frames(app)
    app.snapshot(str(ctx.art / "surface-welcome-rich.png"))

    # Preview mode: Ctrl+Shift+E twice shows the rendering of the edit, the same again goes back.
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    shown = wait_for(app, "(%s).preview && !(%s).live" % (SURFACE, SURFACE))
    ctx.check("the preview toggle shows the rendered document with the edit",
              shown and surface(app)["heading"].endswith("!"), surface(app))
    frames(app)
    app.snapshot(str(ctx.art / "surface-welcome-preview.png"))
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    back = wait_for(app, "(%s).live && !(%s).preview" % (SURFACE, SURFACE))
    ctx.check("toggling again brings the live editor back", back, surface(app))
    app.quit()

    # Raw HTML: the source fallback with the note and the line of the tag.
    app = ctx.start([raw])
    app.wait_window("main")
    shown = wait_for(app, "(%s).fallback" % SURFACE)
    state = surface(app)
    ctx.check("a document with a div opens in the source fallback", shown and not state["live"], state)
    ctx.check("with the note and the tag's line",
              state["note"] is not None and "cannot show safely" in state["note"]
              and "Check around line 5." in state["note"] and '<div class="box">inside</div>' in state["note"], state)
    frames(app)
    app.snapshot(str(ctx.art / "surface-raw-fallback.png"))
    app.quit()

    # An unclosed fence: the rich editor, read-only.
    app = ctx.start([fence])
    app.wait_window("main")
    shown = wait_for(app, "document.querySelector(args.editor)", editor=EDITOR)
    state = surface(app)
    ctx.check("an unclosed fence opens in the rich editor, read-only",
              shown and state["readOnly"] == "true" and state["editable"] == "false" and not state["fallback"], state)
    warning = wait_for(app, """(() => { const w = document.querySelector(
        ".rich-code-block.has-rich-syntax-warning[data-rich-syntax-issue='malformedFence'] > .rich-syntax-warning");
      return w && w.getAttribute("contenteditable") === "false" ? w.textContent : null; })()""")
    ctx.check("the unclosed fence's code block carries the warning with its line",
              warning is not None and warning.startswith("This code block is unfinished.") and "near line 3" in warning
              and "```js" in warning, warning)
    frames(app)
    app.snapshot(str(ctx.art / "surface-fence-readonly.png"))
    app.quit()

    # Links: a plain click shows the popover; Ctrl+click opens here, Ctrl+Shift+click in a new window.
    app = ctx.start([links])
    app.wait_window("main")
    wait_for(app, "document.querySelector(args.editor)", editor=EDITOR)
    other = EDITOR + ' a[href="other.md"]'
    more = EDITOR + ' a[href="more.md"]'
    app.click(*app.eval(CENTER, selector=other))
    pop = wait_for(app, "(%s).popover" % SURFACE)
    ctx.check("a click on a Markdown link shows the link popover", pop == "other.md", surface(app))
    frames(app)
    app.snapshot(str(ctx.art / "surface-link-popover.png"))
    before = labels(app)
    app.click(*app.eval(CENTER, selector=more), modifiers=["shift", "ctrl"])
    poll(lambda: len(labels(app)) > len(before))
    new = [l for l in labels(app) if l not in before]
    if new:
        app.wait_window(new[0])
    opened = new and wait_for(app, "(%s).heading === 'More'" % SURFACE, label=new[0])
    ctx.check("Ctrl+Shift+click opens the linked document in a new window", bool(opened),
              (new, new and surface(app, new[0])))
    log = [e for e in app.command_log() if e["cmd"] == "open_relative_document_window"]
    ctx.check("through the host's relative-window command", len(log) == 1 and log[0]["args"].get("href") == "more.md", log)
    for l in new:
        app.close_window(l)
    wait_for(app, "document.querySelector(args.editor)", editor=EDITOR)
    app.click(*app.eval(CENTER, selector=other), modifiers=["ctrl"])
    here = wait_for(app, "(%s).heading === 'Other'" % SURFACE)
    ctx.check("Ctrl+click opens the linked document in this window", here, surface(app))
    app.quit()
