"""Keys typed while a long document's editor is still being built: after a click in the rendered view they show
there at once, and once the editor takes over they are in it at the click, in order (Backspace takes back the key
before it, Enter breaks the line as it does in the editor); the saved file differs from the original only by them.
A click and keys while the window is still blank show with the document, where the click now falls. Clicks at two
places by turns, each followed by a key and a BackSpace, from the rendered view through the editor's take-over,
leave the text as it was. A late key into the focused editor with no click before it is kept at the caret. Keys
typed into the first window before anything was clicked go into its editor.
Real key presses through the window. Every wait is for a state, with a bound that only stops a hung run."""
import random
import time

from waiting import wait_for

RICH = ".rich-editor-live-surface.is-ready .ProseMirror"
PREVIEW = ".rich-editor-preview-surface article"
DIRTY = "(document.querySelector('[data-window]')?.dataset.dirty ?? null)"
LINE = "The marked word Zanzibar sits here.\n"
WORDS = "alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega river stone field cloud".split()


def document(target):
    """About `target` characters (long enough that the editor takes a while to build), the marked line near the top."""
    rng = random.Random(11)
    parts = ["# Opening\n", LINE]
    size = sum(len(p) + 1 for p in parts)
    n = 0
    while size < target:
        n += 1
        part = "## Part %d\n\n%s.\n\n- item %d\n- item\n\n| a | b |\n|---|---|\n| %d | x |\n" % (
            n, " ".join(rng.choice(WORDS) for _ in range(120)), n, n)
        parts.append(part)
        size += len(part) + 1
    return "\n".join(parts)


# The end of the marked word in the rendered view, on screen, once the view shows it.
SPOT = """(() => {
const article = document.querySelector(args.preview);
if (!article?.textContent.includes("Zanzibar")) return null;
const walker = document.createTreeWalker(article, NodeFilter.SHOW_TEXT);
let node;
while ((node = walker.nextNode()) && !node.data.includes("Zanzibar"));
const range = document.createRange();
const at = node.data.indexOf("Zanzibar") + "Zanzibar".length;
range.setStart(node, at - 1);
range.setEnd(node, at);
const r = range.getBoundingClientRect();
return [Math.round(r.right - 1), Math.round(r.top + r.height / 2)];
})()"""
# From the page's start: every key pressed (not the editor's own replay of them) as it arrives (whether the view took it, whether the editor had taken over) and
# every change of what the view shows of the typed keys, recorded as they happen, not found by polling.
RECORD = """window.__opening = { events: [], shown: [] };
// First of all the page's listeners, ahead of any that stops a key; whether the view took it is read afterwards.
addEventListener("keydown", (e) => e.isTrusted && window.__opening.events.push({ e, ready: !!document.querySelector(%r),
  blank: !document.querySelector(%r) }), true);
window.__openingKeys = () => window.__opening.events.map(({ e, ready, blank }) => ({ key: e.key, taken: e.defaultPrevented, ready, blank }));
new MutationObserver(() => {
  const shown = document.querySelector(".opening-typed")?.innerHTML;
  const seen = window.__opening.shown;
  if (shown !== undefined && shown !== seen[seen.length - 1]) seen.push(shown);
}).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
""" % (RICH, PREVIEW)
# What the view shows after each key of "ab", Backspace, "c", Enter, "d".
SHOWN = ["a", "ab", "a", "ac", "ac<br>", "ac<br>d"]
KEYS = ["a", "b", "Backspace", "c", "Enter", "d"]


def run(ctx):
    docs = ctx.art / "docs" / "opening-keys"
    docs.mkdir(parents=True, exist_ok=True)
    path = docs / "opening.md"
    original = document(180_000)
    path.write_text(original)

    init = ctx.art / "opening-keys-record.js"
    init.write_text(RECORD)
    app = ctx.start([path], init_script=str(init))
    app.wait_window("main", timeout=60)
    spot = app.wait(SPOT, preview=PREVIEW, timeout=120, interval_ms=5)
    app.click(*spot)
    app.type("ab", delay_ms=15)
    app.key("BackSpace", delay_ms=15)
    app.type("c", delay_ms=15)
    app.key("Return", delay_ms=15)
    app.type("d", delay_ms=15)
    app.wait("document.querySelector(args.rich)", rich=RICH, timeout=240, interval_ms=20)
    app.snapshot(str(ctx.art / "opening-keys-ready.png"))
    record = app.wait("(() => { const keys = window.__openingKeys(); "
                      "return keys.length >= args.n && { keys, shown: window.__opening.shown }; })()", n=len(KEYS),
                      timeout=60)
    # The keys that came before the editor took over: each shown by the view, one after another. On a busy machine
    # the take-over may come between two keys (even before the first); the rest go straight into the editor, and
    # the checks below show that none was refused or lost. A busy page may also get a key before the click pressed
    # ahead of it (mouse and keys queue apart): the view then shows it once the click comes.
    early = [k for k in record["keys"] if not k["ready"]]
    ctx.check("keys typed while the editor builds show at the click in the rendered view, one after another "
              "(%d of %d came before the editor took over)" % (len(early), len(KEYS)),
              [k["key"] for k in record["keys"]] == KEYS and record["shown"] == SHOWN[:len(early)], record)

    # Waiting for the last key: on a busy machine the keys after the take-over reach the editor one by one.
    text = app.wait("(() => { const t = document.querySelector(args.rich).textContent; "
                    "return t.includes('d sits here.') && t; })()", rich=RICH, timeout=60)
    ctx.check("once the editor takes over the keys are in it, at the click and in order",
              "The marked word Zanzibarac d sits here." in text, text[:200])
    # The caret stayed after the last key: the next one follows it.
    app.type("e", delay_ms=15)
    app.wait("document.querySelector(args.rich).textContent.includes('de sits here.')", rich=RICH, timeout=60)

    save(app)
    saved = path.read_text()
    want = original.replace(LINE, "The marked word Zanzibarac\nde sits here.\n", 1)
    ctx.check("the saved file differs from the original only by the typed keys", saved == want, difference(saved, want))
    app.snapshot(str(ctx.art / "opening-keys-saved.png"))
    busy_page(ctx, app, path, want)
    app.quit()
    blank_window(ctx, docs, original, init)
    clicks_by_turns(ctx, docs, original)
    no_click(ctx, docs)
    first_window(ctx)


# The end of a word in the live editor, on screen.
WORD_END = """(() => {
const root = document.querySelector(args.rich);
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
let node;
while ((node = walker.nextNode()) && !node.data.includes(args.word));
if (!node) return null;
const range = document.createRange();
const at = node.data.indexOf(args.word) + args.word.length;
range.setStart(node, at - 1);
range.setEnd(node, at);
const r = range.getBoundingClientRect();
return [Math.round(r.right - 1), Math.round(r.top + r.height / 2)];
})()"""


def busy_page(ctx, app, path, before):
    """Clicks and keys while the page is busy (a long task): the engine hands mouse events over one by one once
    the task ends, and keys their own way, so a key comes before the click pressed ahead of it, or after the next
    one; yet each key goes where the click before it put the caret."""
    heading = app.wait(WORD_END, rich=RICH, word="Opening", timeout=60)
    sits = app.wait(WORD_END, rich=RICH, word="sits", timeout=60)
    here = app.wait(WORD_END, rich=RICH, word="here", timeout=60)
    letters = "(document.querySelector(args.rich).textContent.match(/[wvu]/g) || []).length"
    had = app.value(letters, rich=RICH)
    # The page answers only once its task is over: the long task starts a while after the answer, and the clicks
    # and keys (plain ones: a Shift would be the key that overtakes) come while it runs.
    app.value("(setTimeout(() => { const t = performance.now(); while (performance.now() - t < 1500); }, 300), true)")
    time.sleep(0.45)
    # Typing at the later place of a line first moves none of the places still to come.
    app.click(*heading)
    app.type("w", delay_ms=15)
    app.click(*here)
    app.type("u", delay_ms=15)
    app.click(*sits)
    app.type("v", delay_ms=15)
    # Waiting for the three keys: on a busy machine they reach the editor one by one.
    app.wait(letters + " >= args.n", rich=RICH, n=had + 3, timeout=60)
    text = app.value("document.querySelector(args.rich).textContent", rich=RICH)
    ctx.check("a key after a click, both while the page is busy, goes where the click put the caret",
              text.startswith("Openingw") and "de sitsv hereu." in text, text[:120])
    # Keys pressed before a click, behind a long task: the engine hands the page the keys one by one, so the later
    # of them come after the click, yet go where the caret was before it.
    heading = app.wait(WORD_END, rich=RICH, word="Openingw", timeout=60)
    sits = app.wait(WORD_END, rich=RICH, word="sitsv", timeout=60)
    had = app.value(letters, rich=RICH)
    app.value("(setTimeout(() => { const t = performance.now(); while (performance.now() - t < 1500); }, 300), true)")
    time.sleep(0.45)
    app.click(*heading)
    app.type("uvwvu", delay_ms=15)
    app.click(*sits)
    app.type("w", delay_ms=15)
    app.wait(letters + " >= args.n", rich=RICH, n=had + 6, timeout=60)
    text = app.value("document.querySelector(args.rich).textContent", rich=RICH)
    ctx.check("keys pressed before a click that the page takes first go where the caret was before it",
              text.startswith("Openingwuvwvu") and "de sitsvw hereu." in text, text[:120])
    save(app)
    saved = path.read_text()
    want = before.replace("# Opening\n", "# Openingwuvwvu\n", 1).replace("de sits here.", "de sitsvw hereu.", 1)
    ctx.check("the saved file differs from the one before only by those keys", saved == want, difference(saved, want))


def save(app):
    mark = (app.command_log() or [{"seq": 0}])[-1]["seq"]
    app.key("ctrl+s")
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and not any(e["cmd"] == "save_document" for e in app.command_log(since=mark)):
        time.sleep(0.05)
    app.wait(DIRTY + " === 'false'", timeout=120)


def blank_window(ctx, docs, original, init):
    """A click into the window and keys typed before the document shows (the page has started, nothing is drawn
    yet): they show with the document at the click and are in the editor once it takes over."""
    path = docs / "blank.md"
    path.write_text(original)
    typed = "QJV"
    app = ctx.start([path], init_script=str(init))
    app.wait_window("main", timeout=60)
    # As soon as the page runs; a busy machine may show the document before the click, and then the keys take
    # the rendered view's or the editor's way (the checks hold for every way).
    app.wait("document.documentElement.dataset.view === 'document'", timeout=120, interval_ms=2)
    size = app.value("[innerWidth, innerHeight]")
    app.click(int(size[0] * 0.4), int(size[1] * 0.5))
    app.type(typed, delay_ms=15)
    app.wait("document.querySelector(args.rich)", rich=RICH, timeout=240, interval_ms=20)
    record = app.wait("(() => { const keys = window.__openingKeys(); "
                      "return keys.filter((k) => k.key !== 'Shift').length >= args.n && "
                      "{ keys, shown: window.__opening.shown }; })()", n=len(typed), timeout=60)
    keys = [k for k in record["keys"] if k["key"] != "Shift"]
    blank = sum(1 for k in keys if k["blank"])
    before = sum(1 for k in keys if not k["ready"])
    want = [typed[:i] for i in range(max(blank, 1), before + 1)]
    ctx.check("keys typed into the blank window show with the document at the click, then one after another "
              "(%d before the document showed, %d before the editor took over)" % (blank, before),
              [k["key"] for k in keys] == list(typed) and record["shown"] == want, record)
    app.wait("document.querySelector(args.rich).textContent.includes(args.typed)", rich=RICH, typed=typed, timeout=60)
    save(app)
    saved = path.read_text()
    ctx.check("the saved file differs from the original only by the keys typed into the blank window, together",
              saved.count(typed) == 1 and saved.replace(typed, "", 1) == original, difference(saved, original))
    app.snapshot(str(ctx.art / "opening-keys-blank-saved.png"))
    app.quit()


# Two points 40 px apart on the first line of the first long paragraph of the rendered view, on screen.
TWO_POINTS = """(() => {
const p = document.querySelector(args.preview + " h2 + p");
if (!p) return null;
const range = document.createRange();
range.setStart(p.firstChild, 0);
range.setEnd(p.firstChild, 1);
const r = range.getBoundingClientRect();
const y = Math.round(r.top + r.height / 2);
return [[Math.round(r.left + 100), y], [Math.round(r.left + 140), y]];
})()"""


def clicks_by_turns(ctx, docs, original):
    """A click, a key and a BackSpace taking it back, at two places 40 px apart by turns, from the moment the long
    document shows until a few turns after its editor took over: whichever way the page takes them (the rendered
    view, the editor's take-over, late behind a long task), the text is as it was. A last key at a known place,
    once in the editor, shows that every key before it has been taken."""
    path = docs / "turns.md"
    path.write_text(original)
    app = ctx.start([path])
    app.wait_window("main", timeout=60)
    points = app.wait(TWO_POINTS, preview=PREVIEW, timeout=120, interval_ms=5)
    turns = 0
    took_over = None
    # A bound that only a build that never takes over reaches.
    while turns < 200 and (took_over is None or turns < took_over + 4):
        for point in points:
            app.click(*point)
            app.type("a", delay_ms=15)
            app.key("BackSpace", delay_ms=15)
        turns += 1
        if took_over is None and app.value("!!document.querySelector(args.rich)", rich=RICH):
            took_over = turns
    spot = app.wait(WORD_END, rich=RICH, word="Zanzibar", timeout=60)
    app.click(*spot)
    app.type("Q", delay_ms=15)
    app.wait("document.querySelector(args.rich).textContent.includes('ZanzibarQ')", rich=RICH, timeout=60)
    save(app)
    saved = path.read_text()
    want = original.replace("Zanzibar", "ZanzibarQ", 1)
    ctx.check("clicks at two places by turns, each followed by a key and a BackSpace, while the document opens "
              "(%d turns, the editor took over in turn %s) leave the text as it was" % (turns, took_over),
              saved == want, difference(saved, want))
    app.quit()


# The caret put after a word in the live editor by the page, not by a click, and the editor focused.
CARET_AFTER = """(() => {
const root = document.querySelector(args.rich);
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
let node;
while ((node = walker.nextNode()) && !node.data.includes(args.word));
if (!node) return false;
root.focus();
getSelection().collapse(node, node.data.indexOf(args.word) + args.word.length);
return document.activeElement === root;
})()"""


def no_click(ctx, docs):
    """A key the editor has the focus for, with no click before it, that comes late behind a pointer move (the
    page busy): held for a click that might be on its way, then typed at the caret, not dropped."""
    path = docs / "no-click.md"
    path.write_text("# No click\n\n" + LINE)
    app = ctx.start([path])
    app.wait_window("main", timeout=60)
    app.wait("document.querySelector(args.rich)", rich=RICH, timeout=120)
    app.wait(CARET_AFTER, rich=RICH, word="Zanzibar", timeout=60)
    size = app.value("[innerWidth, innerHeight]")
    app.value("(setTimeout(() => { const t = performance.now(); while (performance.now() - t < 1000); }, 300), true)")
    time.sleep(0.45)
    app.move(int(size[0] * 0.8), int(size[1] * 0.8))
    app.type("j", delay_ms=15)
    # Once the page answers its task is over; a key then, in time, follows the late one.
    app.value("true")
    app.type("x", delay_ms=15)
    text = app.wait("(() => { const t = document.querySelector(args.rich).textContent; "
                    "return t.includes('x') && t; })()", rich=RICH, timeout=60)
    ctx.check("a late key with no click before it goes to the caret of the editor that has the focus",
              "Zanzibarjx sits" in text, text[:120])
    app.quit()


def first_window(ctx):
    """The first window, started without a document, shows an empty untitled one and focuses its editor: keys
    typed as soon as the window appears, before anything was clicked, are in the editor, and so are the next;
    keys typed only once the editor is there go into it too."""
    app = ctx.start([])
    app.wait_window("main", timeout=60)
    app.wait("document.documentElement.dataset.view === 'document'", timeout=120, interval_ms=2)
    app.type("Hello", delay_ms=15)
    app.wait("document.querySelector(args.rich)", rich=RICH, timeout=240, interval_ms=20)
    typed = wait_for(app, "(() => { const t = document.querySelector(args.rich).textContent; "
                          "return t.length >= 5 && t; })()", rich=RICH, timeout=60)
    ctx.check("keys typed into the first window right after it appears are in its editor", typed == "Hello", typed)
    app.type(" world", delay_ms=15)
    typed = wait_for(app, "(() => { const t = document.querySelector(args.rich).textContent; "
                          "return t.endsWith('world') && t; })()", rich=RICH, timeout=60)
    ctx.check("keys typed once the editor is there follow them", typed == "Hello world", typed)
    app.quit()

    app = ctx.start([])
    app.wait_window("main", timeout=60)
    app.wait("document.querySelector(args.rich)", rich=RICH, timeout=240, interval_ms=20)
    ctx.check("the first window's editor has the focus",
              wait_for(app, "document.querySelector(args.rich).contains(document.activeElement)", rich=RICH, timeout=60))
    app.type("Hi", delay_ms=15)
    typed = wait_for(app, "(() => { const t = document.querySelector(args.rich).textContent; "
                          "return t.length >= 2 && t; })()", rich=RICH, timeout=60)
    ctx.check("keys typed into the first window's editor, with nothing clicked, are in it", typed == "Hi", typed)
    app.quit()

def difference(got, want):
    i = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return "lengths %d/%d, first difference at %d: got %r, want %r" % (
        len(got), len(want), i, got[max(0, i - 40): i + 40], want[max(0, i - 40): i + 40])
