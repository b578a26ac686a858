"""Round-trip figures in the real engine with real keys, over twenty real documents (the Markdown that ships with the
front-end's dependencies, gathered when it runs, so none is kept here), as "name: value" lines:
roundtrip_real_identical_percent: a letter typed and taken back, then Ctrl+S: the file is byte for byte the same;
roundtrip_real_inside_paragraph_percent: a word typed in a middle paragraph, then Ctrl+S: only that paragraph changed;
roundtrip_real_caret_kept_percent: "zz" typed straight after that Ctrl+S lands right after the word.
The documents whose figure fell short are listed on stderr."""
import pathlib
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from tolv_driver import DriverError, Tolv, wait_bus_released  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = 20
DOUBLE_CLICK_S = 0.5
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
STATE = """(() => ({ live: !!document.querySelector(".rich-editor-live-surface.is-ready"),
  fallback: !!document.querySelector(".source-fallback-shell textarea"),
  dirty: document.querySelector("[data-window]")?.dataset.dirty ?? null }))()"""
# The first line of the middle top-level paragraph with some plain text, as a point to click.
MIDDLE = """const ps = [...document.querySelectorAll(args.editor + " > p")]
  .filter((p) => p.children.length === 0 && p.textContent.trim().length > 30);
if (ps.length === 0) return null;
const p = ps[Math.floor(ps.length / 2)];
p.scrollIntoView({ block: "center" });
const r = p.getClientRects()[0];
return [Math.round(r.x + Math.min(r.width / 2, 60)), Math.round(r.y + r.height / 2)];"""


def candidates():
    found = []
    for path in sorted((ROOT / "web" / "node_modules").rglob("*.md")):
        try:
            size = path.stat().st_size
            text = path.read_bytes().decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        if 1_500 <= size <= 30_000 and "\n\n" in text:
            found.append(path)
    # Spread over the whole list rather than the first packages alphabetically.
    step = max(1, len(found) // (SAMPLE * 4))
    return found[::step]


def wait_for(app, condition, timeout=20, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


def changed_region(before, after):
    p = 0
    while p < min(len(before), len(after)) and before[p] == after[p]:
        p += 1
    s = 0
    while s < min(len(before), len(after)) - p and before[-1 - s] == after[-1 - s]:
        s += 1
    return before[p:len(before) - s], after[p:len(after) - s]


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    docs = work / "roundtrip"
    docs.mkdir(parents=True, exist_ok=True)
    done = identical = inside = caret_kept = 0
    for source in candidates():
        if done == SAMPLE:
            break
        copy = docs / ("roundtrip-%02d.md" % done)
        shutil.copyfile(source, copy)
        original = copy.read_bytes()
        wait_bus_released()
        app = Tolv(program, [str(copy)], log_path=str(work / "bench-roundtrip.log"))
        name = str(source.relative_to(ROOT))
        try:
            app.wait_window("main")
            if not wait_for(app, "(%s).live || (%s).fallback" % (STATE, STATE)) or not app.value(STATE)["live"]:
                continue
            # A document the editor shows read-only (an unclosed code fence) takes no typing, by design.
            if not app.value("document.querySelector(args.editor)?.isContentEditable ?? false", editor=EDITOR):
                print("roundtrip_real: %s: shown read-only, not counted" % name, file=sys.stderr)
                continue
            point = app.eval(MIDDLE, editor=EDITOR)
            if point is None:
                continue
            done += 1
            app.click(*point)
            app.type("q")
            wait_for(app, "(%s).dirty === 'true'" % STATE)
            app.key("BackSpace")
            app.key("ctrl+s")
            wait_for(app, "(%s).dirty === 'false'" % STATE)
            if copy.read_bytes() == original:
                identical += 1
            else:
                print("roundtrip_real: %s: unchanged save differs %r" % (name, changed_region(original, copy.read_bytes())),
                      file=sys.stderr)
            # Clicked again within the double-click time, the point would select its word.
            time.sleep(DOUBLE_CLICK_S)
            app.click(*point)
            app.type("tolv ")
            wait_for(app, "(%s).dirty === 'true'" % STATE)
            app.key("ctrl+s")
            # Straight after the save, before its answer: the caret must not move.
            app.type("zz")
            # Keys the driver sent may still wait in the engine's queue: the page says when they are in, and only
            # then does the next save hold them.
            wait_for(app, "document.querySelector(args.editor)?.textContent.includes('zz') && (%s).dirty === 'true'"
                     % STATE, editor=EDITOR)
            app.key("ctrl+s")
            wait_for(app, "(%s).dirty === 'false'" % STATE)
            saved = copy.read_bytes()
            old, new = changed_region(original, saved)
            if b"\n\n" not in old and b"\n\n" not in new:
                inside += 1
            else:
                print("roundtrip_real: %s: edit reached past its paragraph %r" % (name, (old[:200], new[:200])), file=sys.stderr)
            if b"tolv zz" in saved:
                caret_kept += 1
            else:
                print("roundtrip_real: %s: typing after Ctrl+S went elsewhere %r" % (name, new[:200]), file=sys.stderr)
        except DriverError as error:
            print("roundtrip_real: %s: %s" % (name, error), file=sys.stderr)
        finally:
            try:
                app.quit()
            except DriverError:
                pass
    if done == 0:
        print("roundtrip_real_identical_percent: failed (no document opened in the rich editor)")
        return
    print("roundtrip_real_documents: %d" % done)
    print("roundtrip_real_identical_percent: %.1f" % (100.0 * identical / done))
    print("roundtrip_real_inside_paragraph_percent: %.1f" % (100.0 * inside / done))
    print("roundtrip_real_caret_kept_percent: %.1f" % (100.0 * caret_kept / done))
    sys.stdout.flush()


main()
