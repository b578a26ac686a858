"""Typing under load in the real engine, with real key presses while every core is kept busy by a CPU-bound child:
bursts at 5 ms and steady typing at 30 to 60 ms, Enter and BackSpace mixed in, into the rich editor and into the
source panel, each saved and compared with the expected file byte for byte. Then the caret: keys typed and deleted
by turns in the source panel and in the source fallback editor on 20 k and 180 k documents while host renders
arrive; after every key the caret stands where the previous one left it plus its effect, and the saved file is the
expected text. Nothing here retries: a lost, moved or doubled key is a fault of the program."""
import ctypes
import ctypes.util
import os
import pathlib
import random
import subprocess
import sys
import time

from tolv_driver import DriverError
from waiting import PATIENCE, poll

WORDS = ("amber birch cedar delta ember fjord grove harbor island jasper kelp linden meadow north orchard prairie "
         "quartz river spruce tundra upland valley willow yarrow zephyr").split()

RICH = ".rich-editor-live-surface.is-ready .ProseMirror"
PANEL = "aside.source-panel textarea"
FALLBACK = ".source-fallback-shell textarea.source-fallback-editor"
DIRTY = "document.querySelector('[data-window]').dataset.dirty"

# Every input the editor takes, as it left the whole text: length and selection. Read after the editor's own input
# handler (on the page's root), since its text area holds only the lines around the caret.
CARET_LOG = """
const hook = window.__tolvSourceEditorE2e;
const t = document.querySelector(args.sel);
window.__caret = [];
document.addEventListener("input", (e) => {
  if (e.target !== t) return;
  const w = hook.whole(args.sel);
  window.__caret.push([w.text.length, w.start, w.end]);
});
hook.select(args.sel, args.at);
return [hook.whole(args.sel).start, document.activeElement === t];
"""
# The editor's whole text.
WHOLE = "window.__tolvSourceEditorE2e.whole(args.sel)?.text"
INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "source_editor_on.js"


class _DeviceInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("type", ctypes.c_ulong), ("name", ctypes.c_char_p),
                ("num_classes", ctypes.c_int), ("use", ctypes.c_int), ("inputclassinfo", ctypes.c_void_p)]


def x_autorepeat(on):
    """The X server's key repeat: under this load xdotool's key release can come after the repeat delay, and the
    server then sends a key twice. That is the test's X server, not the program, so repeat is off while typing, on
    the core keyboard and on every keyboard device (xdotool's keys come from the XTEST one)."""
    name = ctypes.util.find_library("X11")
    xi_name = ctypes.util.find_library("Xi")
    if not name or not xi_name:
        return False
    x11 = ctypes.CDLL(name)
    xi = ctypes.CDLL(xi_name)
    xi.XListInputDevices.restype = ctypes.POINTER(_DeviceInfo)
    xi.XListInputDevices.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    x11.XkbChangeEnabledControls.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for f in ("XAutoRepeatOn", "XAutoRepeatOff", "XSync", "XCloseDisplay"):
        getattr(x11, f).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if f == "XSync" else [])
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    (x11.XAutoRepeatOn if on else x11.XAutoRepeatOff)(display)
    count = ctypes.c_int()
    devices = xi.XListInputDevices(display, ctypes.byref(count))
    repeat_keys = 1  # XkbRepeatKeysMask
    changed = 0
    for i in range(count.value):
        if b"keyboard" in (devices[i].name or b"").lower():
            changed += bool(x11.XkbChangeEnabledControls(display, devices[i].id, repeat_keys, repeat_keys if on else 0))
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)
    return changed > 0


def start_load():
    """One CPU-bound child per core; the caller kills them."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(os.cpu_count() or 1)]


def stop_load(children):
    for child in children:
        child.kill()
    for child in children:
        child.wait()


def typing_plan(rng, chars, enter):
    """Key steps and the paragraphs they leave: words at 5 ms or 30-60 ms, BackSpace inside the last word (then more
    letters), a new paragraph (the `enter` keys) after a word. Paragraphs never start or end with a space and never
    hold two in a row, so the rich editor's Markdown is the text itself."""
    steps = []
    paragraphs = [""]
    typed = 0
    while typed < chars:
        delay = 5 if rng.random() < 0.5 else rng.randint(30, 60)
        chunk = ""
        for _ in range(rng.randint(2, 7)):
            word = rng.choice(WORDS) + ("," if rng.random() < 0.1 else "")
            chunk += (" " if paragraphs[-1] or chunk else "") + word
        steps.append(("type", chunk, delay))
        paragraphs[-1] += chunk
        typed += len(chunk)
        roll = rng.random()
        last = paragraphs[-1].rsplit(" ", 1)[-1]
        if roll < 0.35 and len(last) > 2:
            n = rng.randint(1, len(last) - 1)
            steps.append(("keys", ["BackSpace"] * n, rng.choice([5, 20, 45])))
            paragraphs[-1] = paragraphs[-1][:-n]
            more = rng.choice(WORDS)[: rng.randint(1, 4)]
            steps.append(("type", more, delay))
            paragraphs[-1] += more
            typed += n + len(more)
        elif roll < 0.6:
            steps.append(("keys", enter, 20))
            paragraphs.append("")
            typed += len(enter)
    if paragraphs[-1] == "":
        paragraphs.pop()
        steps.pop()
    return steps, paragraphs


def send(app, steps):
    for kind, what, delay in steps:
        if kind == "type":
            app.type(what, delay_ms=delay)
        else:
            app.key(*what, delay_ms=delay)


def wait_taking_keys(app, condition, progress, **args):
    """`condition` once it holds, or None. The page takes the keys in long after X delivered them on a machine this
    busy: the wait goes on while `progress` (what the page holds so far) keeps changing, and gives up only once it
    has stood still for the bound."""
    seen = None
    while True:
        try:
            return app.wait(condition, timeout=PATIENCE, **args)
        except DriverError:
            now = app.value(progress, **args)
            if now == seen:
                return None
            seen = now


def saved_bytes(app, path, want, ctx):
    """Ctrl+S, then the file once the save has answered (what it holds is compared by the caller)."""
    mark = (app.command_log() or [{"seq": 0}])[-1]["seq"]
    app.key("ctrl+s")
    if not poll(lambda: any(e["cmd"] == "save_document" for e in app.command_log(since=mark))):
        ctx.check("a save was asked for", False, path.name)
    try:
        app.wait(DIRTY + " === 'false'")
    except DriverError:
        pass
    return path.read_bytes()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def show_difference(got, want):
    i = first_difference(got, want)
    return "lengths %d/%d, first difference at %d: got %r, want %r" % (
        len(got), len(want), i, got[max(0, i - 30): i + 30], want[max(0, i - 30): i + 30])


def large_document(target, raw_html):
    """Markdown of about `target` characters: headings, paragraphs, task and bullet lists with both markers."""
    rng = random.Random(target)
    parts = ["# Large\n\nThe first paragraph, where the keys go, is a line of plain words near the top of the "
             "document, long enough to hold the caret well inside it.\n"]
    if raw_html:
        parts.append("<div>raw block</div>\n")
    n = 0
    while sum(len(p) + 1 for p in parts) < target:
        n += 1
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(8, 30)))
        parts.append("## Part %d\n\n%s.\n\n- [x] done %d\n- [ ] open %d\n\n* All %s\n* more\n" % (n, words, n, n, words[:20]))
    return "\n".join(parts)


def caret_run(ctx, app, sel, doc_path, text, name, rng, cycles):
    """3 × `cycles` keys in the text area `sel`: "a", "b", BackSpace by turns from an offset inside the first
    paragraph, with pauses long enough for a render between some of them; every input checked, then the text and the
    saved file."""
    at = text.index("plain words") + 5
    start = app.eval(CARET_LOG, sel=sel, at=at)
    ctx.check("%s: the caret is put inside the first paragraph" % name, start == [at, True], start)
    mark = (app.command_log() or [{"seq": 0}])[-1]["seq"]
    keys = ["a", "b", "BackSpace"] * cycles
    i = groups = 0
    while i < len(keys):
        group = keys[i: i + rng.randint(1, 12)]
        app.key(*group, delay_ms=rng.choice([10, 40, 150]))
        i += len(group)
        groups += 1
        # Now and then a pause longer than the render delay (320 ms above 180,000 characters), so renders come in.
        if groups % 5 == 0 or rng.random() < 0.2:
            time.sleep(rng.choice([0.15, 0.5]) if groups % 5 else 0.5)
    try:
        app.wait("window.__caret.length >= args.n", n=len(keys), timeout=120 + 15 * len(keys))
    except DriverError:
        pass
    log = app.value("window.__caret")
    # What each key must leave: length and caret.
    length, caret, wrong = len(text), at, []
    for n, key in enumerate(keys):
        if key == "BackSpace":
            length, caret = length - 1, caret - 1
        else:
            length, caret = length + 1, caret + 1
        if n >= len(log) or log[n] != [length, caret, caret]:
            wrong.append((n, key, [length, caret, caret], log[n] if n < len(log) else None))
    ctx.check("%s: %d keys, each where the previous left the caret" % (name, len(keys)), len(log) == len(keys) and not wrong,
              {"inputs": len(log), "wrong": wrong[:5]})
    want = text[:at] + "a" * cycles + text[at:]
    try:
        app.wait(WHOLE + " === args.want", sel=sel, want=want, timeout=120)
        same = True
    except DriverError:
        same = False
    got = app.value(WHOLE, sel=sel)
    caret_now = app.value("window.__tolvSourceEditorE2e.whole(args.sel).start", sel=sel)
    ctx.check("%s: the text is the expected one and the caret still after the typed keys" % name,
              same and got == want and caret_now == at + cycles,
              "" if got == want else show_difference(got, want) + " caret %s" % caret_now)
    # A render asked for in a pause may answer only after the last key: its answer is waited for.
    poll(lambda: any(e["cmd"] == "render_markdown" for e in app.command_log(since=mark)))
    renders = sum(1 for e in app.command_log(since=mark) if e["cmd"] == "render_markdown")
    ctx.check("%s: host renders arrived while typing" % name, renders >= 1, renders)
    got_file = saved_bytes(app, doc_path, want, ctx)
    ctx.check("%s: the saved file is the expected text byte for byte" % name, got_file == want.encode(),
              show_difference(got_file.decode(errors="replace"), want))


def run(ctx):
    docs = ctx.art / "docs"
    docs.mkdir(parents=True, exist_ok=True)
    rng = random.Random(38)
    ctx.check("the X server's key repeat is off for the run", x_autorepeat(False))
    load = start_load()
    started = time.monotonic()
    try:
        # The rich editor: 1,200 characters after "Start".
        began = time.monotonic()
        soak = docs / "soak.md"
        soak.write_text("Start\n")
        app = ctx.start([soak], init_script=str(INIT))
        app.wait_window("main")
        app.wait("document.querySelector(args.editor)", editor=RICH, timeout=60)
        spot = app.eval("""const r = document.querySelector(args.editor + " p").getBoundingClientRect();
            return [Math.round(r.x + 10), Math.round(r.y + r.height / 2)];""", editor=RICH)
        app.click(*spot)
        # In the rich editor Enter breaks the line and a second Enter makes it a new paragraph.
        app.key("End", "Return", "Return")
        steps, paragraphs = typing_plan(rng, 1200, ["Return", "Return"])
        send(app, steps)
        shown = ["Start"] + paragraphs
        wait_taking_keys(app, "(() => { const ps = [...document.querySelectorAll(args.editor + ' > p')].map((p) => p.textContent);"
                              " return JSON.stringify(ps) === JSON.stringify(args.want); })()",
                         "document.querySelector(args.editor).textContent.length", editor=RICH, want=shown)
        got = app.value("[...document.querySelectorAll(args.editor + ' > p')].map((p) => p.textContent)", editor=RICH)
        typed = sum(len(p) for p in paragraphs)
        ctx.check("rich editor: %d characters typed under load show as typed" % typed, got == shown,
                  show_difference("\n".join(got), "\n".join(shown)))
        want = ("\n\n".join(shown) + "\n").encode()
        got_file = saved_bytes(app, soak, want, ctx)
        ctx.check("rich editor: the saved file is the typed text byte for byte", got_file == want,
                  show_difference(got_file.decode(errors="replace"), want.decode()))

        # The source panel of the same document: 900 more characters at its end, Enter as a new line.
        app.key("ctrl+e")
        app.wait("document.querySelector(args.sel)", sel=PANEL)
        spot = app.eval("""const t = document.querySelector(args.sel); const r = t.getBoundingClientRect();
            return [Math.round(r.x + 20), Math.round(r.y + 20)];""", sel=PANEL)
        app.click(*spot)
        app.key("ctrl+End")
        steps, lines = typing_plan(rng, 900, ["Return"])
        send(app, [("keys", ["Return"], 20)] + steps)
        want_text = want.decode() + "\n" + "\n".join(lines)
        wait_taking_keys(app, WHOLE + " === args.want", WHOLE + ".length", sel=PANEL, want=want_text)
        got = app.value(WHOLE, sel=PANEL)
        ctx.check("source panel: %d characters typed under load show as typed" % sum(len(x) for x in lines),
                  got == want_text, show_difference(got, want_text))
        got_file = saved_bytes(app, soak, want_text.encode(), ctx)
        ctx.check("source panel: the saved file is the typed text byte for byte", got_file == want_text.encode(),
                  show_difference(got_file.decode(errors="replace"), want_text))
        app.quit()
        ctx.check("typing soak: ran in %.0f s" % (time.monotonic() - began), True)

        # The caret while renders arrive: the source panel over the rich editor, and the source fallback.
        # 300 keys on 20 k. On 180 k under this load a key costs the page about a second in the fallback and several
        # in the source panel (each commit sets the whole text into the rich editor), so fewer keys keep the run short.
        for size, surface, cycles in ((20_000, "panel", 100), (20_000, "fallback", 100), (180_000, "fallback", 10),
                                      (180_000, "panel", 3)):
            text = large_document(size, raw_html=surface == "fallback")
            path = docs / ("caret-%s-%d.md" % (surface, size))
            path.write_text(text)
            app = ctx.start([path], init_script=str(INIT))
            app.wait_window("main")
            name = "%s, %d k" % ("source panel" if surface == "panel" else "source fallback", size // 1000)
            if surface == "panel":
                app.wait("document.querySelector(args.editor)", editor=RICH, timeout=120)
                app.key("ctrl+e")
                sel = PANEL
            else:
                sel = FALLBACK
            app.wait("document.querySelector(args.sel)", sel=sel, timeout=120)
            began = time.monotonic()
            caret_run(ctx, app, sel, path, text, name, rng, cycles)
            ctx.check("%s: ran in %.0f s" % (name, time.monotonic() - began), True)
            app.quit()
    finally:
        stop_load(load)
        x_autorepeat(True)
    ctx.check("the flow ran in %.0f s" % (time.monotonic() - started), True)
