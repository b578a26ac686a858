"""The source editor beside a plain text area in the same page, laid out alike: the editor (which holds a long text as
a window of lines) and the text area (the engine's own, holding the whole text) over it, in the same place, with the
same face, paddings, width and height; the text area lets clicks through to the editor, and is not drawn, except
while it is the one given input. What a key or a click does to one is what it must do to the other.

    pair = Pair(app, text)           # both hold the text; the editor's text area is focused
    pair.focus("plain")              # the one that real input reaches next
    view = pair.view()               # where the editor shows its text
    pair.show(view)                  # the text area scrolled to show its text so
    pair.states()                    # {"editor": {...}, "plain": {...}}: value, start, end, direction

Run gives a list of steps (keys, clicks, wheel turns, copy, cut, paste) to the editor, then to the text area, and
checks that the text area holds after each step what the editor held:

    Run(ctx, app, "name", text, Clipboard()).go(actions=[("key", "Next"), ("shiftclick", 0.5, 0.2)])
"""
import subprocess
import time

from waiting import Inputs, wait_for

BOUND = 30  # seconds: only a hung run reaches it

EDITOR = ".pair-editor textarea.source-fallback-editor"

# Mounts the editor in the box and builds the plain text area over its view, copying the editor's text rules;
# a hidden copy of the plain text area's text lets the test find where it lays out a line.
SETUP = """
const box = args.box;
window.__log = window.__tolvSourceEditorE2e.mount({ value: args.text, box });
document.querySelector('[data-e2e-mount="source-editor"]').classList.add("pair-editor");
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const ours = document.querySelector(args.editor);
const scroller = ours.closest(".markdown-source-scroller");
const style = getComputedStyle(ours);
const sr = scroller.getBoundingClientRect();
const plain = document.createElement("textarea");
plain.id = "pair-plain";
plain.spellcheck = false;
const rules = ["fontFamily", "fontSize", "fontStyle", "fontWeight", "fontKerning", "fontVariantLigatures",
  "fontFeatureSettings", "letterSpacing", "lineHeight", "tabSize", "whiteSpace", "overflowWrap", "wordBreak",
  "paddingLeft", "paddingRight", "textTransform", "color", "caretColor"];
for (const r of rules) plain.style[r] = style[r];
// The paddings around the text: the editor's rooms above and below hold them (and the lines outside its window).
const wrapper = ours.closest(".markdown-source-editor");
const top = parseFloat(getComputedStyle(wrapper).getPropertyValue("--source-editor-padding-block")) || 0;
const bottom = parseFloat(getComputedStyle(wrapper).getPropertyValue("--rich-editor-bottom-padding")) || 540;
Object.assign(plain.style, { position: "fixed", zIndex: "60", left: sr.left + "px", pointerEvents: "none", opacity: "0",
  top: sr.top + "px", width: sr.width + "px", height: sr.height + "px", boxSizing: "border-box", margin: "0",
  border: "0", outline: "none", resize: "none", overflowY: "scroll", overflowX: "hidden", background: "#fff",
  paddingTop: top + "px", paddingBottom: bottom + "px", color: "#222" });
document.body.appendChild(plain);
plain.value = args.text;
plain.setSelectionRange(0, 0);
const mirror = document.createElement("div");
mirror.id = "pair-mirror";
for (const r of rules) mirror.style[r] = style[r];
Object.assign(mirror.style, { position: "absolute", visibility: "hidden", left: "-20000px", top: "0",
  boxSizing: "content-box", paddingTop: "0", paddingBottom: "0", paddingLeft: "0", paddingRight: "0",
  width: (plain.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) + "px" });
document.body.appendChild(mirror);
// A spot apart from both that takes a click and does nothing with it: a click there first keeps the next one from
// counting as the second of a double click.
const apart = document.createElement("div");
apart.id = "pair-apart";
Object.assign(apart.style, { position: "fixed", zIndex: "61", left: (innerWidth - 14) + "px",
  top: (innerHeight - 14) + "px", width: "10px", height: "10px" });
apart.addEventListener("mousedown", (e) => e.preventDefault());
document.body.appendChild(apart);
ours.focus();
const areaWidth = ours.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
const plainWidth = plain.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
return { scroller: [sr.left, sr.top, scroller.clientWidth, scroller.clientHeight],
         widths: [areaWidth, plainWidth], heights: [scroller.clientHeight, plain.clientHeight], pad: [top, bottom],
         lineHeight: style.lineHeight, apart: [innerWidth - 9, innerHeight - 9] };
"""

STATES = """
const w = window.__tolvSourceEditorE2e.whole(args.editor);
const ours = document.querySelector(args.editor);
const plain = document.getElementById("pair-plain");
return {
  editor: { value: w.text, start: w.start, end: w.end, direction: w.direction, focused: document.activeElement === ours },
  plain: { value: plain.value, start: plain.selectionStart, end: plain.selectionEnd, direction: plain.selectionDirection,
           focused: document.activeElement === plain },
};
"""

# What the editor shows: the first and last lines it draws in view, by number, with their first glyphs' tops below the
# view's top (measured on the editor's copy; the first one's may be above it).
VIEW = """
const scroller = document.querySelector(args.editor).closest(".markdown-source-scroller");
const sr = scroller.getBoundingClientRect();
const lines = [...scroller.querySelectorAll(".markdown-source-line")];
if (lines.length === 0) throw new Error("the editor draws no lines to align by");
const shown = lines.filter((l) => { const r = l.getBoundingClientRect(); return r.bottom > sr.top && r.top < sr.bottom; });
if (shown.length === 0) return null;
const lineTop = (el) => {
  const r = document.createRange();
  r.selectNodeContents(el.childNodes[1] ?? el);
  return (r.getClientRects()[0]?.top ?? el.getBoundingClientRect().top) - sr.top;
};
const number = (el) => +el.querySelector(".markdown-source-line-number").textContent;
return { first: [number(shown[0]), lineTop(shown[0])], last: [number(shown.at(-1)), lineTop(shown.at(-1))] };
"""

# Scrolls the plain text area so that it shows its text as the editor showed it (a VIEW): the first line at the same
# height, measured on the hidden copy of its text. Answers how far the last line is from where the editor had it.
SHOW = """
const plain = document.getElementById("pair-plain");
const mirror = document.getElementById("pair-mirror");
const text = plain.value;
// One character more gives a text that ends in a line break its last, empty, line (as the text area has it).
if (mirror.__text !== text) { mirror.textContent = text + "\u200b"; mirror.__text = text; }
const range = document.createRange();
const node = mirror.firstChild;
const starts = [0];
for (let i = text.indexOf("\\n"); i !== -1; i = text.indexOf("\\n", i + 1)) starts.push(i + 1);
const topOf = (n) => {
  const at = starts[n - 1];
  range.setStart(node, Math.min(at, node.length));
  range.setEnd(node, Math.min(at + 1, node.length));
  // A character that starts a row also reports an empty box at the end of the row above.
  const rects = [...range.getClientRects()];
  const r = rects.findLast((b) => b.width > 0) ?? rects.at(-1) ?? range.getBoundingClientRect();
  return r.top - mirror.getBoundingClientRect().top;
};
const pad = parseFloat(plain.style.paddingTop);
const [n1, top1] = args.view.first;
const [n2, top2] = args.view.last;
plain.scrollTop = topOf(n1) + pad - top1;
return Math.abs(pad + topOf(n2) - plain.scrollTop - top2);
"""


class Pair:
    def __init__(self, app, text, box=(20, 20, 560, 620)):
        self.app = app
        left, top, width, height = box
        self.geometry = app.eval(SETUP, text=text, editor=EDITOR,
                                 box={"left": left, "top": top, "width": width, "height": height})
        self.inputs = Inputs(app)
        sx, sy, sw, sh = self.geometry["scroller"]
        self.area = (sx, sy, sw, sh)

    def focus(self, which, scroll=True):
        # The plain text area takes clicks, and is drawn, only while it is the one given input. Without `scroll`
        # focusing leaves the view where it is (as a click does).
        self.app.eval("""
          const plain = document.getElementById("pair-plain");
          plain.style.pointerEvents = args.plain ? "auto" : "none";
          plain.style.opacity = args.plain ? "1" : "0";
          (args.plain ? plain : document.querySelector(args.editor)).focus({ preventScroll: !args.scroll });""",
                      plain=which == "plain", editor=EDITOR, scroll=scroll)

    def click(self, x, y, modifiers=(), count=1):
        """A real click (or `count` quick ones) at (x, y), counted from one however soon after the one before and
        wherever that was."""
        self.inputs.click(*self.geometry["apart"])
        self.inputs.click(x, y, modifiers=modifiers, count=count)
        self.frames()

    def lay_out_anew(self):
        """Text typed over a selection leaves the engine's rows above the edit as they were (a word that now fits
        on the row above stays below it); the editor lays its text area out anew then, so that its caret and clicks
        follow the text as drawn. The plain text area is laid out anew after every change, to answer as that."""
        self.app.eval("""
          const plain = document.getElementById("pair-plain");
          if (plain.__laid === plain.value) return;
          plain.__laid = plain.value;
          const width = plain.style.width;
          plain.style.width = plain.offsetWidth - 1 + "px";
          void plain.offsetWidth;
          plain.style.width = width;
          void plain.offsetWidth;""")

    def remove(self):
        self.app.eval('window.__tolvSourceEditorE2e.unmount();'
                      'for (const id of ["pair-plain", "pair-mirror", "pair-apart"]) document.getElementById(id)?.remove();')

    def states(self):
        return self.app.eval(STATES, editor=EDITOR)

    def view(self):
        return self.app.eval(VIEW, editor=EDITOR)

    def show(self, view):
        return self.app.eval(SHOW, view=view)

    def point(self, fx, fy):
        sx, sy, sw, sh = self.area
        return sx + 4 + fx * (sw - 8), sy + 2 + fy * (sh - 4)

    def frames(self):
        self.app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));")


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

    def __init__(self, ctx, app, name, text, clipboard, label=""):
        self.ctx, self.app, self.name, self.label = ctx, app, name, label
        self.clipboard = clipboard
        self.pair = Pair(app, text)
        self.inputs = self.pair.inputs
        self.history = []

    def fail(self, what, detail):
        self.ctx.check("%s: %s (%sstep %d; last steps %s)" % (self.name, what, self.label + ", " if self.label else "",
                                                               len(self.history), self.history[-8:]), False, detail)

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
        elif kind in CLICKS:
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
            self.pair.click(x, y, modifiers=["shift"] if kind == "shiftclick" else [], count=CLICKS[kind])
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
            if side == "plain":
                self.pasted_whole(before, extra)
        self.pair.frames()
        return extra, clip, True

    def pasted_whole(self, before, text):
        """The engine's own paste at the end of a text area drops the last of two or more line ends pasted there
        ("X\\n\\n" gives "X\\n"); the editor keeps every character copied. The plain text area is given that one
        back, and only that."""
        text = text.replace("\r\n", "\n").replace("\r", "\n")
        value, start, end = before["value"], before["start"], before["end"]
        if value[end:] != "" or not text.endswith("\n\n"):
            return
        want = value[:start] + text
        if self.state("plain")["value"] == want[:-1]:
            self.app.eval('const p = document.getElementById("pair-plain"); p.value = args.want;'
                          'p.setSelectionRange(args.want.length, args.want.length);', want=want)

    def go(self, steps=0, pick=None, actions=None):
        """The given actions, or `steps` ones that pick(long_text) chooses; answers whether all went alike."""
        long_text = len(self.state("plain")["value"]) > 20000
        record = []
        self.pair.focus("editor")
        for step in range(len(actions) if actions is not None else steps):
            action = actions[step] if actions is not None else pick(long_text)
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
            self.pair.lay_out_anew()
            diff = differences(want, self.state("plain"))
            if clip != want_clip:
                diff["clipboard"] = (want_clip, clip)
            if diff:
                self.fail("the editor and the plain text area differ", diff)
                return False
        return True


CLICKS = {"click": 1, "shiftclick": 1, "dblclick": 2, "tripleclick": 3}
VALUE = {"editor": 'window.__tolvSourceEditorE2e.whole(%r).text' % EDITOR,
         "plain": 'document.getElementById("pair-plain").value'}
