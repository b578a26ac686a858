"""Editing commands and keys in the real engine, with real key presses and clicks: typed line prefixes, Enter as a
line break and then a new paragraph, a task checkbox click, and the selection toolbar above a selected word; first
on the test hook's editor, then on the editing surface of a real document, saved with Ctrl+S."""
import pathlib

from waiting import PATIENCE

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "rich_editor.js"

WANT = """# Title

1. first
2. second

Line one
line two

* [x] todo
"""

# The test page has no document style: draw the checkbox where that style does, and show line breaks.
STYLE = """
const s = document.createElement("style");
s.textContent = `#tolv-rich-editor-test li[data-checked] { position: relative; list-style: none; }
#tolv-rich-editor-test li[data-checked]::before { content: ""; position: absolute; left: -1.72rem; top: 0.34em;
  width: 16px; height: 16px; box-sizing: border-box; border: 1.5px solid #667; border-radius: 4px; }
#tolv-rich-editor-test li[data-checked="true"]::before { background: #3a7; border-color: #3a7; }
#tolv-rich-editor-test span[data-type="hardbreak"][data-is-inline="true"] { white-space: pre; }
#tolv-rich-editor-test span[data-type="hardbreak"][data-is-inline="true"]::after { content: "\\\\a"; }`;
document.head.append(s);
return true;
"""

CHECKBOX = """
const li = document.querySelector('#tolv-rich-editor-test li[data-item-type="task"]');
const r = li.getBoundingClientRect();
const rootFont = parseFloat(getComputedStyle(document.documentElement).fontSize);
const font = parseFloat(getComputedStyle(li).fontSize);
// 5 px left of the 16 px box the document style draws, still within the hit slop.
return [Math.round(r.left - 1.72 * rootFont - 5), Math.round(r.top + 0.34 * font + 8)];
"""

WORD = """
const p = [...document.querySelectorAll("#tolv-rich-editor-test .ProseMirror p")].find((e) => e.textContent.startsWith("Line one"));
const text = p.firstChild;
const range = document.createRange();
range.setStart(text, 5);
range.setEnd(text, 8);
const r = range.getBoundingClientRect();
return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: r.left, right: r.right, top: r.top };
"""

TOOLBAR = """(() => { const b = document.querySelector(args.scope + " .editor-bubble-menu");
  const r = b.getBoundingClientRect();
  return { hidden: b.getAttribute("aria-hidden"), left: r.left, right: r.right, bottom: r.bottom, width: r.width,
           viewport: document.documentElement.clientWidth }; })()"""


def last_change(app, want, timeout=PATIENCE):
    try:
        app.wait("window.__tolvRichEditor.changes.at(-1) === args.want", want=want, timeout=timeout)
        return True, want
    except Exception:
        return False, app.value("window.__tolvRichEditor.changes.at(-1) ?? null")


def run(ctx):
    doc = ctx.art / "docs" / "commands.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Commands\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvRichEditor !== undefined")
    app.eval("return await window.__tolvRichEditor.mount('');")
    app.wait('document.querySelector("#tolv-rich-editor-test .ProseMirror") !== null')
    app.eval(STYLE)
    app.eval('document.querySelector("#tolv-rich-editor-test .ProseMirror").focus(); return true;')

    app.type("# Title", delay_ms=20)
    app.key("Return")
    app.type("1) first", delay_ms=20)
    app.key("Return")
    app.type("second", delay_ms=20)
    app.key("Return")
    app.key("Return")
    app.type("Line one", delay_ms=20)
    app.key("Return")
    app.type("line two", delay_ms=20)
    app.key("Return")
    app.key("Return")
    app.type("- [ ] todo", delay_ms=20)
    ok, got = last_change(app, WANT.replace("[x]", "[ ]"))
    ctx.check("typed prefixes and Enter give the expected Markdown", ok, repr(got))
    ctx.check("the typed heading is a heading, the ordered list starts at 1",
              app.value('(() => { const r = document.querySelector("#tolv-rich-editor-test .ProseMirror");'
                        ' return [r.querySelector("h1")?.textContent, r.querySelector("ol li")?.textContent]; })()')
              == ["Title", "first"])

    app.click(*app.eval(CHECKBOX))
    ok, got = last_change(app, WANT)
    ctx.check("a click just left of the checkbox ticks it, reported at once", ok, repr(got))
    final = app.value("window.__tolvRichEditor.adapter().getMarkdown()")
    ctx.check("the document is the expected Markdown byte for byte", final == WANT, repr(final))
    shot = app.snapshot(ctx.art / "editing-commands.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)

    # The selection toolbar: a double click selects a word, and the toolbar sits centred 10 px above it.
    app.eval("return await window.__tolvRichEditor.menus();")
    app.wait('document.querySelector("#tolv-menus-test .editor-bubble-menu") !== null')
    word = app.eval(WORD)
    app.click(word["x"], word["y"], count=2)
    try:
        app.wait('document.querySelector("#tolv-menus-test .editor-bubble-menu").getAttribute("aria-hidden") === null')
    except Exception:
        pass
    bar = app.value(TOOLBAR, scope="#tolv-menus-test")
    # Centred on the word, kept 8 px inside the window.
    left = (word["left"] + word["right"]) / 2 - bar["width"] / 2
    left = max(8, min(left, bar["viewport"] - bar["width"] - 8))
    ctx.check("the toolbar shows 10 px above the selected word",
              bar["hidden"] is None and abs(bar["bottom"] - (word["top"] - 10)) < 1.5
              and abs(bar["left"] - left) < 1.5, {"bar": bar, "word": word})
    shot = app.snapshot(ctx.art / "editing-commands-toolbar.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)

    bold = app.eval("""const b = document.querySelector('#tolv-menus-test .editor-bubble-menu button[aria-label="Bold"]').getBoundingClientRect();
        return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];""")
    app.click(*bold)
    ok, got = last_change(app, WANT.replace("Line one", "Line **one**"))
    ctx.check("the toolbar's Bold button makes the word strong", ok, repr(got))

    app.quit()

    # The editing surface of a saved document: the same keys, Ctrl+S, and the file holds exactly what was typed.
    typed = ctx.art / "docs" / "typed.md"
    typed.write_text("Start\n")
    app = ctx.start([typed])
    app.wait_window("main")
    editor = ".rich-editor-live-surface.is-ready .ProseMirror"
    app.wait("document.querySelector(args.editor) && document.querySelector('.rich-editor-root').dataset.ready === 'true'",
             editor=editor)
    spot = app.eval("""const r = document.querySelector(args.editor + " p").getBoundingClientRect();
        return [Math.round(r.x + 10), Math.round(r.y + r.height / 2)];""", editor=editor)
    app.click(*spot)
    app.key("End")

    def keys(*steps):
        # Each typed piece is seen by the page before the next key goes.
        for step in steps:
            if step == "Return":
                app.key("Return")
            else:
                app.type(step, delay_ms=20)
                app.wait("document.querySelector(args.editor).textContent.includes(args.text)", editor=editor,
                         text=step.split(" ", 1)[-1])

    keys("Return", "Return", "# Typed", "Return", "1) one", "Return", "two", "Return", "Return", "end")
    app.key("ctrl+s")
    want = b"Start\n\n# Typed\n\n1. one\n2. two\n\nend\n"
    try:
        app.wait("document.querySelector('[data-window]').dataset.dirty === 'false'")
    except Exception:
        pass
    got = typed.read_bytes()
    ctx.check("the saved file equals the typed Markdown byte for byte", got == want, repr(got))

    word = app.eval("""const p = [...document.querySelectorAll(args.editor + " p")].at(-1);
        const range = document.createRange();
        range.selectNodeContents(p);
        const r = range.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: r.left, right: r.right, top: r.top };""",
                    editor=editor)
    app.click(word["x"], word["y"], count=2)
    try:
        app.wait('document.querySelector(".editor-screen .editor-bubble-menu")?.getAttribute("aria-hidden") === null')
    except Exception:
        pass
    bar = app.value(TOOLBAR, scope=".editor-screen")
    left = (word["left"] + word["right"]) / 2 - bar["width"] / 2
    left = max(8, min(left, bar["viewport"] - bar["width"] - 8))
    ctx.check("on the surface too, the toolbar shows 10 px above the selected word",
              bar["hidden"] is None and abs(bar["bottom"] - (word["top"] - 10)) < 1.5
              and abs(bar["left"] - left) < 1.5, {"bar": bar, "word": word})
    shot = app.snapshot(ctx.art / "editing-commands-surface.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)
