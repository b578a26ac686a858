"""Where a typed key's time goes, in the document window: a development aid beside bench_typing.py, not a
benchmark (run by hand: scripts/bench-e2e style session, `python3 profile_typing.py <tolv-e2e> <work> [size]
[rich|source] [keys]`).

Prints, per key (median and p95): keydown to the end of its task (the editor's own handling and whatever runs
synchronously with it), from there to the next animation frame (other tasks queued before the frame), and from
the frame's start to after its paint (style, layout, paint); then the React commits and which components rendered
while the keys were typed.
"""
import json
import pathlib
import statistics
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parents[2] / "tests" / "e2e"))

import bench_typing as b  # noqa: E402
import typing_documents as td  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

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
TEXT = "and then some more words were typed into it "


def typed_text(count):
    return (TEXT * (count // len(TEXT) + 1))[:count]


WATCH = """
window.__keyParts = [];
const root = document.querySelector(args.root);
root.addEventListener("keydown", (e) => {
  if (e.key.length !== 1) return;
  const at = performance.now();
  const part = { queued: at - e.timeStamp, task: 0, frame: 0, painted: 0 };
  setTimeout(() => (part.task = performance.now() - at), 0);
  requestAnimationFrame(() => {
    part.frame = performance.now() - at;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { part.painted = performance.now() - at; window.__keyParts.push(part); };
    channel.port2.postMessage(0);
  });
}, true);
window.__reactCommits.reset();
return true;
"""


def stats(values):
    ordered = sorted(values)
    return "median %.1f p95 %.1f" % (statistics.median(ordered), ordered[int(0.95 * (len(ordered) - 1))])


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 180_000
    surface = sys.argv[4] if len(sys.argv) > 4 else "rich"
    keys = int(sys.argv[5]) if len(sys.argv) > 5 else 60
    path = work / "profile.md"
    path.write_text(td.document(size))
    wait_bus_released()
    app = Tolv(program, [str(path)], init_script=str(HERE / "react_commits.js"), log_path=str(work / "profile.log"))
    try:
        app.wait_window("main")
        app.wait("document.querySelector(args.editor)", editor=b.EDITOR, timeout=120)
        root = b.EDITOR
        script = RICH_CARET
        if surface == "source":
            app.key("ctrl+e")
            app.wait("document.querySelector(args.source)", source=b.SOURCE, timeout=60)
            root, script = b.SOURCE, SOURCE_CARET
        app.eval(script, root=root, mark=td.MARK, timeout=60)
        app.eval(WATCH, root=root)
        app.type(typed_text(keys), delay_ms=100)
        app.wait("window.__keyParts.length >= args.n", n=keys, timeout=60)
        parts = app.value("window.__keyParts")
        print("event queued before keydown: " + stats([p["queued"] for p in parts]))
        print("keydown to end of its task: " + stats([p["task"] for p in parts]))
        print("task end to frame start:   " + stats([p["frame"] - p["task"] for p in parts]))
        print("frame start to painted:     " + stats([p["painted"] - p["frame"] for p in parts]))
        print("keydown to painted:          " + stats([p["painted"] for p in parts]))
        print("react: " + json.dumps(app.value("window.__reactCommits.read()")))
    finally:
        app.quit()


if __name__ == "__main__":
    main()
