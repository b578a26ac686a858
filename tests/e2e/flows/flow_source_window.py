"""The source editor holding a long text as a window of its lines, in the real engine, case by case (the differential
flow covers the rest at random): a text with CR LF line ends copied, cut, pasted and searched in a mounted editor, and
cut in a document's source panel and saved to its file; PageUp/PageDown with and without Shift; a Shift+click after
scrolling far; double and triple clicks far down; a drag past the window; Ctrl+Home/End handed to the host; a line far
down (past 20,000 lines) scrolled to; input method compositions over a selection larger than the window and across a
wheel turn; text typed over a selection where a line wraps. Where a plain text area is the measure, it stands in the same place with the same text (source_pair)."""
import pathlib
import time

from source_pair import EDITOR, Clipboard, Pair, Run, xclip_out
from waiting import Inputs, wait_for

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "source_editor_on.js"
BOUND = 30  # seconds: only a hung run reaches it
WHOLE = "window.__tolvSourceEditorE2e.whole(args.editor)"

# The middle of a word as the editor's copy draws it (the first one, or the one after a given offset of the copy's
# text), in CSS pixels of the page.
WORD_AT = """
const root = document.querySelector(args.editor).closest(args.within);
const code = root.querySelector(".markdown-source-highlight code");
const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (n.parentElement.closest(".markdown-source-line-number")) continue;
  const i = n.data.indexOf(args.word);
  if (i < 0) continue;
  const r = document.createRange();
  r.setStart(n, i);
  r.setEnd(n, i + args.word.length);
  // A word that starts a row also reports an empty box at the end of the row above.
  const b = [...r.getClientRects()].findLast((x) => x.width > 0);
  return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
}
return null;
"""

# Waits until the editor's view stands still for a few frames (a smooth scroll has ended).
SETTLED = """
const s = document.querySelector(args.editor).closest(".markdown-source-scroller");
let last = -1, still = 0;
const deadline = performance.now() + 30000;
while (still < 8 && performance.now() < deadline) {
  await new Promise((r) => requestAnimationFrame(r));
  still = s.scrollTop === last ? still + 1 : 0;
  last = s.scrollTop;
}
return still >= 8;
"""


def crlf_lines(n):
    return ["line %d %s" % (i, "word " * (i % 7)) for i in range(n)]


def clipboard_becomes(want):
    deadline = time.monotonic() + BOUND
    got = xclip_out()
    while got != want and time.monotonic() < deadline:
        time.sleep(0.02)
        got = xclip_out()
    return got


def mounted_crlf_checks(ctx, app, clipboard):
    """Copy, cut, paste, select-all and search on a long text with CR LF line ends: each acts on the characters the
    text area shows, the text being held in the text area's own form (LF; a save writes the document's line ends)."""
    text = "# Title\r\nalpha beta\r\ngamma delta\r\n" + "\r\n".join(crlf_lines(8000)) + "\r\n"
    form = text.replace("\r\n", "\n")
    pair = Pair(app, text)
    inputs = pair.inputs
    held = app.value(WHOLE, editor=EDITOR)
    area = app.value("document.querySelector(args.editor).value.length", editor=EDITOR)
    ctx.check("CR LF text: held as a window, in the text area's own form", held["text"] == form and area < len(form) / 4,
              [len(held["text"]), len(form), area])
    gamma = form.index("gamma")
    spot = app.eval(WORD_AT, editor=EDITOR, within=".markdown-source-editor", word="gamma")
    pair.click(*spot, count=2)
    held = app.value(WHOLE, editor=EDITOR)
    ctx.check("CR LF text: a double click selects the word", [held["start"], held["end"]] == [gamma, gamma + 5],
              [held["start"], held["end"]])
    clipboard.set("(before the copy)")
    inputs.key("ctrl+c")
    got = clipboard_becomes("gamma")
    ctx.check("CR LF text: Ctrl+C copies the selected word", got == "gamma", repr(got))
    clipboard.set("(before the cut)")
    inputs.key("ctrl+x")
    cut = form[:gamma] + form[gamma + 5:]
    wait_for(app, WHOLE + ".text === args.want", editor=EDITOR, want=cut)
    got = clipboard_becomes("gamma")
    held = app.value(WHOLE, editor=EDITOR)
    ctx.check("CR LF text: Ctrl+X cuts the word and no other character", held["text"] == cut and got == "gamma",
              [held["text"][:40], repr(got)])
    inputs.key("ctrl+v")
    wait_for(app, WHOLE + ".text === args.want", editor=EDITOR, want=form)
    held = app.value(WHOLE, editor=EDITOR)
    ctx.check("CR LF text: Ctrl+V puts it back, caret after it", held["text"] == form and held["start"] == gamma + 5,
              [held["text"][:40], held["start"]])
    clipboard.set("(before select-all)")
    inputs.key("ctrl+a", "ctrl+c")
    got = clipboard_becomes(form)
    ctx.check("CR LF text: Ctrl+A, Ctrl+C copies the whole text", got == form, [len(got), len(form), got[-12:]])
    pair.remove()

    # Search marks fall on the characters searched for.
    app.eval("window.__log = window.__tolvSourceEditorE2e.mount({ value: args.text, searchQuery: 'delta' });"
             "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));", text=text)
    marks = app.value('[...document.querySelectorAll(".source-search-mark")].map((m) => m.textContent)')
    ctx.check("CR LF text: the search marks hold the word searched for", marks == ["delta"], marks)
    app.eval("window.__tolvSourceEditorE2e.unmount();")


def panel_crlf_checks(ctx):
    """A document whose file has CR LF line ends: in its source panel a double click on "gamma", Ctrl+X, Ctrl+S saves
    the file without that word and with its CR LF line ends, every other byte as it was."""
    docs = (ctx.art / "docs" / "source-window").resolve()
    docs.mkdir(parents=True, exist_ok=True)
    path = docs / "crlf.md"
    before = b"# Title\r\n\r\nalpha beta\r\ngamma delta\r\n\r\nlast line\r\n"
    path.write_bytes(before)
    app = ctx.start([path], init_script=str(INIT))
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    inputs = Inputs(app)
    inputs.key("ctrl+e")
    panel = "aside.source-panel textarea"
    app.wait("document.querySelector(args.sel)", sel=panel, timeout=BOUND)
    spot = app.eval(WORD_AT, editor=panel, within=".markdown-source-editor", word="gamma")
    inputs.click(*spot, count=2)
    selected = app.value("(() => { const t = document.querySelector(args.sel);"
                         " return t.value.slice(t.selectionStart, t.selectionEnd); })()", sel=panel)
    inputs.key("ctrl+x")
    dirty = "document.querySelector('[data-window]').dataset.dirty"
    wait_for(app, dirty + " === 'true'")
    mark = (app.command_log() or [{"seq": 0}])[-1]["seq"]
    inputs.key("ctrl+s")
    wait_for(app, dirty + " === 'false'")
    saved = any(e["cmd"] == "save_document" for e in app.command_log(since=mark))
    after = path.read_bytes()
    ctx.check("source panel of a CR LF file: selecting \"gamma\", Ctrl+X, Ctrl+S saves just that word less, CR LF kept",
              saved and selected == "gamma" and after == before.replace(b"gamma", b"", 1), [selected, after])
    app.quit()


def page_key_checks(ctx, app, clipboard):
    """PageUp/PageDown with and without Shift move the caret and select as a text area does, short text or long."""
    words = "the page keys move the caret and select whole screens of text "
    short = "\n".join(("%d " % i) + words * (i % 4) for i in range(120))
    long_text = "\n".join(("%d " % i) + words * (i % 4) for i in range(6000))
    keys = [("click", 0.3, 0.1), ("key", "Next"), ("key", "Next"), ("key", "shift+Next"), ("key", "shift+Next"),
            ("key", "shift+Prior"), ("key", "Prior"), ("type", "x"), ("key", "shift+Prior"), ("key", "Next")]
    for name, text in (("short text", short), ("long text", long_text)):
        run = Run(ctx, app, "page keys, " + name, text, clipboard)
        ok = run.go(actions=keys)
        held = run.state("editor")
        ctx.check("page keys, %s: PageDown moves the caret and Shift+PageDown selects, as in a text area" % name,
                  ok and held["value"] != text, [held["start"], held["end"]])
        run.pair.remove()


def failed_page_checks(ctx, app, clipboard):
    """A page up that finds no row (a selection from the text's start) changes what the next keys do in a text area:
    PageDown then goes at the x of the selection's start, and from an end where a line wraps it finds no row the first
    time. A row move from a selection whose start is far above the window keeps that start's x. And a key that
    leaves the caret where it is (End at a line's end) keeps the x of Up and Down, or for a selection takes its
    start's."""
    words = "a wrapped line of words that runs over several rows of the view "
    short = "\n".join([words * 12] + ["%d %s" % (i, words * (i % 3)) for i in range(80)])
    long_text = "\n".join(["0123456789 " * 3] + ["%d %s" % (i, words * (i % 3)) for i in range(6000)])
    cases = [
        ("page up from the start, then down", short,
         [("key", "ctrl+Home"), ("key", "Down"), ("key", "Down"), ("key", "Right"), ("key", "Right"), ("key", "Right"),
          ("key", "shift+Prior"), ("key", "Prior"), ("key", "Next"), ("key", "Down")]),
        ("page up from the start, then down from a wrap", short,
         [("key", "ctrl+Home"), ("key", "Down"), ("key", "Down"), ("key", "shift+Prior"), ("key", "Prior"),
          ("key", "Next"), ("key", "Next")]),
        ("a row down and up from a selection that starts far above", long_text,
         [("key", "ctrl+Home")] + [("key", "Right")] * 7 + [("key", "ctrl+shift+End"), ("shiftclick", 0.5, 0.3),
                                                             ("key", "Down"), ("key", "ctrl+shift+Home"),
                                                             ("key", "Right"), ("key", "ctrl+shift+End"),
                                                             ("shiftclick", 0.7, 0.5), ("key", "Up")]),
    ]
    # A key that leaves the caret where it is keeps the x that Up and Down go at.
    rows = "\n".join(["abcdefghijklmnopqrstuvwxyz", "", "abcdefghijklmnopqrstuvwxyz", "ab"] +
                     ["abcdefghijklmnopqrstuvwxyz"] * 2)
    short_rows = "\n".join(["abcdefghij", "klmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", "abc"])
    cases += [
        ("Home and End where the caret is, then Down", rows,
         [("key", "ctrl+Home"), ("key", "End"), ("key", "Down"), ("key", "Home"), ("key", "Down"), ("key", "Down"),
          ("key", "End"), ("key", "Down")]),
        ("Right and Ctrl+End at the text's end, then Up", rows,
         [("key", "ctrl+End"), ("key", "Left"), ("key", "Left"), ("key", "Down"), ("key", "Right"), ("key", "Up"),
          ("key", "ctrl+End"), ("key", "Up")]),
        ("Shift+End where the selection ends, then Shift+Down and Ctrl+Shift+Down", short_rows,
         [("key", "ctrl+Home"), ("key", "Right"), ("key", "Right"), ("key", "Right"), ("key", "shift+End"),
          ("key", "shift+End"), ("key", "shift+Down"), ("key", "shift+Left"), ("key", "shift+Right"),
          ("key", "ctrl+shift+Down")]),
        ("Ctrl+Shift+Right and Shift+Right at the text's end, then Shift+PageUp", "\n".join([words] * 40),
         [("key", "ctrl+a"), ("key", "shift+Right"), ("key", "shift+Prior"), ("key", "ctrl+a"),
          ("key", "ctrl+shift+Right"), ("key", "shift+Prior")]),
    ]
    # Home and End from a selection larger than the window act on the row of its moving end: where its line wraps,
    # the row above when that end is the selection's end.
    wrapped_end = "\n".join(["%d %s" % (i, words * (i % 3)) for i in range(6000)] + [words * 3])
    cases += [
        ("a click where the caret is, then Up", "abcdefghij\n",
         [("key", "ctrl+Home"), ("key", "Right"), ("key", "Down"), ("click", 0.5, 0.9), ("key", "Up")]),
        ("End and Home from the whole text less its last row", wrapped_end,
         [("key", "ctrl+a"), ("key", "shift+Home"), ("key", "End"), ("key", "ctrl+a"), ("key", "shift+Home"),
          ("key", "Home")]),
    ]
    # Ctrl+Up and Ctrl+Down only scroll, and leave a selection larger than the window as it is.
    cases += [
        ("Ctrl+Down and Ctrl+Up over a selection larger than the window", long_text,
         [("key", "ctrl+a"), ("key", "ctrl+Down"), ("key", "ctrl+Home"), ("key", "Right"), ("key", "ctrl+shift+End"),
          ("key", "ctrl+Up"), ("key", "ctrl+Down")]),
    ]
    # Up from a row's end to a row above that ends short of its x lands where the line wraps, on the upper row; a page
    # up from there (the same place on the lower row first) finds no row.
    wraps = "a" * 40 + " " + "b" * 50 + " " + "c" * 20 + "\n" + "\n".join("%d %s" % (i, words) for i in range(60))
    cases += [
        ("Shift+PageUp from where the line wraps", wraps,
         [("key", "ctrl+Home"), ("key", "Down"), ("key", "Down"), ("key", "Left"), ("key", "shift+Up"),
          ("key", "shift+Up"), ("key", "shift+Prior"), ("key", "Left"), ("key", "Prior")]),
    ]
    # A key that changes nothing (a copy of nothing, Escape) leaves the view where the wheel took it.
    cases += [
        ("a copy of nothing and Escape far from the caret", long_text,
         [("click", 0.3, 0.1), ("wheel", 100), ("copy",), ("click", 0.5, 0.5), ("wheel", -60), ("key", "Escape"),
          ("click", 0.4, 0.6)]),
    ]
    for name, text, keys in cases:
        run = Run(ctx, app, name, text, clipboard)
        ctx.check("%s: as in a text area" % name, run.go(actions=keys))
        run.pair.remove()


def middle_checks(ctx, app, clipboard):
    """Up and Down at an x right at a character's middle on the row they go to land before that character, as in a
    text area: down from after two wide characters to the middle of the fourth narrow one, up from after four
    narrow ones to the middle of the narrow one after the two wide ones."""
    text = "\n".join(["日本xyz", "abcdefgh", "日本xyz", "abcdefgh"])
    keys = [("click", 0.0, 0.0), ("key", "Right"), ("key", "Right"), ("key", "Down"), ("key", "Right"),
            ("key", "Up"), ("key", "Down"), ("key", "Down"), ("key", "shift+Up"), ("key", "shift+Up")]
    run = Run(ctx, app, "a middle", text, clipboard)
    ok = run.go(actions=keys)
    ctx.check("Up and Down at a character's middle land before it, as in a text area", ok,
              [run.state("editor")["start"], run.state("editor")["end"]])
    run.pair.remove()


def mouse_checks(ctx, app, clipboard):
    """Shift+click after 120 wheel steps keeps the anchor; double and triple clicks far down select the word and the
    line, as in a text area."""
    text = "\n".join("%d %s" % (i, "words to click on " * (i % 5)) for i in range(12000))
    run = Run(ctx, app, "Shift+click far", text, clipboard)
    ok = run.go(actions=[("click", 0.05, 0.02), ("wheel", 120), ("shiftclick", 0.5, 0.5)])
    held = run.state("editor")
    ctx.check("Shift+click after 120 wheel steps selects from the caret's place, as in a text area",
              ok and held["start"] < 40 and held["end"] > 8000, [held["start"], held["end"]])
    run.pair.remove()
    run = Run(ctx, app, "double and triple click far", text, clipboard)
    ok = run.go(actions=[("wheel", 150), ("dblclick", 0.45, 0.5), ("wheel", 40), ("tripleclick", 0.3, 0.4),
                         ("wheel", -30), ("dblclick", 0.6, 0.2)])
    held = run.state("editor")
    ctx.check("double and triple clicks far down select the word and the line, as in a text area",
              ok and held["start"] > 8000 and held["end"] > held["start"], [held["start"], held["end"]])
    run.pair.remove()


def drag_checks(ctx, app):
    """A drag from near the top, held below the view while it scrolls on, then let go inside the view: the selection
    reaches from the press to where the button came up, however far past the window that is."""
    text = "\n".join("%d %s" % (i, "dragged over " * (i % 6)) for i in range(12000))
    pair = Pair(app, text)
    inputs = pair.inputs
    x, y = pair.point(0.3, 0.02)
    pair.click(x, y)
    anchor = app.value(WHOLE, editor=EDITOR)["start"]
    window = app.value("document.querySelector(args.editor).value.length", editor=EDITOR)
    far = anchor + 8 * window
    sx, sy, sw, sh = pair.area
    inputs.click(*pair.geometry["apart"])
    # The pointer goes down in steps, as a hand moves it, to below the view, and stays there.
    app.press(x, y)
    below = sy + sh + 60
    for i in range(1, 11):
        app.move(x, y + (below - y) * i / 10)
    reached = wait_for(app, WHOLE + ".end > args.far", editor=EDITOR, far=far, timeout=120)
    inx, iny = pair.point(0.5, 0.5)
    for i in range(1, 6):
        app.move(x + (inx - x) * i / 5, below + (iny - below) * i / 5)
    inputs._after("mouseup", 1, lambda: app.release(inx, iny))
    pair.frames()
    held = app.value(WHOLE, editor=EDITOR)
    view = pair.view()
    lines = held["text"].count("\n", 0, held["end"]) + 1
    ctx.check("a drag held below the view selects on past the window, as far as it is dragged",
              reached is not None and held["start"] == anchor and held["end"] > anchor + 6 * window and view is not None
              and view["first"][0] <= lines <= view["last"][0],
              {"anchor": anchor, "start": held["start"], "end": held["end"], "window": window, "line": lines, "view": view})
    pair.remove()


def host_key_checks(ctx, app):
    """Ctrl+Home and Ctrl+End move the caret and reach the host's key handler too."""
    text = "\n".join(crlf_lines(8000))
    pair = Pair(app, text)
    pair.click(*pair.point(0.5, 0.3))
    pair.inputs.key("ctrl+End")
    end = app.value(WHOLE, editor=EDITOR)
    pair.inputs.key("ctrl+Home")
    start = app.value(WHOLE, editor=EDITOR)
    keys = app.value("window.__log.keys")
    ctx.check("Ctrl+End and Ctrl+Home move the caret and reach the host's onKeyDown",
              end["start"] == len(text) and start["start"] == 0 and "End" in keys and "Home" in keys,
              [end["start"], start["start"], keys[-4:]])
    pair.remove()


# Where the first glyph of a line beginning with the given text is below the view's top, once it is drawn (a copy
# of more than 20,000 lines is drawn as one text).
LINE_AT = """
const s = document.querySelector(args.editor).closest(".markdown-source-scroller");
const code = s.querySelector(".markdown-source-highlight code");
const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (n.parentElement.closest(".markdown-source-line-number")) continue;
  for (let i = n.data.indexOf(args.text); i !== -1; i = n.data.indexOf(args.text, i + 1)) {
    if (i > 0 && n.data[i - 1] !== "\\n") continue;
    const r = document.createRange();
    r.setStart(n, i);
    r.setEnd(n, i + 1);
    const b = [...r.getClientRects()].findLast((x) => x.width > 0);
    return { top: b.top - s.getBoundingClientRect().top, height: s.clientHeight };
  }
}
return null;
"""


def far_line_checks(ctx, app):
    """Scrolling to a line past 20,000 lines (as a click in the contents does) puts it a quarter down the view: a
    heading far from the window, one near it, one back up."""
    lines = []
    for i in range(30000):
        # Long lines wrap over several rows: a row count from the line count alone would be off.
        lines.append("# Heading %d" % i if i % 1000 == 0 else ("%d " % i) + ("wrapped words " * 30 if i % 50 == 7 else "x"))
    text = "\n".join(lines)
    app.eval("window.__log = window.__tolvSourceEditorE2e.mount({ value: args.text });"
             "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));", text=text)
    editor = "textarea.source-fallback-editor"
    results = []
    for index in (25000, 25030, 21000):
        app.eval("window.__tolvSourceEditorE2e.scrollSourceEditorsToLine(args.line);", line=index + 1)
        settled = app.eval(SETTLED, editor=editor)
        at = app.eval(LINE_AT, editor=editor, text=lines[index])
        results.append((index + 1, settled, at))
    ok = all(settled and at is not None and abs(at["top"] - 0.25 * at["height"]) <= 1 for _, settled, at in results)
    ctx.check("lines past 20,000 scroll to a quarter down the view, to the pixel", ok, results)
    app.eval("window.__tolvSourceEditorE2e.unmount();")


def composition_checks(ctx, app):
    """A dead key composition (´ then e) over Ctrl+A of a long text replaces the whole text; one begun at a caret
    survives a wheel turn far away and lands at the caret."""
    text = "\n".join(crlf_lines(8000))
    pair = Pair(app, text)
    inputs = pair.inputs
    pair.click(*pair.point(0.5, 0.3))
    inputs.key("ctrl+a")
    inputs.key("dead_acute")
    inputs.key("e")
    done = wait_for(app, WHOLE + ".text === 'é'", editor=EDITOR)
    held = app.value(WHOLE, editor=EDITOR)
    ctx.check("a composition over the whole of a long text replaces it", done is not None and held["text"] == "é",
              [len(held["text"]), held["text"][:20]])
    pair.remove()

    pair = Pair(app, text)
    inputs = pair.inputs
    pair.click(*pair.point(0.4, 0.3))
    caret = app.value(WHOLE, editor=EDITOR)["start"]
    inputs.key("dead_acute")
    x, y = pair.point(0.5, 0.5)
    inputs._after("wheel", 1, lambda: app.click(x, y, button=5, count=40))
    app.eval(SETTLED, editor=EDITOR)
    inputs.key("e")
    want = text[:caret] + "é" + text[caret:]
    done = wait_for(app, WHOLE + ".text === args.want", editor=EDITOR, want=want)
    held = app.value(WHOLE, editor=EDITOR)
    ctx.check("a composition begun at the caret survives a wheel turn and lands there",
              done is not None and held["text"] == want and held["start"] == caret + 1,
              {"caret": caret, "start": held["start"], "around": held["text"][max(0, caret - 10):caret + 10]})
    pair.remove()


def replace_checks(ctx, app, clipboard):
    """Text typed over a selection on a row that a wrap began: the word now fits on the row above, and a click
    there lands where the word is drawn (the engine's text area kept its old rows until laid out anew)."""
    text = "w " * 20 + "0123456789" * 4 + " and the rest of the line after the long word\nnext"
    keys = [("key", "ctrl+Home"), ("key", "End"), ("key", "Right")] + [("key", "shift+Right")] * 35 + \
        [("type", "l"), ("click", 0.95, 0.0), ("key", "Up"), ("key", "End")]
    run = Run(ctx, app, "typing over a selection after a wrap", text, clipboard)
    ctx.check("typing over a selection after a wrap, then a click on the row above: as in a text area",
              run.go(actions=keys))
    run.pair.remove()


def run(ctx):
    doc = ctx.art / "docs" / "source-window.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Source window\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvSourceEditorE2e !== undefined")
    clipboard = Clipboard()
    clipboard.set("(the flow's clipboard)")
    try:
        mounted_crlf_checks(ctx, app, clipboard)
        page_key_checks(ctx, app, clipboard)
        failed_page_checks(ctx, app, clipboard)
        replace_checks(ctx, app, clipboard)
        middle_checks(ctx, app, clipboard)
        mouse_checks(ctx, app, clipboard)
        drag_checks(ctx, app)
        host_key_checks(ctx, app)
        far_line_checks(ctx, app)
        composition_checks(ctx, app)
    finally:
        clipboard.end()
    app.quit()
    panel_crlf_checks(ctx)
