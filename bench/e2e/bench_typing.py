"""Opening and typing as a user meets them, beside a peer editor in the same X screen, printed as "name: value" lines.

Both programs are measured the same way, from the screen alone: a fresh start per run with the document named on
the command line, a click into the middle of the document's first paragraph, and real key presses (XTest). A key's
time runs from its press reaching the X server to the first change of a glyph around the caret (a channel moving
by 64 or more over more than a caret's width: the soft shadow of a toolbar that follows the caret does not count).
Where the first paragraph lies on the screen is read once per program and document from the settled window (its
text rows: the first block of them is the heading, the second the paragraph).

Right after opening, in each run: as soon as text shows under that point and is still for 50 ms, the point is
clicked and a key pressed; the document is editable once that key shows and a BackSpace takes it back (the screen
there as it was before the key). Then, at once, 20 letters and 20 BackSpaces, a key every 250 ms but never before
the one before it showed; in our program then Ctrl+E, a click into the source panel's first paragraph as soon as it
shows, and the same keys there (its first keys included). Runs of ours and of the peer alternate.

open_to_rich_editable_ms_<program>_<size>: exec to the editable key on screen (median of the runs);
open_to_rich_editable_vs_peer_ratio_<size>: ours over the peer's. <size>: 20k, 180k, 600k, 1m (999,000
characters, the largest the rich editor takes) and lists_180k (a document that is one long nested list).
key_to_screen_after_open_ms_{median,p95}_<surface>_<size>, key_to_screen_after_open_vs_peer_ratio_<surface>_<size>
(p95 over the peer's p95): <surface> rich or source, the keys of all runs; <size> 20k, 60k, 180k, 1m.
key_to_screen_settled_..._<size>: the same keys in one run per program after the window has been still for a second
(the rich editor built).
keys_lost_<surface>_<size>: keys that never showed within 30 s, or that are missing from the text (or still in it
after their BackSpace), over all runs.
page_down_ms_{median,p95}_<program>_1m, page_down_vs_peer_ratio_1m: Page Down in the rich editor right after the
typing of a 1m run, from the press to the first change of a glyph in the text column (10 presses a run).
A surface that is still typing 90 s after its first key stops there (its keys so far count; keys_typed_ says how
many). Where the time goes: profile/profile_typing.py and profile/profile_plugins.py (run by hand).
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

import figures  # noqa: E402
import screen_probe  # noqa: E402
import typing_documents  # noqa: E402
from screen_probe import Rect, Screen  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

TYPING_SIZES = (("20k", 20_000), ("60k", 60_000), ("180k", 180_000), ("1m", 999_000))
OPEN_SIZES = ("20k", "180k", "600k", "1m", "lists_180k")
LIST_ITEM = "* an item of a long list\n  * a nested item\n"
# Runs of each program per document: as many as the time allows for the largest.
RUNS = int(os.environ.get("TOLV_BENCH_TYPING_RUNS", "5"))
RUNS_LARGE = int(os.environ.get("TOLV_BENCH_TYPING_RUNS_LARGE", "3"))
LETTERS = int(os.environ.get("TOLV_BENCH_TYPING_KEYS", "20"))
TEXT = "andthensomemorewordsweretypedintoit"
PACE_S = 0.25
KEY_LIMIT_S = float(os.environ.get("TOLV_BENCH_TYPING_KEY_LIMIT", "30"))
SURFACE_BUDGET_S = 90.0
PAGE_DOWNS = 10
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
SOURCE = "aside.source-panel textarea.source-fallback-editor"
# Where the first paragraph is looked for, as a share of the window's width: inside the text in both programs (our
# document column, the peer's editor between its outline and its preview).
STRIP = (0.25, 0.5)


def document_of(size):
    if size == "lists_180k":
        return "# Lists\n\n" + LIST_ITEM * (180_000 // len(LIST_ITEM) + 1)
    chars = {"20k": 20_000, "60k": 60_000, "180k": 180_000, "600k": 600_000, "1m": 999_000}[size]
    return typing_documents.document(chars)


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def window_of(pid, limit_s=60):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        found = Screen.windows_of(pid)
        if found:
            return found[0]
        time.sleep(0.01)
    raise RuntimeError("no window within %d s" % limit_s)


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "1"], check=True)


# --- where the first paragraph is --------------------------------------------------------------------------


class Place:
    """A point in the middle of the first paragraph, in window coordinates: its line's top and pitch, and the text
    column the paragraph's rows take (where a key and its reflow show)."""

    def __init__(self, x, y, top, pitch, left, right):
        self.x, self.y, self.top, self.pitch, self.left, self.right = x, y, top, pitch, left, right

    def band(self, ox, oy):
        """The caret's line and the line and a half below it."""
        return Rect(ox + self.left, oy + self.top - 2, self.right - self.left, int(2.5 * self.pitch) + 4)

    def ink(self, ox, oy):
        """The rows of the point's own line."""
        return Rect(ox + self.x - 40, oy + self.top, 80, max(4, int(self.pitch * 0.6)))


# A run of columns without ink this wide ends the text column (wider than a space in either program's face).
COLUMN_GAP_PX = 14


def ink_lines(rows):
    lines, start = [], None
    for i, ink in enumerate(rows + [False]):
        if ink and start is None:
            start = i
        elif not ink and start is not None:
            if i - start >= 5:  # a rule or an underline is no line of text
                lines.append((start, i))
            start = None
    return lines


def ink_columns(screen, ox, oy, top, bottom, left, right):
    """Per column between left and right, whether the rows from top to bottom hold ink there (a channel 64 or more
    from the most common colour)."""
    data, stride = screen.grab(Rect(ox + left, oy + top, right - left, bottom - top))
    counts = {}
    for row in range(0, len(data), stride * 3):
        for at in range(0, (right - left) * 4, 12):
            px = data[row + at:row + at + 3]
            counts[px] = counts.get(px, 0) + 1
    ground = max(counts, key=counts.get)
    return [any(max(abs(data[row + col * 4 + c] - ground[c]) for c in range(3)) >= screen_probe.GLYPH_STEP
                for row in range(0, len(data), stride)) for col in range(right - left)]


def text_column(ink, x):
    """The run of columns around x that holds text: from x outwards until COLUMN_GAP_PX without ink."""

    def edge(step):
        col, last, gap = x, x, 0
        while 0 <= col < len(ink) and gap < COLUMN_GAP_PX:
            if ink[col]:
                last, gap = col, 0
            else:
                gap += 1
            col += step
        return last

    return edge(-1), edge(1)


def find_place(screen, xid, width, height, left=None, right=None, top=30):
    """The middle of the second block of text rows (the first is the heading), searched between left and right: the
    first paragraph, or in a document of lists its first list."""
    ox, oy = screen.origin(xid)
    bounds = (0, width) if left is None else (left, right)
    left = int(STRIP[0] * width) if left is None else bounds[0] + int(0.25 * (bounds[1] - bounds[0]))
    right = int(STRIP[1] * width) if right is None else bounds[0] + int(0.6 * (bounds[1] - bounds[0]))
    bottom = height - 40
    lines = ink_lines(screen.ink_rows(Rect(ox + left, oy + top, right - left, bottom - top)))
    if len(lines) < 3:
        raise RuntimeError("no text rows found (%d lines)" % len(lines))
    gaps = sorted(b[0] - a[1] for a, b in zip(lines, lines[1:]))
    line_gap = gaps[len(gaps) // 3]
    # The document's first line is its heading, a block of its own however close the next line is.
    blocks = [[lines[0]], [lines[1]]]
    for a, b in zip(lines[1:], lines[2:]):
        if b[0] - a[1] > 1.6 * line_gap + 2:
            blocks.append([b])
        else:
            blocks[-1].append(b)
    paragraph = blocks[1]
    line = paragraph[(len(paragraph) - 1) // 2]
    pitch = ((paragraph[-1][0] - paragraph[0][0]) / (len(paragraph) - 1) if len(paragraph) > 1
             else 1.5 * (line[1] - line[0]))
    # The text column: around the ink of the chosen line nearest the strip's middle; the point is in the middle of
    # that line's text (a short list item ends well before the strip's middle).
    line_ink = ink_columns(screen, ox, oy, top + line[0], top + line[1], *bounds)
    middle = (left + right) // 2 - bounds[0]
    inked = [c for c, ink in enumerate(line_ink) if ink]
    if not inked:
        raise RuntimeError("the chosen line has no ink")
    seed = min(inked, key=lambda c: abs(c - middle))
    block_ink = ink_columns(screen, ox, oy, top + paragraph[0][0], top + paragraph[-1][1], *bounds)
    block_ink[seed] = True
    col_left, col_right = text_column(block_ink, seed)
    first, last = text_column(line_ink, seed)
    return Place(bounds[0] + (first + last) // 2, top + (line[0] + line[1]) // 2, top + line[0], max(12, int(pitch)),
                 bounds[0] + max(0, col_left - 4), bounds[0] + min(len(block_ink), col_right + 6))


# --- keys --------------------------------------------------------------------------------------------------


class Typist:
    def __init__(self, screen):
        self.screen = screen
        self.codes = {c: screen.keycode(c) for c in set(TEXT)}
        self.backspace = screen.keycode("BackSpace")
        self.page_down = screen.keycode("Next")

    def keys(self, band, letters=LETTERS):
        """Letters, then as many BackSpaces; answers (times in ms, keys that never showed, keys typed)."""
        times, lost, typed = [], 0, 0
        codes = [self.codes[TEXT[i % len(TEXT)]] for i in range(letters)] + [self.backspace] * letters
        started = last = time.monotonic()
        for code in codes:
            if time.monotonic() - started > SURFACE_BUDGET_S and typed % 2 == 0:
                break
            wait = last + PACE_S - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            last = time.monotonic()
            ms, _, _, _ = self.screen.key_to_screen(code, band, KEY_LIMIT_S, glyphs=True)
            typed += 1
            if ms is None:
                lost += 1
                if os.environ.get("TOLV_BENCH_TYPING_PICTURES"):
                    screen_probe.save_png(self.screen, band, os.path.join(os.environ["TOLV_BENCH_TYPING_PICTURES"],
                                                                          "lost-%d.png" % time.monotonic_ns()))
                continue
            times.append(ms)
            self.screen.settle(band, quiet_s=0.03, limit_s=2.0, glyphs=True)
        return times, lost, typed

    def pages(self, column, count=PAGE_DOWNS):
        times = []
        for _ in range(count):
            self.screen.settle(column, quiet_s=0.1, limit_s=10, glyphs=True)
            ms, _, _, _ = self.screen.key_to_screen(self.page_down, column, KEY_LIMIT_S, glyphs=True)
            if ms is not None:
                times.append(ms)
            time.sleep(PACE_S)
        return times

    def editable(self, started, xid, place, limit_s):
        """Clicks the place and types a key as soon as text shows there and is still; answers the time from
        `started` to the key on screen once a BackSpace took it back, and the tries it took."""
        screen = self.screen
        deadline = time.monotonic() + limit_s
        tries = 0
        while time.monotonic() < deadline:
            ox, oy = screen.origin(xid)
            ink, band = place.ink(ox, oy), place.band(ox, oy)
            if not any(screen.ink_rows(ink)):
                time.sleep(0.005)
                continue
            screen.settle(band, quiet_s=0.05, limit_s=limit_s, glyphs=True)
            screen.focus(xid)
            click(ox + place.x, oy + place.y)
            screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
            screen.settle(band, quiet_s=0.03, limit_s=limit_s, glyphs=True)
            tries += 1
            before, stride = screen.grab(band)
            pressed = time.monotonic()
            ms, _, _, _ = screen.key_to_screen(self.codes[TEXT[0]], band, KEY_LIMIT_S, glyphs=True)
            if ms is None:
                continue
            shown = pressed + ms / 1000.0
            screen.settle(band, quiet_s=0.03, limit_s=5, glyphs=True)
            screen.press(self.backspace)
            until = time.monotonic() + KEY_LIMIT_S
            while time.monotonic() < until:
                now, _ = screen.grab(band)
                if not screen.glyph_changed(before, now, stride):
                    return (shown - started) * 1000.0, tries
                time.sleep(0.002)
        raise RuntimeError("no key showed and went back within %d s" % limit_s)


# --- the two programs --------------------------------------------------------------------------------------


def tolv_env(work):
    """A configuration folder of its own: the caret does not blink, so only keys change the screen."""
    config = work / "typing-config"
    (config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
    (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-cursor-blink = false\n")
    return {"XDG_CONFIG_HOME": str(config)}


class Ours:
    name = "tolv"

    def __init__(self, program, work, path):
        wait_bus_released()
        # No recorder: a user's page does not keep performance records.
        self.app = Tolv(program, [str(path)], env=tolv_env(work), log_path=str(work / "bench-typing.log"))
        self.started = self.app.started_monotonic
        self.pid = self.app.proc.pid

    def settle_window(self, screen, xid, size, limit_s):
        self.app.wait_window("main", timeout=limit_s)
        self.app.wait("document.querySelector(args.editor)", editor=EDITOR, timeout=limit_s)
        ox, oy = screen.origin(xid)
        screen.settle(Rect(ox, oy, size[0], size[1]), quiet_s=1.0, limit_s=limit_s, glyphs=True)

    def text(self):
        return self.app.value("document.querySelector(args.editor)?.textContent ?? null", editor=EDITOR, timeout=120)

    def source_panel(self, screen, xid, limit_s):
        """Opens the source panel; answers its box in window coordinates once it shows text."""
        screen.focus(xid)
        subprocess.run(["xdotool", "key", "ctrl+e"], check=True)
        box = self.app.wait("(() => { const t = document.querySelector(args.source); const a = t && t.closest('aside');"
                            " if (!a) return null; const r = a.getBoundingClientRect();"
                            " return r.width > 0 && { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; })()",
                            source=SOURCE, timeout=limit_s)
        return {k: int(v) for k, v in box.items()}

    def source_text(self):
        return self.app.value("document.querySelector(args.source)?.value ?? null", source=SOURCE, timeout=120)

    def quit(self):
        self.app.quit()


class Peer:
    name = "peer"

    def __init__(self, work, path, size):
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
        self.pid = self.proc.pid
        self.size = size

    def placed(self, xid):
        # Ours opens at this size by itself; the peer is given it, at the screen's corner.
        subprocess.run(["xdotool", "windowsize", str(xid), str(self.size[0]), str(self.size[1])], check=True)
        subprocess.run(["xdotool", "windowmove", str(xid), "0", "0"], check=True)

    def settle_window(self, screen, xid, size, limit_s):
        ox, oy = screen.origin(xid)
        screen.settle(Rect(ox, oy, size[0], size[1]), quiet_s=1.0, limit_s=limit_s, glyphs=True)

    def quit(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def peer_missing():
    if shutil.which("ghostwriter"):
        return None
    if os.geteuid() == 0 and shutil.which("apt-get"):
        run = subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "ghostwriter"],
                             env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), capture_output=True, text=True)
        if run.returncode == 0 and shutil.which("ghostwriter"):
            return None
        return "apt-get install ghostwriter failed: " + (run.stderr.strip().splitlines() or ["?"])[-1]
    return "ghostwriter is not installed and apt-get cannot run here"


def start(kind, program, work, path, size):
    return Ours(program, work, path) if kind == "tolv" else Peer(work, path, size)


def limit_for(size):
    return 900 if size in ("600k", "1m") else 300


# --- one document ------------------------------------------------------------------------------------------


class Results:
    def __init__(self):
        self.keys = {}  # (program, surface, size, "after_open"|"settled") -> [ms]
        self.lost = {}
        self.typed = {}
        self.open = {}  # (program, size) -> [ms]
        self.pages = {}  # program -> [ms]
        self.failed = {}  # key -> reason

    def add_keys(self, key, times, lost, typed):
        self.keys.setdefault(key, []).extend(times)
        self.lost[key] = self.lost.get(key, 0) + lost
        self.typed[key] = self.typed.get(key, 0) + typed


def inserted(before, after):
    """The text `after` holds in place of what it shares with `before` at both ends."""
    if before is None or after is None:
        return None
    head = 0
    while head < min(len(before), len(after)) and before[head] == after[head]:
        head += 1
    tail = 0
    while tail < min(len(before), len(after)) - head and before[-1 - tail] == after[-1 - tail]:
        tail += 1
    return before[head:len(before) - tail], after[head:len(after) - tail]


def calibrate(kind, program, work, path, size, window, screen, results, typing):
    """The settled run: where the first paragraph is (and the source panel's), and the settled keys."""
    program_ = start(kind, program, work, path, window)
    typist = Typist(screen)
    places = {}
    try:
        xid = window_of(program_.pid)
        if kind == "peer":
            program_.placed(xid)
        limit = limit_for(size)
        program_.settle_window(screen, xid, window, limit)
        # A window still loading a large document can be still and blank for a while.
        deadline = time.monotonic() + limit
        while True:
            try:
                places["rich"] = find_place(screen, xid, *window)
                break
            except RuntimeError:
                if time.monotonic() > deadline:
                    raise
                program_.settle_window(screen, xid, window, limit)
        ox, oy = screen.origin(xid)
        if kind == "tolv":
            places["text"] = program_.text()
        if not typing:
            return places
        place = places["rich"]
        screen.focus(xid)
        click(ox + place.x, oy + place.y)
        screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
        band = place.band(ox, oy)
        screen.settle(band, quiet_s=0.3, limit_s=10, glyphs=True)
        results.add_keys((kind, "rich", size, "settled"), *typist.keys(band))
        if kind == "tolv":
            panel = program_.source_panel(screen, xid, limit)
            screen.settle(Rect(ox + panel["left"], oy, panel["right"] - panel["left"], window[1]), quiet_s=1.0,
                          limit_s=limit, glyphs=True)
            source = find_place(screen, xid, *window, left=panel["left"], right=panel["right"], top=panel["top"] + 10)
            places["source"] = source
            click(ox + source.x, oy + source.y)
            screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
            band = source.band(ox, oy)
            screen.settle(band, quiet_s=0.3, limit_s=10, glyphs=True)
            results.add_keys((kind, "source", size, "settled"), *typist.keys(band))
        return places
    finally:
        program_.quit()


def after_open(kind, program, work, path, size, window, screen, places, results, typing):
    copy = work / ("open-%s-%s" % (kind, path.name))
    copy.write_text(path.read_text())
    program_ = start(kind, program, work, copy, window)
    typist = Typist(screen)
    try:
        xid = window_of(program_.pid)
        if kind == "peer":
            program_.placed(xid)
        place = places["rich"]
        ms, tries = typist.editable(program_.started, xid, place, limit_for(size))
        results.open.setdefault((kind, size), []).append(ms)
        results.open.setdefault((kind, size, "tries"), []).append(tries)
        if not typing:
            return
        ox, oy = screen.origin(xid)
        band = place.band(ox, oy)
        letters = LETTERS
        times, lost, typed = typist.keys(band, letters)
        faults = 0
        if kind == "tolv":
            # The letters are all in the editor once it holds the document, and their BackSpaces took them out.
            ours = program_
            ours.app.wait("document.querySelector(args.editor)", editor=EDITOR, timeout=limit_for(size))
            after = ours.text()
            before = places.get("text")
            if before is not None and after != before:
                removed, added = inserted(before, after)
                faults = max(len(removed), len(added))
        results.add_keys((kind, "rich", size, "after_open"), times, lost + faults, typed)
        if kind == "tolv":
            source = places["source"]
            program_.source_panel(screen, xid, limit_for(size))
            ink = source.ink(ox, oy)
            deadline = time.monotonic() + limit_for(size)
            while not any(screen.ink_rows(ink)) and time.monotonic() < deadline:
                time.sleep(0.005)
            band = source.band(ox, oy)
            screen.settle(band, quiet_s=0.05, limit_s=limit_for(size), glyphs=True)
            click(ox + source.x, oy + source.y)
            screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
            screen.settle(band, quiet_s=0.03, limit_s=limit_for(size), glyphs=True)
            before = program_.source_text()
            times, lost, typed = typist.keys(band, letters)
            after = program_.source_text()
            faults = 0 if before is None or after == before else max(len(x) for x in inserted(before, after))
            results.add_keys((kind, "source", size, "after_open"), times, lost + faults, typed)
            if size == "1m":
                subprocess.run(["xdotool", "key", "ctrl+e"], check=True)
        if size == "1m":
            ox, oy = screen.origin(xid)
            click(ox + place.x, oy + place.y)
            screen.pointer_to(screen.size[0] - 1, screen.size[1] - 1)
            column = Rect(ox + place.left, oy + 60, place.right - place.left, window[1] - 120)
            results.pages.setdefault(kind, []).extend(typist.pages(column))
    finally:
        program_.quit()


def measure_document(program, work, screen, window, size, peer_reason, results):
    path = work / ("typing-%s.md" % size)
    path.write_text(document_of(size))
    typing = size in dict(TYPING_SIZES)
    kinds = ["tolv"] + ([] if peer_reason else ["peer"])
    places = {}
    for kind in kinds:
        try:
            places[kind] = calibrate(kind, program, work, path, size, window, screen, results, typing)
        except Exception as e:  # noqa: BLE001 - one program failing leaves the other measured
            results.failed[(kind, size)] = figures.reason_of(e)
    runs = RUNS_LARGE if size in ("600k", "1m", "lists_180k") else RUNS
    for _ in range(runs):
        for kind in kinds:
            if kind not in places:
                continue
            try:
                after_open(kind, program, work, path, size, window, screen, places[kind], results, typing)
            except Exception as e:  # noqa: BLE001
                results.failed[(kind, size)] = figures.reason_of(e)


# --- figures -----------------------------------------------------------------------------------------------


def print_keys(results, kind, surface, size, when, peer_reason):
    key = (kind, surface, size, when)
    name = "%s_%s" % (surface if kind == "tolv" else "peer", size)
    times = results.keys.get(key)
    reason = results.failed.get((kind, size)) or (peer_reason if kind == "peer" else None) or "no key showed"
    if times:
        print("key_to_screen_%s_ms_median_%s: %.1f" % (when, name, statistics.median(times)))
        print("key_to_screen_%s_ms_p95_%s: %.1f" % (when, name, p95(times)))
    else:
        print("key_to_screen_%s_ms_median_%s: failed (%s)" % (when, name, reason))
        print("key_to_screen_%s_ms_p95_%s: failed (%s)" % (when, name, reason))
    if when == "after_open":
        if key in results.lost:
            print("keys_lost_%s: %d" % (name, results.lost[key]))
            print("keys_typed_%s: %d" % (name, results.typed[key]))
        else:
            print("keys_lost_%s: failed (%s)" % (name, reason))


def report(results, size, peer_reason):
    if size in dict(TYPING_SIZES):
        for when in ("after_open", "settled"):
            for kind, surface in (("tolv", "rich"), ("tolv", "source"), ("peer", "rich")):
                print_keys(results, kind, surface, size, when, peer_reason)
            for surface in ("rich", "source"):
                label = "key_to_screen_%s_vs_peer_ratio_%s_%s" % (when, surface, size)
                ours, theirs = results.keys.get(("tolv", surface, size, when)), results.keys.get(("peer", "rich", size, when))
                if not ours:
                    print("%s: failed (our figure failed: %s)" % (label, results.failed.get(("tolv", size), "no key showed")))
                elif not theirs:
                    print("%s: failed (the peer's figure failed: %s)" % (label, results.failed.get(("peer", size), peer_reason or "no key showed")))
                else:
                    print("%s: %.2f" % (label, p95(ours) / p95(theirs)))
    if size in OPEN_SIZES:
        for kind in ("tolv", "peer"):
            name = "open_to_rich_editable_ms_%s_%s" % (kind, size)
            found = results.open.get((kind, size))
            if found:
                print("%s: %.1f" % (name, statistics.median(found)))
                print("open_to_rich_editable_ms_worst_%s_%s: %.1f" % (kind, size, max(found)))
            else:
                print("%s: failed (%s)" % (name, results.failed.get((kind, size)) or peer_reason or "not measured"))
        ours, theirs = results.open.get(("tolv", size)), results.open.get(("peer", size))
        label = "open_to_rich_editable_vs_peer_ratio_%s" % size
        if ours and theirs:
            print("%s: %.2f" % (label, statistics.median(ours) / statistics.median(theirs)))
        else:
            print("%s: failed (%s)" % (label, "our figure failed" if not ours else "the peer's figure failed"))
    if size != "1m":
        sys.stdout.flush()
        return
    for kind in ("tolv", "peer"):
        found = results.pages.get(kind)
        if found:
            print("page_down_ms_median_%s_1m: %.1f" % (kind, statistics.median(found)))
            print("page_down_ms_p95_%s_1m: %.1f" % (kind, p95(found)))
        else:
            print("page_down_ms_p95_%s_1m: failed (%s)" % (kind, results.failed.get((kind, "1m")) or peer_reason or "no page moved"))
    ours, theirs = results.pages.get("tolv"), results.pages.get("peer")
    if ours and theirs:
        print("page_down_vs_peer_ratio_1m: %.2f" % (p95(ours) / p95(theirs)))
    else:
        print("page_down_vs_peer_ratio_1m: failed (a figure failed)")
    sys.stdout.flush()


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    screen = Screen()
    wait_bus_released()
    first = work / "typing-window.md"
    first.write_text("# Window\n")
    probe = Tolv(program, [str(first)], env=tolv_env(work), log_path=str(work / "bench-typing.log"))
    try:
        window = tuple(probe.wait_window("main")["size"])
    finally:
        probe.quit()
    peer_reason = peer_missing()
    results = Results()
    only = os.environ.get("TOLV_BENCH_TYPING_SIZES")
    sizes = [s for s, _ in TYPING_SIZES] + [s for s in OPEN_SIZES if s not in dict(TYPING_SIZES)]
    for size in sizes:
        if only and size not in only.split(","):
            continue
        measure_document(program, work, screen, window, size, peer_reason, results)
        # Each document's figures as soon as they are there: a run stopped by its time limit keeps them.
        report(results, size, peer_reason)


if __name__ == "__main__":
    owed = [] if os.environ.get("TOLV_BENCH_TYPING_SIZES") else ["key_to_screen_after_open_vs_peer_ratio_rich_20k"]
    figures.measure(main, owed)
    figures.done()
