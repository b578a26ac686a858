"""The source editor in the real engine: typing, undo and redo, Tab, copy/cut/paste through the X clipboard
(xclip on the other side), the drawn copy staying aligned with the text area, and the source panel's commit."""
import pathlib
import subprocess
import time

from tolv_driver import DriverError
from waiting import Inputs, wait_for

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "source_editor_on.js"

MOUNT = """
window.__log = window.__tolvSourceEditorE2e.mount(args.options);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const t = document.querySelector("textarea.source-fallback-editor");
const r = t.getBoundingClientRect();
return [r.x + r.width / 2, r.y + Math.min(r.height / 2, 60)];
"""

# The copy's own text: every line's content without its number (an empty line is drawn as one space).
COPY_TEXT = """(() => {
  const lines = [...document.querySelectorAll(".markdown-source-line")];
  return lines.map((l) => [...l.childNodes].slice(1).map((n) => n.textContent).join("").replace(/^ (\\n?)$/, "$1")).join("");
})()"""

STATE = """(() => {
  const t = document.querySelector("textarea.source-fallback-editor");
  return { value: t.value, start: t.selectionStart, end: t.selectionEnd, focused: document.activeElement === t,
           changes: window.__log.changes, keys: window.__log.keys };
})()"""

# Where the copy puts each line against where the text area wraps it (measured by the editor's own mirror), and
# how the editor scrolls: as one box, the text area never by itself.
ALIGNMENT = """
const t = document.querySelector("textarea.source-fallback-editor");
const pre = document.querySelector(".markdown-source-highlight");
const scroller = t.closest(".markdown-source-scroller");
const lines = [...pre.querySelectorAll(".markdown-source-line")];
const padTop = parseFloat(getComputedStyle(pre).paddingTop);
const preTop = pre.getBoundingClientRect().top;
const offsets = [];
for (let i = 0; i < lines.length; i++) {
  // The first glyphs' box, as the mirror's marker is measured (a line box's top lies half a leading above it).
  const range = document.createRange();
  range.selectNodeContents(lines[i].childNodes[1]);
  const copyTop = range.getClientRects()[0].top - preTop - padTop;
  const areaTop = window.__tolvSourceEditorE2e.lineTop(t, i + 1);
  offsets.push(Math.round(copyTop - areaTop));
}
scroller.scrollTop = 100000;
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return { offsets, scrolled: scroller.scrollTop, areaScroll: t.scrollTop,
         tops: [Math.round(t.getBoundingClientRect().top), Math.round(pre.getBoundingClientRect().top)] };
"""

# A long text, and what its editor holds: the whole text and selection (through the test mount), the text area's own
# text, and the line numbers drawn.
LONG_LINES = ["%d %s" % (i, "word " * (i % 9)) for i in range(6000)]
HELD = """(() => {
  const t = document.querySelector("textarea.source-fallback-editor");
  const w = window.__tolvSourceEditorE2e.whole("textarea.source-fallback-editor");
  const numbers = [...document.querySelectorAll(".markdown-source-line-number")].map((n) => +n.textContent);
  return { text: w.text, start: w.start, end: w.end, area: t.value, first: numbers[0], last: numbers.at(-1),
           focused: document.activeElement === t };
})()"""


def window_matches(held):
    """The text area holds exactly the whole text's lines that the copy numbers."""
    lines = held["text"].split("\n")
    return held["area"] == "\n".join(lines[held["first"] - 1:held["last"]])


def long_text_checks(ctx, app):
    text = "\n".join(LONG_LINES)
    spot = app.eval(MOUNT, options={"value": text})
    held = app.value(HELD)
    ctx.check("a long text is held as a window of its lines", len(held["area"]) < len(text) / 4 and held["first"] == 1
              and window_matches(held), {k: held[k] for k in ("first", "last", "start")})
    app.click(*spot)
    app.key("ctrl+End")
    app.type("END")
    wait_for(app, "window.__log.lastValue?.endsWith('END') === true")
    held = app.value(HELD)
    ctx.check("Ctrl+End reaches the text's end, where the keys go", held["text"] == text + "END"
              and held["last"] == len(LONG_LINES) and window_matches(held), held["text"][-30:])
    app.key("ctrl+Home")
    app.type("S")
    wait_for(app, "window.__log.lastValue?.startsWith('S') === true")
    text = "S" + text + "END"
    held = app.value(HELD)
    ctx.check("Ctrl+Home reaches its start", held["text"] == text and held["first"] == 1, held["text"][:20])
    # The wheel scrolls far from the caret; the next key goes to the caret, and the view comes back to it.
    app.click(spot[0], spot[1], button=5, count=60)
    wait_for(app, "(() => { const n = document.querySelector('.markdown-source-line-number'); return +n.textContent > 100; })()")
    held = app.value(HELD)
    ctx.check("scrolled away, the window holds the lines shown", held["first"] > 100 and window_matches(held),
              {k: held[k] for k in ("first", "last", "start")})
    app.type("K")
    wait_for(app, "window.__log.lastValue?.startsWith('SK') === true")
    text = "SK" + text[1:]
    held = app.value(HELD)
    ctx.check("a key typed after scrolling away goes to the caret, which comes back into view",
              held["text"] == text and held["start"] == 2 and held["first"] == 1 and window_matches(held),
              {"start": held["start"], "first": held["first"], "head": held["text"][:12]})
    # Down through many screens: the window moves with the caret, which keeps its column.
    app.key(*["Down"] * 400, delay_ms=5)
    app.type("Q")
    lines = text.split("\n")
    lines[400] = lines[400][:2] + "Q" + lines[400][2:]
    want = "\n".join(lines)
    wait_for(app, "window.__log.lastValue === args.want", want=want)
    held = app.value(HELD)
    ctx.check("400 lines down, past the window's first edge, the key lands on line 401 in the caret's column",
              held["text"] == want and window_matches(held), show_line(held["text"], 400))
    # Cut in the middle and paste at the end: the clipboard's answer comes after the key, with the window moved.
    cut_at = want.index("\n3000 ") + 1
    app.value('window.__tolvSourceEditorE2e.select("textarea.source-fallback-editor", args.a, args.b)',
              a=cut_at, b=cut_at + 4)
    app.key("ctrl+x")
    want = want[:cut_at] + want[cut_at + 4:]
    wait_for(app, "window.__log.lastValue === args.want", want=want)
    ctx.check("Ctrl+X in a long text cuts the selected characters, no others", app.value(HELD)["text"] == want
              and clipboard_once("3000") == "3000", show_line(app.value(HELD)["text"], 3000))
    app.key("ctrl+End", "ctrl+v")
    want = want + "3000"
    wait_for(app, "window.__log.lastValue === args.want", want=want)
    held = app.value(HELD)
    ctx.check("Ctrl+V at its end pastes them there", held["text"] == want and window_matches(held), held["text"][-20:])
    # The whole text: selected, copied, typed over, and brought back by undo.
    app.key("ctrl+a", "ctrl+c")
    copied = clipboard_once(want)
    ctx.check("Ctrl+A and Ctrl+C copy the whole text, not the window", copied == want, len(copied))
    app.type("X")
    wait_for(app, "window.__log.lastValue === 'X'")
    ctx.check("a key typed over the whole selection replaces the whole text", app.value(HELD)["text"] == "X")
    app.key("ctrl+z")
    wait_for(app, "window.__log.lastValue === args.want", want=want)
    held = app.value(HELD)
    ctx.check("undo brings the whole text back", held["text"] == want and window_matches(held), len(held["text"]))
    app.snapshot(ctx.art / "source-editor-long.png")


def show_line(text, n):
    lines = text.split("\n")
    return lines[n] if n < len(lines) else None


# The source panel's quiet time before it commits a draft.
PANEL_QUIET_MS = 60

# Stamps each draft and commit with the page's clock, in the order they happen.
STAMP = """
const log = window.__log;
log.at = [];
for (const kind of ["drafts", "commits"]) {
  const list = log[kind];
  const push = list.push.bind(list);
  list.push = (...items) => {
    for (const item of items) log.at.push([kind, performance.now(), kind === "drafts" ? item : item.source]);
    return push(...items);
  };
}
return spot;
"""


def commits_follow_the_quiet_time(events):
    """Every commit holds the latest draft, comes a quiet time after it, and only one comes per draft."""
    latest, committed, commits = None, True, 0
    for kind, at, text in events:
        if kind == "drafts":
            if text is not None:  # a cleared draft is no edit
                latest, committed = (at, text), False
            continue
        commits += 1
        if latest is None or committed or text != latest[1] or at - latest[0] < PANEL_QUIET_MS - 1:
            return False
        committed = True
    return commits > 0 and committed


def xclip_out():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=60).stdout


def xclip_in(text):
    # In the foreground (-quiet) so that killing it ends it; left alone it would fork, hold the run's output pipes
    # and serve the selection for ever.
    proc = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    proc.stdin.write(text)
    proc.stdin.close()
    return proc


def clipboard_once(want, timeout=30):
    """The clipboard once it holds `want` (or after the bound): the program hands it to X a moment later."""
    deadline = time.monotonic() + timeout
    got = xclip_out()
    while got != want and time.monotonic() < deadline:
        time.sleep(0.05)
        got = xclip_out()
    return got


def state_once(app, want):
    """The state once the text area holds `want` (or after 30 s): the keys reach the web process one by one later."""
    try:
        app.wait('document.querySelector("textarea.source-fallback-editor").value === args.want', want=want, timeout=30)
    except DriverError:
        pass
    return app.value(STATE)


def run(ctx):
    doc = ctx.art / "docs" / "source.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Source\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvSourceEditorE2e !== undefined")

    start = "# Title\n\nSome *text* and `code`\n- [x] done\n"
    spot = app.eval(MOUNT, options={"value": start, "searchQuery": "text"})
    app.click(*spot)
    app.key("ctrl+End")
    app.type("abc")
    app.wait('document.querySelector("textarea.source-fallback-editor").value.endsWith("abc")', timeout=30)
    s = app.value(STATE)
    ctx.check("typed characters reach the text area, one change each", s["value"] == start + "abc" and s["changes"] == 3, s)
    ctx.check("the drawn copy holds the same text", app.value(COPY_TEXT) == start + "abc", app.value(COPY_TEXT))

    app.key("ctrl+z")
    s = state_once(app, start + "ab")
    ctx.check("Ctrl+Z undoes the last keystroke, caret at the end",
              s["value"] == start + "ab" and s["start"] == s["end"] == len(start) + 2 and s["focused"], s)
    app.key("ctrl+z", "ctrl+z", "ctrl+z")
    s = state_once(app, start)
    ctx.check("undo stops at the first text", s["value"] == start, s)
    app.key("ctrl+shift+z")
    ctx.check("Ctrl+Shift+Z redoes", state_once(app, start + "a")["value"] == start + "a")
    app.key("ctrl+y", "ctrl+y", "ctrl+y")
    s = state_once(app, start + "abc")
    ctx.check("Ctrl+Y redoes up to the newest text", s["value"] == start + "abc" and app.value(COPY_TEXT) == s["value"], s)
    app.key("ctrl+z")
    app.type("Z")
    app.key("ctrl+y")
    ctx.check("typing after an undo drops the redo entries", state_once(app, start + "abZ")["value"] == start + "abZ")

    inputs = Inputs(app)
    inputs.key("Tab")
    s = app.value(STATE)
    ctx.check("Tab is the host's key: no tab character typed, the key handed on",
              "\t" not in s["value"] and "Tab" in s["keys"], s)
    # The selections below are set by page scripts, which must come after the click has reached the page.
    inputs.click(*spot)

    # Copy, cut and paste with the X clipboard on the other side.
    app.eval('const t = document.querySelector("textarea.source-fallback-editor"); t.focus(); t.setSelectionRange(2, 7);')
    app.key("ctrl+c")
    copied = clipboard_once("Title")
    ctx.check("Ctrl+C puts the selection on the system clipboard", copied == "Title", repr(copied))
    app.eval('const t = document.querySelector("textarea.source-fallback-editor"); t.setSelectionRange(9, 13);')
    app.key("ctrl+x")
    app.wait('!document.querySelector("textarea.source-fallback-editor").value.startsWith("# Title\\n\\nSome")', timeout=30)
    s = app.value(STATE)
    cut = clipboard_once("Some")
    ctx.check("Ctrl+X moves the selection to the clipboard",
              s["value"].startswith("# Title\n\n *text*") and cut == "Some", [s["value"][:20], cut])
    holder = xclip_in("PASTED\tline")
    try:
        app.eval('const t = document.querySelector("textarea.source-fallback-editor"); t.setSelectionRange(2, 7);')
        app.key("ctrl+v")
        try:
            app.wait('document.querySelector("textarea.source-fallback-editor").value.startsWith("# PASTED")', timeout=30)
        except DriverError:
            pass
        s = app.value(STATE)
        ctx.check("Ctrl+V pastes the system clipboard over the selection, caret after it",
                  s["value"].startswith("# PASTED\tline\n") and s["start"] == s["end"] == 13, s)
    finally:
        holder.kill()
        holder.wait()
    app.key("ctrl+z", "ctrl+z")
    undone = state_once(app, start + "abZ")["value"]
    ctx.check("undo brings back the text from before the cut and the paste", undone == start + "abZ", undone)

    # Alignment: a wrapped long line, a wide line number column and the scroll position.
    long_text = "\n".join(["## Heading %d" % i if i % 7 == 0 else ("word " * (i % 5 * 30)) + "end" for i in range(120)])
    app.eval(MOUNT, options={"value": long_text, "searchQuery": "end"})
    a = app.eval(ALIGNMENT, timeout=120)  # 120 lines measured one by one: slow on a busy machine
    ctx.check("every drawn line starts where the text area puts it", a["offsets"] and max(map(abs, a["offsets"])) <= 1,
              [o for o in a["offsets"] if o][:10])
    ctx.check("the editor scrolls as one: the text area never by itself, its top the copy's",
              a["scrolled"] > 0 and a["areaScroll"] == 0 and a["tops"][0] == a["tops"][1], a)
    app.eval('document.querySelector(".markdown-source-scroller").scrollTop = 0;'
             'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));')
    app.snapshot(ctx.art / "source-editor.png")
    # The same with the text area's own glyphs shown in red over the copy: any misalignment shows as a double image.
    app.eval('document.querySelector("textarea.source-fallback-editor").style.color = "rgba(220, 0, 0, 0.55)";'
             'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));')
    app.snapshot(ctx.art / "source-editor-overlay.png")
    ctx.check("pictures of the editor saved", (ctx.art / "source-editor.png").exists())

    target = app.eval("""
      const t = document.querySelector("textarea.source-fallback-editor");
      t.style.color = "";
      const wrapped = window.__tolvSourceEditorE2e.lineTop(t, 60);
      const style = getComputedStyle(t);
      return { wrapped, unwrapped: 59 * parseFloat(style.lineHeight) };""")
    ctx.check("a line's measured top counts the wrapped lines above it", target["wrapped"] > target["unwrapped"], target)

    # Text the drawing must not alter; undo returns it exactly.
    # Built in the page: the driver's JSON carries no lone surrogates.
    odd = 'String.fromCharCode(97, 0, 98, 13, 10, 99, 0xd800, 100, 13, 10, 0xdfff)'
    spot = app.eval("args.options.value = %s;\n%s" % (odd, MOUNT), options={})
    app.click(*spot)
    app.key("ctrl+End")
    app.type("x")
    app.wait('document.querySelector("textarea.source-fallback-editor").value.endsWith("x")', timeout=30)
    app.key("ctrl+z")
    # Undo returns the exact earlier text in the text area's own form: NUL and lone surrogates as they were, CR LF as
    # the text area holds it, LF (saving puts the document's line ending back). The copy draws that, and the text
    # reported is that. The key may reach the page later on a busy machine.
    value = 'document.querySelector("textarea.source-fallback-editor").value'
    form = '%s.replace(/\\r\\n/g, "\\n")' % odd
    same = '[%s === %s, %s === %s, window.__log.lastValue === %s]' % (COPY_TEXT, form, value, form, form)
    wait_for(app, "%s.every(Boolean)" % same)
    same = app.value(same)
    ctx.check("NUL, CR LF and lone surrogates survive typing, drawing and undo (CR LF as the text area's LF)",
              same == [True, True, True], same)

    long_text_checks(ctx, app)

    # The source panel: typing commits once after the quiet time.
    panel_doc = {"id": "d1", "path": str(doc), "title": "source", "source": "# Panel\n", "source_hash": "h1",
                 "modified_at": 1, "line_ending": "LF", "encoding": "Utf8", "dirty": False, "html": "",
                 "headings": [], "blocks": [], "editor_validation_error": None}
    spot = app.eval(MOUNT.replace("return [r.x", "const spot = [r.x") + STAMP, options={"value": "", "panel": panel_doc})
    app.click(*spot)
    app.key("ctrl+End")
    app.type("more", delay_ms=5)
    # On a busy machine a pause between two keys may outlast the quiet time and commit early; what must hold is
    # the rule itself: a commit only after the quiet time, of the latest draft, once per pause, the last one last.
    app.wait('window.__log.commits.at(-1)?.source === "# Panel\\nmore"', timeout=30)
    app.wait("new Promise((r) => setTimeout(() => r(true), 10 * args.quiet))", quiet=PANEL_QUIET_MS)
    log = app.value("JSON.parse(JSON.stringify(window.__log))")  # without the stamping push functions
    ctx.check("the panel commits its edits once, after the typing stopped",
              commits_follow_the_quiet_time(log["at"]) and log["commits"][-1] == {"source": "# Panel\nmore", "dirty": True}
              and log["drafts"][-1] == "# Panel\nmore", log)
    app.snapshot(ctx.art / "source-panel.png")
