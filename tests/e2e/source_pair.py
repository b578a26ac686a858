"""The source editor beside a plain text area in the same page, laid out alike: the editor (which holds a long text as
a window of lines) and the text area (the engine's own, holding the whole text) over it, in the same place, with the
same face, paddings, width and height; the text area lets clicks through to the editor, and is not drawn, except
while it is the one given input. What a key or a click does to one is what it must do to the other.

    pair = Pair(app, text)           # both hold the text; the editor's text area is focused
    pair.focus("plain")              # the one that real input reaches next
    view = pair.view()               # where the editor shows its text
    pair.show(view)                  # the text area scrolled to show its text so
    pair.states()                    # {"editor": {...}, "plain": {...}}: value, start, end, direction
"""
from waiting import Inputs, wait_for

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

    def click(self, x, y, modifiers=()):
        """A real single click at (x, y), however soon after the one before and wherever that was."""
        self.inputs.click(*self.geometry["apart"])
        self.inputs.click(x, y, modifiers=modifiers)
        self.frames()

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
