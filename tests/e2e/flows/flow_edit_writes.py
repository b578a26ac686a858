"""An edit writes what the user typed and nothing else, in the real program with real keys: a word typed into a
table cell, into a nested list item, into a foldable callout's body, at the end of a paragraph with wiki links,
escapes and a reference link, and Ctrl+B on a word; each saved with Ctrl+S and compared with the file byte for
byte."""
import time

from tolv_driver import DriverError

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
STATE = """(() => ({ live: !!document.querySelector(".rich-editor-live-surface.is-ready"),
  fallback: !!document.querySelector(".source-fallback-shell textarea"),
  dirty: document.querySelector("[data-window]")?.dataset.dirty ?? null }))()"""
DOUBLE_CLICK_S = 0.5

DOC = """# Notes

| Plant | Bed | Note |
|-------|-----|------|
| Tomato | A | see [[Tomato care]] |
| Basil | B | water |

- First idea
    - nested idea
    - another nested
- Second idea

> [!todo]- Open tasks
> call about the fence

\\- not a list, see [[Page]], a \\<br> and [the guide][g] with ftp://files.example.org/pub here

Plain words to make bold.

[g]: https://example.org/guide
"""

# The end of the last line of the element holding `text`, or a point inside the word `text`.
POINT = """const root = document.querySelector(args.editor);
const el = [...root.querySelectorAll(args.selector)].find((e) => e.textContent.includes(args.text));
if (!el) return null;
el.scrollIntoView({ block: "center" });
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
let node;
while ((node = walker.nextNode()) && !node.data.includes(args.text)) {}
if (!node) return null;
const range = document.createRange();
const at = node.data.indexOf(args.text);
range.setStart(node, at + (args.inside ? 1 : args.text.length));
range.setEnd(node, at + (args.inside ? 2 : args.text.length));
const r = range.getClientRects()[0];
return [Math.round(args.inside ? r.x + r.width / 2 : r.right - 1), Math.round(r.y + r.height / 2)];"""


def run(ctx):
    doc = ctx.art / "docs" / "edit-writes.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(DOC)
    app = ctx.start([doc])
    app.wait_window("main")
    state = app.wait("(%s).live || (%s).fallback ? %s : null" % (STATE, STATE, STATE), timeout=30)
    ctx.check("the document opens in the rich editor", state["live"], state)

    def edit(name, selector, text, keys, want, inside=False):
        point = app.eval(POINT, editor=EDITOR, selector=selector, text=text, inside=inside)
        if point is None:
            ctx.check(name, False, "no %r in %s" % (text, selector))
            return
        time.sleep(DOUBLE_CLICK_S)
        keys(point)
        try:
            app.wait("(%s).dirty === 'true'" % STATE, timeout=20)
            app.key("ctrl+s")
            app.wait("(%s).dirty === 'false'" % STATE, timeout=20)
        except DriverError as error:
            ctx.check(name, False, str(error))
            return
        saved = doc.read_text()
        ctx.check(name, saved == want, repr(saved))

    steps = [
        ("a word typed in a table cell changes that cell alone", "td", "water",
         lambda p: (app.click(*p), app.type(" daily")), ("| water |", "| water daily |")),
        ("a word typed in a nested item keeps its siblings' markers", "li li > p", "nested idea",
         lambda p: (app.click(*p), app.type(" grows")), ("    - nested idea\n", "    - nested idea grows\n")),
        ("a word typed in a foldable callout keeps its fold sign", ".markdown-callout-content > p", "the fence",
         lambda p: (app.click(*p), app.type(" today")), ("call about the fence\n", "call about the fence today\n")),
        ("a word typed at a paragraph's end keeps its escapes, wiki and reference links", ":scope > p", "pub here",
         lambda p: (app.click(*p), app.key("End"), app.type(" now")), ("pub here\n", "pub here now\n")),
        ("Ctrl+B on a word writes that paragraph's marks alone", ":scope > p", "bold",
         lambda p: (app.click(*p, count=2), app.key("ctrl+b")), ("make bold.", "make **bold**.")),
    ]
    for name, selector, text, keys, (old, new) in steps:
        before = doc.read_text()
        edit(name, selector, text, keys, before.replace(old, new, 1), inside=name.startswith("Ctrl+B"))
