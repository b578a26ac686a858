"""Edits of every kind a user makes, in the real engine with real keys, over twenty real documents (the project's
own documents of other kinds, then Markdown that ships with the front-end's dependencies, gathered when it runs):
a word typed at the end of a block and inside it (a top-level paragraph, a heading, a table cell, a quote, a
callout, a list item, a nested list item), Enter, Backspace, Ctrl+B on a double-clicked word, a paragraph deleted,
one appended; each saved with Ctrl+S, then undone and saved again. A few of the documents mix CRLF and LF lines. Figures, as "name: value" lines:
roundtrip_real_edit_documents, roundtrip_real_edit_runs;
roundtrip_real_edit_other_bytes_p90: bytes the save rewrote beyond what the edit needs;
roundtrip_real_edit_meaning_changed_percent: saves the host's renderer does not read as the original with the edit;
roundtrip_real_edit_undo_identical_percent: saves after the edit was undone that are the original byte for byte.
The runs that fell short are listed on stderr."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import figures  # noqa: E402
from tolv_driver import DriverError, Tolv, wait_bus_released  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
# TOLV_BENCH_DOCUMENTS: fewer documents, for a quick look.
SAMPLE = int(os.environ.get("TOLV_BENCH_DOCUMENTS") or 20)
MARK = "tolvq"
DOUBLE_CLICK_S = 0.5
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
STATE = """(() => ({ live: !!document.querySelector(".rich-editor-live-surface.is-ready"),
  fallback: !!document.querySelector(".source-fallback-shell textarea"),
  dirty: document.querySelector("[data-window]")?.dataset.dirty ?? null }))()"""
PLACES = {
    "paragraph": ":scope > p",
    "heading": ":scope > h1, :scope > h2, :scope > h3, :scope > h4, :scope > h5, :scope > h6",
    "cell": "td > p, th > p",
    "quote": ":scope > blockquote:not(.markdown-callout) > p",
    "callout": ".markdown-callout-content > p",
    "item": ":scope > ul > li > p, :scope > ol > li > p",
    "nested item": "li li > p",
}
# A point in the middle text block of a kind: at the end of its last line, or inside its first line.
POINT = """const root = document.querySelector(args.editor);
const all = [...root.querySelectorAll(args.selector)].filter((el) => el.textContent.trim().length > 3 &&
  el.querySelectorAll("img, .tolv-math, [data-type=html]").length === 0);
if (all.length === 0) return null;
const el = all[Math.floor(all.length / 2)];
el.scrollIntoView({ block: "center" });
const range = document.createRange();
range.selectNodeContents(el);
const rects = [...range.getClientRects()].filter((r) => r.width > 0);
if (rects.length === 0) return null;
const last = rects[rects.length - 1];
// Inside: at the start of the first word of letters after a blank, in plain text.
let inside = null;
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node && !inside; node = walker.nextNode()) {
  if (node.parentElement !== el) continue;
  const m = / [A-Za-z]{3,}/.exec(node.data);
  if (!m) continue;
  const letter = document.createRange();
  letter.setStart(node, m.index + 1);
  letter.setEnd(node, m.index + 2);
  const r = letter.getClientRects()[0];
  if (r) inside = [Math.round(r.left + 1), Math.round(r.y + r.height / 2)];
}
return { end: [Math.round(last.right - 2), Math.round(last.y + last.height / 2)], inside,
  count: root.children.length, lastIsParagraph: root.lastElementChild?.tagName === "P" };"""


def candidates():
    own = sorted((ROOT / "web" / "test" / "rich_editor" / "documents").glob("*.md"))
    found = []
    for path in sorted((ROOT / "web" / "node_modules").rglob("*.md")):
        try:
            size = path.stat().st_size
            text = path.read_bytes().decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        # Documents with the places to edit: tables, quotes, nested lists.
        if 1_500 <= size <= 30_000 and ("\n|" in text or "\n>" in text or "\n  - " in text) and \
                ("\n\n" in text or "\r\n\r\n" in text):
            found.append(path)
    # Those with both line ends come first (a few of them): a save keeps each untouched line's own end.
    mixed = [p for p in found if re.search(rb"\r\n", p.read_bytes()) and re.search(rb"(?<!\r)\n", p.read_bytes())][:3]
    rest = [p for p in found if p not in mixed]
    step = max(1, len(rest) // (SAMPLE * 4))
    return own + mixed + rest[::step]


def host_read(judge, documents):
    data = b"".join(d + b"\0" for d in documents)
    out = subprocess.run([judge], input=data, stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "replace")
    return [part[1:] for part in out.split("\0")[: len(documents)]]


def normal(html):
    # No heading anchors (they follow from the headings' text); white space runs as one, none around block tags
    # (inline tags keep theirs).
    html = re.sub(r'<a href="#[^"]*" class="anchor" id="[^"]*"[^>]*></a>', "", html)
    html = re.sub(r"\s+", " ", html)
    blocks = r"p|h[1-6]|li|td|th|tr|thead|tbody|table|ul|ol|blockquote|div|pre|section|hr|br"
    return re.sub(r" ?(</?(?:%s)\b[^>]*>) ?" % blocks, r"\1", html).strip()


def middle(a, b):
    p = 0
    while p < len(a) and p < len(b) and a[p] == b[p]:
        p += 1
    s = 0
    while s < len(a) - p and s < len(b) - p and a[len(a) - 1 - s] == b[len(b) - 1 - s]:
        s += 1
    return a[p:len(a) - s], b[p:len(b) - s]


def distance(a, b):
    if len(a) * len(b) > 4_000_000:
        return len(a) + len(b)
    prev = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        cur = [i]
        for j in range(1, len(b) + 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])))
        prev = cur
    return prev[len(b)]


def typed_keeps(o, s):
    # The typed word taken out again (from a heading's anchor too), with the blank typed beside it.
    s = normal(s).replace("-" + MARK, "")
    s = re.sub(" %s|%s " % (MARK, MARK), "", s, count=1).replace(MARK, "")
    return normal(s) == normal(o)


def enter_keeps(o, s):
    # The first Enter in a paragraph breaks the line; a split paragraph reads the same once joined.
    want, got = normal(o), normal(s)
    for mark in ("</p><p>", "<br>", "<br />"):
        i = got.find(mark)
        while i >= 0:
            for join in (" ", ""):
                if normal(got[:i] + join + got[i + len(mark):]) == want:
                    return True
            i = got.find(mark, i + 1)
    return False


def backspace_keeps(o, s):
    a, b = middle(normal(o), normal(s))
    return 1 <= len(a) <= 2 and len(a.strip()) <= 1 and b.strip() == ""


def bold_keeps(o, s):
    want, got = normal(o), normal(s)
    i = got.find("<strong>")
    while i >= 0:
        j = got.find("</strong>", i)
        if j >= 0 and normal(got[:i] + got[i + 8:j] + got[j + 9:]) == want:
            return True
        i = got.find("<strong>", i + 1)
    return False


def deleted_keeps(o, s):
    # One paragraph of the original taken out whole reads as the save.
    want, got = normal(s), normal(o)
    i = got.find("<p>")
    while i >= 0:
        j = got.find("</p>", i)
        if j >= 0 and normal(got[:i] + got[j + 4:]) == want:
            return True
        i = got.find("<p>", i + 1)
    return False


def appended_keeps(o, s):
    return normal(normal(s).replace("<p>%s</p>" % MARK, "", 1)) == normal(o)


def main(program, work):
    judge = pathlib.Path(program).resolve().parents[2] / "bench" / "markdown_renderer" / "render_judge"
    if not judge.exists():
        raise RuntimeError("the host's render_judge is not built")
    docs = work / "roundtrip-edits"
    docs.mkdir(parents=True, exist_ok=True)
    runs = []  # (kind, original, saved, needed, keeps)
    undo_total = undo_identical = done = 0
    for source in candidates():
        if done == SAMPLE:
            break
        copy = docs / ("edits-%02d.md" % done)
        shutil.copyfile(source, copy)
        original = copy.read_bytes()
        # New lines get the document's line end: a blank line written costs two of them.
        eol = "\r\n" if b"\r\n" in original else "\n"
        name = str(source.relative_to(ROOT))
        wait_bus_released()
        app = Tolv(program, [str(copy)], log_path=str(work / "bench-roundtrip-edits.log"))
        try:
            app.wait_window("main")
            state = app.wait("(%s).live || (%s).fallback ? %s : null" % (STATE, STATE, STATE), timeout=30)
            if not state["live"] or not app.value("document.querySelector(args.editor)?.isContentEditable ?? false",
                                                   editor=EDITOR):
                continue
            done += 1
            base_text = app.value("document.querySelector(args.editor).textContent", editor=EDITOR)

            def save():
                app.wait("(%s).dirty === 'true'" % STATE, timeout=20)
                app.key("ctrl+s")
                app.wait("(%s).dirty === 'false'" % STATE, timeout=20)
                return copy.read_bytes()

            def run(kind, keys, needed, keeps):
                nonlocal undo_total, undo_identical
                keys()
                saved = save()
                runs.append((name, kind, original, saved, needed, keeps))
                # Undone as far as it goes, the save is the original again.
                for _ in range(6):
                    app.key("ctrl+z")
                time.sleep(DOUBLE_CLICK_S)
                undo_total += 1
                if app.value("(%s).dirty" % STATE) == "true":
                    app.key("ctrl+s")
                    app.wait("(%s).dirty === 'false'" % STATE, timeout=20)
                if copy.read_bytes() == original:
                    undo_identical += 1
                    return
                print("roundtrip_real_edits: %s: %s: undone save differs" % (name, kind), file=sys.stderr)
                # The original put back on disk: the clean window reads it again at its next look at the file.
                time.sleep(0.05)
                copy.write_bytes(original)
                app.wait("document.querySelector(args.editor)?.textContent === args.text && (%s).dirty === 'false'"
                         % STATE, editor=EDITOR, text=base_text, timeout=30)

            for kind, selector in PLACES.items():
                point = app.eval(POINT, editor=EDITOR, selector=selector)
                if point is None:
                    continue
                run("word at the end: " + kind, lambda: (app.click(*point["end"]), app.key("End"), app.type(" " + MARK)),
                    len(MARK) + 1, typed_keeps)
                point = app.eval(POINT, editor=EDITOR, selector=selector)
                if point is None or point["inside"] is None:
                    continue
                run("word inside: " + kind, lambda: (app.click(*point["inside"]), app.type(MARK + " ")),
                    len(MARK) + 1, typed_keeps)
            point = app.eval(POINT, editor=EDITOR, selector=PLACES["paragraph"])
            if point is not None and point["inside"] is not None:
                run("Enter", lambda: (app.click(*point["inside"]), app.key("Return")), 2 * len(eol), enter_keeps)
                point = app.eval(POINT, editor=EDITOR, selector=PLACES["paragraph"])
                run("Backspace", lambda: (app.click(*point["inside"]), app.key("BackSpace")), 1, backspace_keeps)
                point = app.eval(POINT, editor=EDITOR, selector=PLACES["paragraph"])
                run("bold", lambda: (app.click(*point["inside"], count=2), app.key("ctrl+b")), 4, bold_keeps)
                point = app.eval(POINT, editor=EDITOR, selector=PLACES["paragraph"])

                def delete():
                    app.click(*point["inside"], count=3)
                    app.key("BackSpace")
                    if app.value("document.querySelector(args.editor).children.length", editor=EDITOR) == point["count"]:
                        app.key("BackSpace")
                run("paragraph deleted", delete, 0, deleted_keeps)
            point = app.eval(POINT, editor=EDITOR, selector=PLACES["paragraph"])
            if point is not None and point["lastIsParagraph"]:
                run("paragraph appended", lambda: (app.key("ctrl+End"), app.key("Return"), app.key("Return"), app.type(MARK)),
                    len(MARK) + 2 * len(eol), appended_keeps)
        except DriverError as error:
            print("roundtrip_real_edits: %s: %s" % (name, error), file=sys.stderr)
        finally:
            try:
                app.quit()
            except DriverError:
                pass
    if not runs:
        raise RuntimeError("no edit was made in the rich editor")
    originals = host_read(str(judge), [r[2] for r in runs])
    saves = host_read(str(judge), [r[3] for r in runs])
    changed = 0
    other = []
    for (name, kind, original, saved, needed, keeps), o, s in zip(runs, originals, saves):
        a, b = middle(original.decode("utf-8", "replace"), saved.decode("utf-8", "replace"))
        extra = distance(a, b) - (needed if kind != "paragraph deleted" else len(a))
        other.append(max(0, extra))
        if extra > 0:
            print("roundtrip_real_edits: %s: %s: %d bytes more %r" % (name, kind, extra, (a[:120], b[:120])), file=sys.stderr)
        if not keeps(o, s):
            changed += 1
            print("roundtrip_real_edits: %s: %s: read otherwise %r" % (name, kind, (a[:160], b[:160])), file=sys.stderr)
    other.sort()
    print("roundtrip_real_edit_documents: %d" % done)
    print("roundtrip_real_edit_runs: %d" % len(runs))
    print("roundtrip_real_edit_kinds: %d" % len({r[1] for r in runs}))
    print("roundtrip_real_edit_other_bytes_p90: %d" % other[min(len(other) - 1, max(0, -(-9 * len(other) // 10) - 1))])
    print("roundtrip_real_edit_meaning_changed_percent: %.1f" % (100.0 * changed / len(runs)))
    print("roundtrip_real_edit_undo_identical_percent: %.1f" % (100.0 * undo_identical / max(1, undo_total)))
    sys.stdout.flush()


figures.measure(main, ["roundtrip_real_edit_documents", "roundtrip_real_edit_runs", "roundtrip_real_edit_kinds",
                       "roundtrip_real_edit_other_bytes_p90", "roundtrip_real_edit_meaning_changed_percent",
                       "roundtrip_real_edit_undo_identical_percent"], sys.argv[1], pathlib.Path(sys.argv[2]))
figures.done()
