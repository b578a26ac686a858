"""Typing as the user sees it, beside a peer editor, in the same X screen, printed as "name: value" lines.

Each key is a real key press (XTest) into the middle of a paragraph in the middle of a mixed Markdown document;
its time runs from the press reaching the X server to the first change of the screen around the caret (the
caret's lines across the editing column, read with XGetImage every millisecond; a change no wider than a caret
is its blinking). The next key goes once the screen there has been still for 30 ms and at least 100 ms after
the last press, about the pace of a fast typist. A key whose change never comes within 3 s, or whose character
is missing from the text afterwards, is lost.

key_to_screen_ms_{median,p95}_<surface>_<size>: <surface> "rich" (the document window's rich editor), "source"
(its source panel, Ctrl+E), "peer" (ghostwriter, the same document in its own window of the same size) and
"bare" (the editor framework's bare view over the same parsed document, no plug-ins of ours and no React, in
the same engine: the floor this engine allows); <size> 20k, 60k, 180k characters, and the largest document each
surface takes: rich_1m (999,000 characters) and source_2m (1,990,000, shown in the source editor that stands in
for the rich one above 1,000,000), each beside the peer on the same document.
key_to_screen_vs_peer_ratio_<surface>_<size>: p95 over the peer's p95; ..._vs_bare_ratio_...: over the floor's.
keys_lost_<surface>_<size>: of KEYS keys; keys_not_shown_... and keys_not_in_text_... give the two causes apart (a
key that showed but is not in the text after the marked word, in order, counts with all the keys after it).
Where the time goes: profile/profile_typing.py and profile/profile_plugins.py (run by hand).
open_to_first_key_ms_<program>_<size>: from exec to the first key on screen. Keys go once the window's middle band
has been still for 100 ms after the window mapped (a click there first puts the caret in the text), one every
300 ms until one changes the band; the figure is that change's time.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))

import screen_probe  # noqa: E402
import typing_documents  # noqa: E402
from screen_probe import Rect, Screen  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

INIT_DIR = pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e" / "init"
SIZES = (("20k", 20_000), ("60k", 60_000), ("180k", 180_000))
# The largest document each surface takes: the rich editor up to 1,000,000 characters, the source editor (which
# holds larger documents in place of the rich one) up to 2,000,000.
LARGEST = (("rich", "1m", 999_000), ("source", "2m", 1_990_000))
KEYS = int(os.environ.get("TOLV_BENCH_TYPING_KEYS", "150"))
TEXT = "and then some more words were typed into it "
LIMIT_S = 3.0
LINE_PX = 28
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
SOURCE = "aside.source-panel textarea.source-fallback-editor"
FALLBACK = ".source-fallback-shell textarea.source-fallback-editor"

# The caret just after the marked word, shown in the middle of the view; answers the editing column.
RICH_CARET = """
const root = document.querySelector(args.root);
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
let node;
while ((node = walker.nextNode()) && !node.data.includes(args.mark));
if (!node) throw new Error("the marked word is not in the editor");
node.parentElement.scrollIntoView({ block: "center" });
root.focus();
const range = document.createRange();
range.setStart(node, node.data.indexOf(args.mark) + args.mark.length);
range.collapse(true);
const sel = window.getSelection();
sel.removeAllRanges();
sel.addRange(range);
// The caret in the middle of the view: its scroller moved by the caret's distance from the middle.
let scroller = root;
while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
  scroller = scroller.parentElement;
if (scroller) {
  const box = scroller.getBoundingClientRect();
  scroller.scrollTop += range.getBoundingClientRect().top - (box.top + box.height / 2);
}
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
const r = root.getBoundingClientRect();
const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: innerHeight };
return { x: r.left, width: r.width, top: Math.max(0, r.top, view.top), bottom: Math.min(innerHeight, r.bottom, view.bottom) };
"""
SOURCE_CARET = """
const t = document.querySelector(args.root);
// The editor scrolls as a whole and its text area holds the lines around what is shown: scrolled to about where the
// marked word lies, then a screen at a time until the text area holds it.
let scroller = t;
while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
  scroller = scroller.parentElement;
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
if (scroller && !t.value.includes(args.mark)) {
  scroller.scrollTop = args.share * scroller.scrollHeight - scroller.clientHeight / 2;
  await frame();
  for (let i = 0; i < 400 && !t.value.includes(args.mark); i++) {
    const r = t.getBoundingClientRect(), box = scroller.getBoundingClientRect();
    scroller.scrollTop += r.top > box.top ? -scroller.clientHeight : scroller.clientHeight;
    await frame();
  }
}
const at = t.value.indexOf(args.mark) + args.mark.length;
t.focus();
t.setSelectionRange(at, at);
await frame();
const r = t.getBoundingClientRect();
const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: innerHeight };
return { x: r.left, width: r.width, top: Math.max(0, r.top, view.top), bottom: Math.min(innerHeight, r.bottom, view.bottom) };
"""
# The caret's line in view coordinates, once its scroller has put it in the middle of the view. In a text area
# the caret is found by laying out a copy of the text up to it in a box of the same style.
CARET_LINE = """
const root = document.querySelector(args.root);
const caret = () => {
  if (root.tagName !== "TEXTAREA") {
    const r = getSelection().getRangeAt(0).getBoundingClientRect();
    return { top: r.top, height: r.height || 20 };
  }
  const style = getComputedStyle(root);
  const copy = document.createElement("div");
  // Each font property on its own: the engine answers "" for the computed shorthand.
  for (const p of ["fontFamily", "fontSize", "fontWeight", "fontStyle", "fontKerning", "fontVariantLigatures",
                   "fontFeatureSettings", "lineHeight", "letterSpacing", "wordSpacing", "tabSize", "padding", "border",
                   "boxSizing", "whiteSpace", "overflowWrap", "wordBreak", "textIndent"])
    copy.style[p] = style[p];
  if (!/^(pre-wrap|break-spaces)$/.test(copy.style.whiteSpace)) copy.style.whiteSpace = "pre-wrap";
  copy.style.position = "absolute";
  copy.style.visibility = "hidden";
  copy.style.width = root.clientWidth + "px";
  copy.textContent = root.value.slice(0, root.selectionStart);
  const mark = document.createElement("span");
  mark.textContent = "\u200b";
  copy.append(mark);
  document.body.append(copy);
  const top = mark.offsetTop - root.scrollTop + root.getBoundingClientRect().top + root.clientTop;
  const height = mark.offsetHeight;
  copy.remove();
  return { top, height };
};
let scroller = root;
while (scroller && !(scroller.scrollHeight > scroller.clientHeight && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
  scroller = scroller.parentElement;
if (scroller) {
  const box = scroller.getBoundingClientRect();
  const at = caret();
  if (Math.abs(at.top - (box.top + box.height / 2)) > box.height / 6) {
    scroller.scrollTop += at.top - (box.top + box.height / 2);
    scroller.dispatchEvent(new Event("scroll"));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)));
  }
}
return caret();
"""
# How many of the typed characters follow the marked word, in order.
TYPED = """
const el = document.querySelector(args.root);
const text = (el.value ?? el.textContent).replace(/\\u00a0/g, " ");
const at = text.indexOf(args.mark);
if (at < 0) return 0;
const after = text.slice(at + args.mark.length);
let n = 0;
while (n < args.typed.length && after[n] === args.typed[n]) n++;
return n;
"""


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def typed_text(count):
    return (TEXT * (count // len(TEXT) + 1))[:count]


class Typist:
    """Types into the editing column at `column` (x, width on the screen) and times each key."""

    def __init__(self, screen, column, top, bottom):
        self.screen = screen
        self.x, self.width = column
        self.top, self.bottom = top, bottom
        self.codes = {c: screen.keycode("space" if c == " " else c) for c in set(TEXT)}
        self.typed = 0

    def band(self, y):
        y0 = max(self.top, int(y - LINE_PX))
        return Rect(self.x, y0, self.width, min(self.bottom, int(y + 2.5 * LINE_PX)) - y0)

    def find_caret(self):
        """Types a key over the whole column: the caret's line is the topmost that changed."""
        whole = Rect(self.x, self.top, self.width, self.bottom - self.top)
        c = TEXT[self.typed % len(TEXT)]
        self.typed += 1
        ms, before, _, stride = self.screen.key_to_screen(self.codes[c], whole, LIMIT_S * 3)
        if ms is None:
            raise RuntimeError("the first key did not show")
        self.screen.settle(whole)
        after, _ = self.screen.grab(whole)
        rows = self.screen.changed_rows(before, after, stride)
        if not rows:
            raise RuntimeError("the first key's change went away")
        self.caret_y = self.top + rows[0]

    def run(self, count):
        times, lost = [], 0
        last_press = 0.0
        for c in typed_text(self.typed + count)[self.typed:]:
            self.typed += 1
            band = self.band(self.caret_y)
            wait = last_press + 0.1 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            last_press = time.monotonic()
            ms, before, _, stride = self.screen.key_to_screen(self.codes[c], band, LIMIT_S)
            if ms is None:
                lost += 1
                continue
            times.append(ms)
            self.screen.settle(band, quiet_s=0.03, limit_s=2.0)
            after, _ = self.screen.grab(band)
            rows = self.screen.changed_rows(before, after, stride)
            # The caret's line is the topmost that changed, unless something else changed far from it.
            if rows and -0.5 * LINE_PX <= band.y + rows[0] - self.caret_y <= 2 * LINE_PX:
                self.caret_y = band.y + rows[0]
        return times, lost


def figures(name, size, times, lost, results):
    """`lost` is (keys that never showed, typed characters not in the text after the marked word, in order: all
    from the first one out of place)."""
    not_shown, missing = lost
    lost = max(not_shown, missing)
    results[(name, size)] = times
    if times:
        print("key_to_screen_ms_median_%s_%s: %.1f" % (name, size, statistics.median(times)))
        print("key_to_screen_ms_p95_%s_%s: %.1f" % (name, size, p95(times)))
    else:
        print("key_to_screen_ms_p95_%s_%s: failed (no key showed)" % (name, size))
    print("keys_lost_%s_%s: %d" % (name, size, lost))
    print("keys_not_shown_%s_%s: %d" % (name, size, not_shown))
    print("keys_not_in_text_%s_%s: %d" % (name, size, missing))
    sys.stdout.flush()


def failed(name, size, reason, results):
    results[(name, size)] = None
    print("key_to_screen_ms_p95_%s_%s: failed (%s)" % (name, size, reason))
    print("keys_lost_%s_%s: failed (%s)" % (name, size, reason))
    sys.stdout.flush()


# --- our program ------------------------------------------------------------------------------------------


def tolv_env(work):
    """A configuration folder of its own: the caret does not blink, so only keys change the screen."""
    config = work / "typing-config"
    (config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
    (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-cursor-blink = false\n")
    return {"XDG_CONFIG_HOME": str(config)}


def start_tolv(program, work, path, init):
    wait_bus_released()
    return Tolv(program, [str(path)], env=tolv_env(work), init_script=str(init),
                log_path=str(work / "bench-typing.log"))


def type_in_page(app, screen, caret_script, root, count, share=0.5):
    xid = app.windows()[0]["xid"]
    ox, oy = screen.origin(xid)
    box = app.eval(caret_script, root=root, mark=typing_documents.MARK, share=share, timeout=60)
    screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
    screen.focus(xid)
    typist = Typist(screen, (ox + int(box["x"]), int(box["width"])), oy + int(box["top"]), oy + int(box["bottom"]))
    # The first key may scroll the caret to an edge; then the caret goes to the middle of the view.
    typist.find_caret()
    line = app.eval(CARET_LINE, root=root)
    screen.settle(Rect(typist.x, typist.top, typist.width, typist.bottom - typist.top), quiet_s=0.2)
    typist.caret_y = oy + int(line["top"])
    times, lost = typist.run(count)
    # Every character must be in the text, in order, after the marked word: the last keys are given the bound of
    # one key to arrive (on a large document the page may still be taking them when the screen has settled).
    typed = typed_text(typist.typed)
    deadline = time.monotonic() + LIMIT_S
    while True:
        arrived = app.eval(TYPED, root=root, mark=typing_documents.MARK, typed=typed, timeout=60)
        if arrived >= len(typed) or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    return times, (lost, typist.typed - arrived)


def measure_tolv(program, work, screen, docs, results):
    for size, path in docs:
        app = start_tolv(program, work, path, INIT_DIR / "performance_on.js")
        try:
            app.wait_window("main")
            app.wait("document.querySelector(args.editor)", editor=EDITOR, timeout=120)
            try:
                figures("rich", size, *type_in_page(app, screen, RICH_CARET, EDITOR, KEYS), results)
            except Exception as e:  # noqa: BLE001 - one surface failing leaves the others measured
                failed("rich", size, str(e).splitlines()[0], results)
            try:
                app.key("ctrl+e")
                app.wait("document.querySelector(args.source)", source=SOURCE, timeout=60)
                figures("source", size, *type_in_page(app, screen, SOURCE_CARET, SOURCE, KEYS), results)
            except Exception as e:  # noqa: BLE001
                failed("source", size, str(e).splitlines()[0], results)
        finally:
            app.quit()


def measure_bare(program, work, screen, docs, results):
    app = start_tolv(program, work, docs[0][1], INIT_DIR / "rich_editor.js")
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        for size, path in docs:
            try:
                app.eval("return await window.__tolvRichEditor.bare(args.text);", text=path.read_text(), timeout=120)
                figures("bare", size, *type_in_page(app, screen, RICH_CARET, "#tolv-rich-editor-test .ProseMirror",
                                                    KEYS), results)
            except Exception as e:  # noqa: BLE001
                failed("bare", size, str(e).splitlines()[0], results)
    finally:
        app.quit()



def measure_largest(program, work, screen, docs, results):
    for surface, size, path in docs:
        app = start_tolv(program, work, path, INIT_DIR / "performance_on.js")
        try:
            app.wait_window("main")
            root = EDITOR if surface == "rich" else FALLBACK
            app.wait("document.querySelector(args.root)", root=root, timeout=600)
            script = RICH_CARET if surface == "rich" else SOURCE_CARET
            figures(surface, size, *type_in_page(app, screen, script, root, KEYS), results)
        except Exception as e:  # noqa: BLE001
            failed(surface, size, str(e).splitlines()[0], results)
        finally:
            app.quit()


# --- the peer ---------------------------------------------------------------------------------------------


def peer_available():
    if shutil.which("ghostwriter"):
        return None
    if os.geteuid() == 0 and shutil.which("apt-get"):
        run = subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "ghostwriter"],
                             env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), capture_output=True, text=True)
        if run.returncode == 0 and shutil.which("ghostwriter"):
            return None
        return "apt-get install ghostwriter failed: " + (run.stderr.strip().splitlines() or ["?"])[-1]
    return "ghostwriter is not installed and apt-get cannot run here"


class Peer:
    def __init__(self, work, path, size, wait_window=True):
        home = work / "peer" / path.stem
        shutil.rmtree(home, ignore_errors=True)
        (home / "config").mkdir(parents=True)
        (home / "data").mkdir(parents=True)
        # Its web view (the live preview) refuses to run as root without this.
        env = dict(os.environ, XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
                   QTWEBENGINE_DISABLE_SANDBOX="1")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(["ghostwriter", str(path)], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.xid = None
        if not wait_window:
            return
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and self.proc.poll() is None:
            found = Screen.windows_of(self.proc.pid)
            if found:
                self.xid = found[0]
                self.mapped = time.monotonic()
                break
            time.sleep(0.01)
        if self.xid is None:
            self.quit()
            raise RuntimeError("no window within 60 s")
        if size:
            subprocess.run(["xdotool", "windowsize", str(self.xid), str(size[0]), str(size[1])], check=True)
            subprocess.run(["xdotool", "windowmove", str(self.xid), "0", "0"], check=True)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)

    def quit(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def measure_peer(work, screen, docs, window_size, results):
    reason = peer_available()
    for size, path in docs:
        if reason:
            failed("peer", size, reason, results)
            continue
        copy = work / ("peer-" + path.name)
        copy.write_text(path.read_text())
        try:
            peer = Peer(work, copy, window_size)
        except Exception as e:  # noqa: BLE001
            failed("peer", size, str(e), results)
            continue
        try:
            whole = Rect(0, 0, window_size[0], window_size[1])
            screen.settle(whole, quiet_s=0.5, limit_s=60)
            screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
            screen.focus(peer.xid)
            # Its search puts the caret on the marked word; Right leaves it just after.
            peer.keys("ctrl+f")
            subprocess.run(["xdotool", "type", "--delay", "30", typing_documents.MARK], check=True)
            peer.keys("Return", "Escape", "Right")
            screen.settle(whole, quiet_s=0.5, limit_s=30)
            ox, oy = screen.origin(peer.xid)
            # The editing column: from the window's left (its side bar does not change while typing) to the
            # right end of what the first key changed (the live preview at the right changes only later).
            probe = Typist(screen, (ox, window_size[0]), oy + 30, oy + window_size[1] - 40)
            whole = Rect(ox, oy + 30, window_size[0], window_size[1] - 70)
            ms, before, first, stride = screen.key_to_screen(probe.codes[TEXT[0]], whole, LIMIT_S * 3)
            if ms is None:
                raise RuntimeError("the first key did not show")
            right = max(_right_edge(before, first, stride, row) for row in screen.changed_rows(before, first, stride))
            screen.settle(whole, quiet_s=0.3)
            typist = Typist(screen, (ox, right + 8), oy + 30, oy + window_size[1] - 40)
            typist.caret_y = whole.y + screen.changed_rows(before, first, stride)[0]
            typist.typed = 1
            times, lost = typist.run(KEYS)
            mtime = copy.stat().st_mtime_ns
            peer.keys("ctrl+s")
            deadline = time.monotonic() + 20
            while copy.stat().st_mtime_ns == mtime and time.monotonic() < deadline:
                time.sleep(0.05)
            text = copy.read_text()
            after_mark = text[text.index(typing_documents.MARK) + len(typing_documents.MARK):]
            expected = typed_text(typist.typed)
            arrived = next((i for i, (a, b) in enumerate(zip(after_mark, expected)) if a != b), len(expected))
            figures("peer", size, times, (lost, typist.typed - arrived), results)
            screen_probe.save_png(screen, Rect(0, 0, window_size[0], window_size[1]), str(work / ("peer-%s.png" % size)))
        except Exception as e:  # noqa: BLE001
            failed("peer", size, str(e).splitlines()[0] if str(e) else type(e).__name__, results)
        finally:
            peer.quit()


def _right_edge(before, after, stride, row):
    a, b = before[row * stride:(row + 1) * stride], after[row * stride:(row + 1) * stride]
    return screen_probe._last_difference(a, b, 0, stride) // 4


# --- open to the first key on screen ----------------------------------------------------------------------


def first_key_on_screen(screen, pid, started, taken=None, limit_s=120):
    """Milliseconds from `started` (exec) to the first key that changed the window's middle band. `taken`, when
    given, says whether the program has the key (a change that was only the window still loading is not)."""
    deadline = time.monotonic() + limit_s
    xid = None
    while xid is None:
        if time.monotonic() > deadline:
            raise RuntimeError("no window within %d s" % limit_s)
        found = Screen.windows_of(pid)
        xid = found[0] if found else None
        if xid is None:
            time.sleep(0.01)
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)], capture_output=True, text=True)
    fields = dict(f.split("=", 1) for f in geo.stdout.split() if "=" in f)
    width, height = int(fields["WIDTH"]), int(fields["HEIGHT"])
    ox, oy = screen.origin(xid)
    # The left half of the window's middle: the text in both programs (the peer's preview is at the right).
    band = Rect(ox, oy + height // 2 - 40, width // 2, 80)
    code = screen.keycode("q")
    while time.monotonic() < deadline:
        screen.settle(band, quiet_s=0.1, limit_s=limit_s)
        screen.focus(xid)
        # A click puts the caret in the text, as the user would before typing; again before each try, since a
        # click before the editor was there put it nowhere.
        subprocess.run(["xdotool", "mousemove", str(ox + int(width * 0.4)), str(oy + height // 2), "click", "1"],
                       check=True)
        screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
        screen.settle(band, quiet_s=0.03, limit_s=limit_s)
        pressed = time.monotonic()
        ms, _, image, stride = screen.key_to_screen(code, band, 0.3)
        if ms is None:
            continue
        if taken is None or taken():
            return (pressed - started) * 1000.0 + ms
        # The change was the window still drawing its document; the key, kept meanwhile, may be drawn a frame
        # later: the band is watched a little longer, and the last change before the key is there counts.
        changes = watch_changes(screen, band, image, stride, pressed + 0.6)
        if changes and taken():
            return (changes[-1] - started) * 1000.0
    raise RuntimeError("no key showed within %d s" % limit_s)


def watch_changes(screen, band, last, stride, until):
    """The times at which the band changed until `until`."""
    changes = []
    while time.monotonic() < until:
        image, _ = screen.grab(band)
        if screen.changed(last, image, stride):
            changes.append(time.monotonic())
            last = image
        time.sleep(0.001)
    return changes


def opening_key_taken(app):
    """Whether the editor has the key: at once, or (a key the rendered view took while the editor was still being
    built) once the editor holds it."""
    now = app.value('(() => { const e = document.querySelector(args.editor); if (e) return e.textContent.includes("q");'
                    ' return document.querySelector(".opening-typed")?.textContent.includes("q") ? "kept" : false; })()',
                    editor=EDITOR)
    if now != "kept":
        return now is True
    return app.wait('(() => { const e = document.querySelector(args.editor); return e && { q: e.textContent.includes("q") }; })()',
                    editor=EDITOR, timeout=60)["q"]


def measure_open(program, work, screen, docs, peer_reason, results):
    for size, path in docs:
        if size not in ("20k", "180k"):
            continue
        copy = work / ("open-" + path.name)
        copy.write_text(path.read_text())
        wait_bus_released()
        app = Tolv(program, [str(copy)], env=tolv_env(work), init_script=str(INIT_DIR / "performance_on.js"),
                   log_path=str(work / "bench-typing.log"))
        try:
            taken = lambda: opening_key_taken(app)  # noqa: E731
            ms = first_key_on_screen(screen, app.proc.pid, app.started_monotonic, taken)
            results[("open", size)] = ms
            print("open_to_first_key_ms_rich_%s: %.1f" % (size, ms))
        except Exception as e:  # noqa: BLE001
            print("open_to_first_key_ms_rich_%s: failed (%s)" % (size, str(e).splitlines()[0]))
        finally:
            app.quit()
        if peer_reason:
            print("open_to_first_key_ms_peer_%s: failed (%s)" % (size, peer_reason))
            continue
        try:
            peer = Peer(work, copy, None, wait_window=False)
            try:
                ms = first_key_on_screen(screen, peer.proc.pid, peer.started)
                results[("open_peer", size)] = ms
                print("open_to_first_key_ms_peer_%s: %.1f" % (size, ms))
            finally:
                peer.quit()
        except Exception as e:  # noqa: BLE001
            print("open_to_first_key_ms_peer_%s: failed (%s)" % (size, str(e).splitlines()[0]))
        ours, theirs = results.get(("open", size)), results.get(("open_peer", size))
        if ours and theirs:
            print("open_to_first_key_vs_peer_ratio_%s: %.2f" % (size, ours / theirs))
        else:
            print("open_to_first_key_vs_peer_ratio_%s: failed (a figure failed)" % size)
        sys.stdout.flush()


# --- figures side by side ---------------------------------------------------------------------------------


def ratios(results):
    for surface, size, _ in LARGEST:
        ours, peer = results.get((surface, size)), results.get(("peer", size))
        label = "key_to_screen_vs_peer_ratio_%s_%s" % (surface, size)
        if not ours:
            print("%s: failed (our figure failed)" % label)
        elif not peer:
            print("%s: failed (the peer figure failed)" % label)
        else:
            print("%s: %.2f" % (label, p95(ours) / p95(peer)))
    for size, _ in SIZES:
        peer, bare = results.get(("peer", size)), results.get(("bare", size))
        for surface in ("rich", "source"):
            ours = results.get((surface, size))
            for against, theirs, name in ((peer, "peer", "peer"), (bare, "bare", "bare")):
                label = "key_to_screen_vs_%s_ratio_%s_%s" % (name, surface, size)
                if not ours:
                    print("%s: failed (our figure failed)" % label)
                elif not against:
                    print("%s: failed (the %s figure failed)" % (label, theirs))
                else:
                    print("%s: %.2f" % (label, p95(ours) / p95(against)))
    sys.stdout.flush()


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    screen = Screen()
    docs = []
    for size, chars in SIZES:
        path = work / ("typing-%s.md" % size)
        path.write_text(typing_documents.document(chars))
        docs.append((size, path))
    results = {}
    window_size = None
    app = start_tolv(program, work, docs[0][1], INIT_DIR / "performance_on.js")
    try:
        window_size = tuple(app.wait_window("main")["size"])
    finally:
        app.quit()
    largest = []
    for surface, size, chars in LARGEST:
        path = work / ("typing-%s.md" % size)
        path.write_text(typing_documents.document(chars))
        largest.append((surface, size, path))
    measure_tolv(program, work, screen, docs, results)
    measure_largest(program, work, screen, largest, results)
    measure_bare(program, work, screen, docs, results)
    measure_peer(work, screen, docs + [(size, path) for _, size, path in largest], window_size, results)
    ratios(results)
    measure_open(program, work, screen, docs, peer_available(), results)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # noqa: BLE001 - the other benchmarks still run
        print("key_to_screen_ms_p95_rich_20k: failed (%s)" % (str(e).splitlines() or [type(e).__name__])[0])
