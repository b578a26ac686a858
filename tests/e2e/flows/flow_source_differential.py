"""The source editor against a plain text area, in the real engine: the same seeded random run of real keys
(letters, CJK, Enter, Backspace, Delete, arrows, Home/End, PageUp/PageDown, with and without Shift and Ctrl), clicks
and Shift+clicks at random points, wheel turns, Ctrl+A, copy, cut and paste, given to the editor, then to a plain
text area laid out alike in the same place (shown, before each click, as the editor was). After every step the
plain text area holds what the editor held: the same text, the same selection (the editor's in offsets of its whole
text), and put the same text on the clipboard. Texts: a short one (held whole) and one of 200,000 characters (held as
a window of lines), each with LF and with CR LF line ends, with long wrapped lines and CJK.

Each text runs by default with a seed that once found a fault in it (kept so that the suite's verdict is the code's,
not the draw's); TOLV_SOURCE_DIFF_SEED=random draws a new seed, for looking for new faults, and a number fixes one
(printed with every failure). TOLV_SOURCE_DIFF_STEPS sets the steps of each text (the default keeps the flow a few
minutes long).
"""
import os
import pathlib
import random

from source_pair import Clipboard, Run

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "source_editor_on.js"

WORDS = ("alpha beta gamma delta epsilon zeta theta iota kappa lambda mu nu xi omicron pi rho sigma tau upsilon phi "
         "chi psi omega the and of to in is that it was for on are as with be at by this had not from or have an "
         "they which one you were her all she there would their we him been has when who will more no if out so").split()
CJK = "日本語の文章と한국어문장과中文句子漢字かなカナ가나다라마바사아자차카타파하"
KEY_CHARS = "abcdefghijklmnopqrstuvwxyz"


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


# Seeds that found a fault in a text: a page key after a page up that found no row, a row move from a selection
# starting above the window, a key that left the caret in place, Shift+End at a line's end.
FOUND = {"short LF": "685888692", "short CRLF": "981667866", "long LF": "694256858", "long CRLF": "107318720"}


def run(ctx):
    asked = os.environ.get("TOLV_SOURCE_DIFF_SEED")
    drawn = str(random.SystemRandom().randrange(10 ** 9)) if asked == "random" else asked
    steps = os.environ.get("TOLV_SOURCE_DIFF_STEPS")
    print("source differential: seed %s" % (drawn or "per text, " + ", ".join(FOUND.values())))
    doc = ctx.art / "docs" / "differential.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Differential\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvSourceEditorE2e !== undefined")
    cases = [("short LF", 3000, "\n", 70), ("short CRLF", 3000, "\r\n", 70),
             ("long LF", 200_000, "\n", 30), ("long CRLF", 200_000, "\r\n", 30)]
    clipboard = Clipboard()
    clipboard.set("pasted text " + (drawn or "per text"))
    try:
        for name, size, eol, default in cases:
            seed = drawn or FOUND[name]
            rng = random.Random("%s/%s" % (seed, name))
            text = make_text(rng, size, eol)
            r = Run(ctx, app, name, text, clipboard, label="seed %s" % seed)
            g = r.pair.geometry
            if g["widths"][0] != g["widths"][1] or g["heights"][0] != g["heights"][1]:
                ctx.check("%s: the plain text area is laid out as the editor" % name, False, g)
                continue
            n = int(steps) if steps else default
            ok = r.go(n, pick=lambda long_text: pick_action(rng, long_text))
            if ok:
                ctx.check("%s: %d steps alike (seed %s)" % (name, n, seed), True)
            r.pair.remove()
    finally:
        clipboard.end()
