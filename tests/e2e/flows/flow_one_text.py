"""The rich editor and the source panel hold one text in the real engine: a word deleted in the panel is gone from
the rich editor and stays gone at its next key; an undo in the rich editor after a save reaches the panel and the
file; the rich editor takes keys again once the panel's edit is committed; a cut removes what was selected at its
key even when the selection moved before the clipboard had it; blank lines typed in the panel between a tight list's
items stay through the rich editor's next key and the save."""
from one_text import INIT, in_line_endings, ready

ROUNDS = 3


def open_window(ctx, name, text):
    docs = ctx.art / "docs" / "one-text"
    docs.mkdir(parents=True, exist_ok=True)
    path = docs / name
    path.write_bytes(text.encode("utf-8"))
    app = ctx.start([path], init_script=str(INIT))
    app.wait_window("main")
    return app, path, ready(app)


def differs(w):
    texts = w.texts()
    return texts and {k: texts[k] for k in ("rich", "panel", "richReadOnly", "keys")} | {"record": texts["record"]["source"]}


def saved(w, path):
    """Ctrl+S, then the file holds the window's text in its line endings."""
    w.key("ctrl+s")
    done = w.quiet(dirty=False, saved=True)
    return done and path.read_bytes() == in_line_endings(done["text"], done["line_ending"]), done, path.read_bytes()


def deleted_in_panel(ctx):
    """Typed in the rich editor and saved, deleted in the panel: the rich editor follows, its next key too."""
    app, path, w = open_window(ctx, "deleted-in-panel.md", "Hello world.\n")
    kept, followed = [], []
    for round in range(ROUNDS):
        word = " More" + "abc"[round]
        w.caret_after("rich", "world.")
        w.type(word)
        typed = w.quiet(present=[word])
        kept.append(bool(typed) and saved(w, path)[0])
        if not w.panel:
            w.toggle_panel()
        w.select("panel", word)
        w.key("BackSpace")
        gone = w.quiet(absent=[word])
        followed.append(bool(gone) and gone["text"] == "Hello world.\n" or differs(w))
        w.caret_after("rich", "world.")
        w.type("X")
        after = w.quiet(present=["world.X"], absent=[word])
        followed.append(bool(after) and after["text"] == "Hello world.X\n" or differs(w))
        w.select("rich", "X")
        w.key("BackSpace")
        followed.append(bool(w.quiet(absent=["X"])) or differs(w))
    ctx.check("a word typed in the rich editor is saved", all(kept), kept)
    ctx.check("deleted in the panel, it is gone from the rich editor, and its next key does not bring it back",
              all(f is True for f in followed), followed)
    app.quit()


def undo_after_save(ctx):
    """Typed in the panel and saved, undone in the rich editor: the panel and the next save have the undone text."""
    app, path, w = open_window(ctx, "undo-after-save.md", "First\n")
    w.toggle_panel()
    w.caret_after("panel", "First")
    w.type(" Second")
    one = w.quiet(present=["Second"])
    w.type(" more")
    two = w.quiet(present=["Second more"])
    first_save = saved(w, path)
    ctx.check("two words typed in the panel are saved", one and two and first_save[0], first_save)
    w.caret_after("rich", "more")
    w.key("ctrl+z")
    undone = w.quiet(absent=["Second more"])
    # The panel's text reaches the rich editor in parts as it is typed, and parts that come close together are one
    # step of its history (as keys typed close together are): the undo takes back the last part, which on a busy
    # machine may be the end of a word, or more. Whatever it takes back, the three texts must be one.
    typed = "First Second more\n"
    ctx.check("an undo in the rich editor after the save reaches the panel and the record",
              undone and undone["text"].endswith("\n") and typed.startswith(undone["text"][:-1])
              and len("First") <= len(undone["text"]) - 1 < len(typed) - 1, differs(w))
    w.caret_after("panel", "First")
    w.type("!")
    want = "First!" + (undone["text"][len("First"):] if undone else "")
    bang = w.quiet(present=["First!"], absent=["more"])
    last = saved(w, path)
    ctx.check("and the next save writes the undone text", bang and last[0] and last[2] == want.encode(), last)
    app.quit()


def rich_after_panel(ctx):
    """After the panel's edit is committed the rich editor takes keys, before any save."""
    app, path, w = open_window(ctx, "rich-after-panel.md", "One two\n")
    w.toggle_panel()
    w.caret_after("panel", "two")
    w.type(" three")
    committed = w.quiet(present=["three"], dirty=True)
    state = w.texts()
    ctx.check("the panel's edit is committed, unsaved", committed is not None, state)
    ctx.check("the rich editor is not read-only after the commit", state and state["richReadOnly"] != "true", state)
    w.caret_after("rich", "three")
    w.type(" four")
    typed = w.quiet(present=["three four"], dirty=True)
    ctx.check("keys typed in the rich editor then reach the document", typed and typed["text"] == "One two three four\n",
              differs(w))
    ctx.check("the file is untouched", path.read_bytes() == b"One two\n", path.read_bytes())
    app.quit()


def blank_lines_in_panel(ctx):
    """The rich editor writes a tight list without blank lines; typed in the panel, they are the user's text."""
    app, path, w = open_window(ctx, "blank-lines.md", "Intro\n\n* one\n* two\n\nEnd\n")
    w.toggle_panel()
    w.caret_after("panel", "* one")
    w.key("Return")
    w.key("Return")
    given = w.quiet(present=["* one\n\n\n* two"], dirty=True)
    ctx.check("two line ends typed in the panel between list items are the rich editor's text too", given is not None,
              differs(w))
    w.caret_after("rich", "two")
    w.type("X")
    typed = w.quiet(present=["twoX"])
    ctx.check("a key in the rich editor keeps them", typed and typed["text"] == "Intro\n\n* one\n\n\n* twoX\n\nEnd\n",
              differs(w))
    last = saved(w, path)
    ctx.check("and the save writes them", last[0] and last[2] == b"Intro\n\n* one\n\n\n* twoX\n\nEnd\n", last)
    app.quit()


# Once the cut's key has been taken (the listener runs after the editor's own), the selection moves before the
# clipboard's answer can come back: as Shift+arrows would on a busy machine.
MOVE_AFTER_CUT = """
addEventListener("keydown", function moveOnce(e) {
  if (!(e.ctrlKey && e.key === "x")) return;
  removeEventListener("keydown", moveOnce);
  queueMicrotask(() => window.__tolvWindowE2e.select("rich", args.to));
});
return true;"""


def cut_moved_selection(ctx):
    app, path, w = open_window(ctx, "cut.md", "alpha beta gamma delta\n")
    w.select("rich", " beta")
    app.eval(MOVE_AFTER_CUT, to=" delta")
    w.key("ctrl+x")
    cut = w.quiet(present=[" delta"], absent=["beta"])
    ctx.check("a cut removes the text selected at its key, not the selection it moved to",
              cut and cut["text"] == "alpha gamma delta\n", differs(w))
    w.caret_after("rich", "alpha")
    w.key("ctrl+v")
    pasted = w.quiet(present=["alpha beta"])
    ctx.check("and the clipboard holds that text", pasted and pasted["text"] == "alpha beta gamma delta\n", differs(w))
    app.quit()


def run(ctx):
    deleted_in_panel(ctx)
    undo_after_save(ctx)
    rich_after_panel(ctx)
    cut_moved_selection(ctx)
    blank_lines_in_panel(ctx)
