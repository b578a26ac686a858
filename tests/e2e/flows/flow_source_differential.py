"""The source editor against a plain text area, in the real engine: the same seeded random run of real keys
(letters, CJK, Enter, Backspace, Delete, arrows, Home/End, PageUp/PageDown, with and without Shift and Ctrl), clicks
and Shift+clicks at random points, wheel turns, Ctrl+A, copy, cut and paste, given to the editor, then to a plain
text area laid out alike in the same place (shown, before each click, as the editor was). After every step the
plain text area holds what the editor held: the same text, the same selection (the editor's in offsets of its whole
text), and put the same text on the clipboard. Texts: a short one (held whole) and one of 200,000 characters (held as
a window of lines), each with LF and with CR LF line ends, with long wrapped lines and CJK.

TOLV_SOURCE_DIFF_SEED fixes the seed (printed with every failure); TOLV_SOURCE_DIFF_STEPS sets the steps of each
text (the default keeps the flow a few minutes long).
"""
import os
import pathlib
import random
import subprocess
import time

from source_pair import EDITOR, Pair
from waiting import wait_for

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "source_editor_on.js"

WORDS = ("alpha beta gamma delta epsilon zeta theta iota kappa lambda mu nu xi omicron pi rho sigma tau upsilon phi "
         "chi psi omega the and of to in is that it was for on are as with be at by this had not from or have an "
         "they which one you were her all she there would their we him been has when who will more no if out so").split()
CJK = "日本語の文章と한국어문장과中文句子漢字かなカナ가나다라마바사아자차카타파하"
KEY_CHARS = "abcdefghijklmnopqrstuvwxyz"
BOUND = 30  # seconds: only a hung run reaches it


def make_text(rng, size, eol):
    lines = []
    total = 0
    while total < size:
        kind = rng.random()
        if kind < 0.12:
            line = ""
        elif kind < 0.2:
            line = "#" * rng.randint(1, 3) + " " + " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 6)))
        elif kind < 0.3:
            line = rng.choice(["- ", "- [x] ", "1. ", "> "]) + " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 12)))
        elif kind < 0.45:
            # A long line that wraps over many rows.
            line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(40, 160)))
        elif kind < 0.58:
            n = rng.randint(5, 90)
            line = "".join(rng.choice(CJK) if rng.random() > 0.1 else " " for _ in range(n))
        elif kind < 0.64:
            line = "```" if rng.random() < 0.5 else "    code " + rng.choice(WORDS)
        else:
            line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 14)))
            if rng.random() < 0.15:
                line += " " + "".join(rng.choice(CJK) for _ in range(rng.randint(2, 10)))
        lines.append(line)
        total += len(line) + len(eol)
    return eol.join(lines)


def xclip_out():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=BOUND).stdout


class Clipboard:
    """The clipboard, given a text by an xclip of ours (until the app takes it with a copy)."""

    def __init__(self):
        self.holder = None

    def set(self, text):
        self.end()
        self.holder = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        self.holder.stdin.write(text)
        self.holder.stdin.close()
        # The clipboard holds it once xclip has taken it.
        deadline = time.monotonic() + BOUND
        while xclip_out() != text and time.monotonic() < deadline:
            time.sleep(0.02)

    def end(self):
        if self.holder is not None:
            self.holder.kill()
            self.holder.wait()
            self.holder = None


def pick_action(rng, long_text):
    r = rng.random()
    if r < 0.22:
        return ("type", rng.choice(CJK) if rng.random() < 0.12 else rng.choice(KEY_CHARS + "  "))
    if r < 0.30:
        key = rng.choice(["Return", "BackSpace", "Delete"])
        return ("key", modified(rng, key, shift=0.2, ctrl=0.25))
    if r < 0.54:
        key = rng.choice(["Up", "Down", "Left", "Right", "Up", "Down"])
        return ("key", modified(rng, key, shift=0.4, ctrl=0.2))
    if r < 0.62:
        return ("key", modified(rng, rng.choice(["Home", "End"]), shift=0.4, ctrl=0.25))
    if r < 0.72:
        return ("key", modified(rng, rng.choice(["Prior", "Next"]), shift=0.4, ctrl=0.1))
    if r < 0.79:
        return ("click", rng.random(), rng.random())
    if r < 0.85:
        return ("shiftclick", rng.random(), rng.random())
    if r < 0.90:
        far = long_text and rng.random() < 0.5
        steps = rng.randint(40, 150) if far else rng.randint(1, 15)
        return ("wheel", steps if rng.random() < 0.6 else -steps)
    return rng.choice([("key", "ctrl+a"), ("copy",), ("copy",), ("cut",), ("paste",), ("paste",)])


def modified(rng, key, shift, ctrl):
    mods = []
    if rng.random() < ctrl:
        mods.append("ctrl")
    if rng.random() < shift:
        mods.append("shift")
    return "+".join(mods + [key])


def differences(a, b):
    out = {}
    for k in ("start", "end"):
        if a[k] != b[k]:
            out[k] = (a[k], b[k])
    if a["start"] != a["end"] and a["direction"] != b["direction"]:
        out["direction"] = (a["direction"], b["direction"])
    if a["value"] != b["value"]:
        va, vb = a["value"], b["value"]
        i = next((i for i in range(min(len(va), len(vb))) if va[i] != vb[i]), min(len(va), len(vb)))
        out["value"] = {"at": i, "lengths": (len(va), len(vb)), "editor": va[max(0, i - 20):i + 20],
                        "plain": vb[max(0, i - 20):i + 20]}
    return out


class Run:
    """One text's seeded run: the editor takes every step first, keeping its focus throughout (as a person's typing
    does: the engine forgets the x that Up and Down keep when its text area is focused anew); then the plain text
    area takes the same steps, and after each one must hold what the editor held after it."""

    def __init__(self, ctx, app, name, text, seed, rng, clipboard):
        self.ctx, self.app, self.name, self.seed, self.rng = ctx, app, name, seed, rng
        self.clipboard = clipboard
        self.pair = Pair(app, text)
        self.inputs = self.pair.inputs
        self.history = []

    def fail(self, what, detail):
        self.ctx.check("%s: %s (seed %s, step %d; last steps %s)" % (self.name, what, self.seed, len(self.history),
                                                                     self.history[-8:]), False, detail)

    def state(self, side):
        return self.pair.states()[side]

    def wheel(self, steps):
        x, y = self.pair.point(0.5, 0.5)
        # The wheel only scrolls: it is done once the page has seen a turn and the view stands still. A long turn
        # is sent in parts (each one real input the driver gives a few seconds).
        left = abs(steps)
        while left > 0:
            part = min(left, 40)
            left -= part
            self.inputs._after("wheel", 1, lambda: self.app.click(x, y, button=5 if steps > 0 else 4, count=part))
        self.app.eval("""
          const s = document.querySelector(args.editor).closest(".markdown-source-scroller");
          let last = -1, still = 0;
          const deadline = performance.now() + 30000;
          while (still < 6 && performance.now() < deadline) {
            await new Promise((r) => requestAnimationFrame(r));
            still = s.scrollTop === last ? still + 1 : 0;
            last = s.scrollTop;
          }""", editor=EDITOR)

    def copy(self, side, step, cut):
        """Ctrl+C (or Ctrl+X): answers what it put on the clipboard (None when nothing), leaving the clipboard as it
        was when it put nothing there."""
        before = self.state(side)
        prior = xclip_out()
        sentinel = "(nothing copied at step %d)" % step
        self.clipboard.set(sentinel)
        self.inputs.key("ctrl+x" if cut else "ctrl+c")
        if before["start"] != before["end"]:
            deadline = time.monotonic() + BOUND
            while xclip_out() == sentinel and time.monotonic() < deadline:
                time.sleep(0.02)
            if cut:
                wait_for(self.app, "(%s) !== args.value" % VALUE[side], value=before["value"])
        got = xclip_out()
        if got == sentinel:
            self.clipboard.set(prior)
            return None
        return got

    def act(self, side, step, action, extra):
        """One step on one side; answers what the other side needs to repeat it (a click's view, a paste's text)
        and the clipboard's text for a copy."""
        kind = action[0]
        clip = None
        if kind == "type":
            self.inputs._after("keyup", 1, lambda: self.app.type(action[1]))
        elif kind == "key":
            self.inputs.key(action[1])
        elif kind in ("click", "shiftclick"):
            x, y = self.pair.point(action[1], action[2])
            if side == "editor":
                extra = self.pair.view()
            else:
                if extra is None:
                    self.fail("the editor drew none of its lines in its view", None)
                    return None, None, False
                off = self.pair.show(extra)
                if off > 1:
                    self.fail("the plain text area could not be shown as the editor was", off)
                    return None, None, False
            self.pair.click(x, y, modifiers=["shift"] if kind == "shiftclick" else [])
        elif kind == "wheel":
            # Only the editor scrolls: the plain text area is shown as the editor was before each click.
            if side == "editor":
                self.wheel(action[1])
        elif kind in ("copy", "cut"):
            clip = self.copy(side, step, kind == "cut")
        elif kind == "paste":
            if side == "plain":
                self.clipboard.set(extra)
            before = self.state(side)
            self.inputs.key("ctrl+v")
            wait_for(self.app, "(%s) !== args.value" % VALUE[side], value=before["value"])
        self.pair.frames()
        return extra, clip, True

    def go(self, steps):
        long_text = len(self.state("plain")["value"]) > 20000
        record = []
        self.pair.focus("editor")
        for step in range(steps):
            action = pick_action(self.rng, long_text)
            extra = None
            if action[0] == "paste":
                s = self.state("editor")
                extra = xclip_out()
                if extra == "" or extra == s["value"][s["start"]:s["end"]]:
                    continue  # a paste that changes nothing would leave nothing to wait for
            extra, clip, ok = self.act("editor", step, action, extra)
            record.append((action, extra, self.state("editor"), clip))
        self.pair.focus("plain")
        for step, (action, extra, want, want_clip) in enumerate(record):
            self.history.append(action)
            _, clip, ok = self.act("plain", step, action, extra)
            if not ok:
                return False
            diff = differences(want, self.state("plain"))
            if clip != want_clip:
                diff["clipboard"] = (want_clip, clip)
            if diff:
                self.fail("the editor and the plain text area differ", diff)
                return False
        return True


VALUE = {"editor": 'window.__tolvSourceEditorE2e.whole(%r).text' % EDITOR,
         "plain": 'document.getElementById("pair-plain").value'}


def run(ctx):
    seed = os.environ.get("TOLV_SOURCE_DIFF_SEED") or str(random.SystemRandom().randrange(10 ** 9))
    steps = os.environ.get("TOLV_SOURCE_DIFF_STEPS")
    print("source differential: seed %s" % seed)
    doc = ctx.art / "docs" / "differential.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Differential\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvSourceEditorE2e !== undefined")
    cases = [("short LF", 3000, "\n", 70), ("short CRLF", 3000, "\r\n", 70),
             ("long LF", 200_000, "\n", 30), ("long CRLF", 200_000, "\r\n", 30)]
    clipboard = Clipboard()
    clipboard.set("pasted text " + seed)
    try:
        for name, size, eol, default in cases:
            rng = random.Random("%s/%s" % (seed, name))
            text = make_text(rng, size, eol)
            r = Run(ctx, app, name, text, seed, rng, clipboard)
            g = r.pair.geometry
            if g["widths"][0] != g["widths"][1] or g["heights"][0] != g["heights"][1]:
                ctx.check("%s: the plain text area is laid out as the editor" % name, False, g)
                continue
            n = int(steps) if steps else default
            ok = r.go(n)
            if ok:
                ctx.check("%s: %d steps alike (seed %s)" % (name, n, seed), True)
            r.pair.remove()
    finally:
        clipboard.end()
