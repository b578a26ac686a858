"""Random steps over one document in the real engine, checked against a model of its words: typing, deleting,
Enter and Backspace in the rich editor and in the source panel, undo then redo in each, Ctrl+S, Save As, the file
changed on disk, the panel switched off and on, cut and paste between the two. After every step, once the window
is quiet, the rich editor's Markdown, the panel's text and the record's source are one text; every word typed and
not deleted is in it and every deleted word is not; an undo then a redo gives back the text before the undo; a save
leaves the file holding that text in the document's line endings. Half the steps run on a file with line feeds,
half on one with CRLF.

TOLV_MODEL_SEED sets the seed (a new one otherwise) and TOLV_MODEL_STEPS the number of steps (300); the seed is
printed first and with every failure."""
import os
import random
import re
import time

from one_text import INIT, in_line_endings, lf, ready

STEPS = int(os.environ.get("TOLV_MODEL_STEPS", "300"))
SAVE_AS_PER_RUN = 12
BASE_LETTERS = "abcdefghij"
TYPED_LETTERS = "klmnopqrst"


class Failure(Exception):
    pass


class Model:
    """The words the document must hold and must not, and where it is saved."""

    def __init__(self, ctx, rng, w, path, targets, name):
        self.ctx, self.rng, self.w, self.path, self.targets, self.name = ctx, rng, w, path, targets, name
        self.present = set()
        self.deleted = set()
        self.used = set()
        self.text = None
        self.mtime = time.time()
        self.steps = []

    def new_word(self, prefix):
        while True:
            word = prefix + "".join(self.rng.choice(TYPED_LETTERS) for _ in range(4))
            if word not in self.used:
                self.used.add(word)
                return word

    def fail(self, what, detail=None):
        raise Failure("%s after steps %s: %s" % (what, self.steps[-6:], detail if detail is not None else self.w.texts()))

    def quiet(self, present=(), absent=(), **more):
        present, absent = self.present | set(present), self.deleted | set(absent)
        done = self.w.quiet(present=sorted(present), absent=sorted(absent), **more)
        if not done:
            texts = self.w.texts()
            text = lf(texts["record"]["source"]) if texts else ""
            self.fail("the window did not come to one text", {
                "missing": sorted(x for x in present if x not in text),
                "not deleted": sorted(x for x in absent if re.search("(^|[^a-z])%s($|[^a-z])" % re.escape(x), text)),
                "asked": more, "texts": texts})
        self.text = done["text"]
        return done

    def anchor(self, exclude=()):
        return self.rng.choice(sorted(self.present - set(exclude)))

    def place(self, where, text, select):
        found = (self.w.select if select else self.w.caret_after)(where, text)
        if not found:
            self.fail("%r not found in the %s" % (text, where))

    def where(self):
        return self.rng.choice(["rich", "panel"]) if self.w.panel else "rich"

    # --- steps ---------------------------------------------------------------------------------------------------

    def type_word(self, where):
        word = self.new_word("zz")
        self.place(where, self.anchor(), False)
        self.w.type(" " + word)
        self.present.add(word)
        self.quiet()

    def delete_word(self, where):
        word = self.anchor()
        self.place(where, self.spaced(word), True)
        self.w.key("BackSpace")
        self.present.discard(word)
        self.deleted.add(word)
        self.quiet()

    def spaced(self, word):
        """The word with the space before it, or after it at a line's start: deleting it leaves no double space."""
        text = self.text
        for form in (" " + word, word + " "):
            if form in text:
                return form
        return word

    def enter(self, where):
        word = self.new_word("zz")
        self.place(where, self.anchor(), False)
        self.w.key("Return")
        self.w.type(word)
        self.present.add(word)
        self.quiet()

    def backspace(self, where):
        word = self.anchor()
        self.place(where, word, False)
        self.w.key("BackSpace")
        self.present.discard(word)
        self.deleted.add(word)
        self.quiet()

    def undo_redo(self, where):
        before = self.text
        self.place(where, self.anchor(), False)
        self.w.key("ctrl+z")
        # An undo may take back any word: the model holds again once the redo is in.
        undone = self.w.quiet()
        if not undone:
            self.fail("the window did not come to one text after an undo")
        self.w.key("ctrl+shift+z")
        self.quiet()
        if self.text != before:
            self.fail("undo then redo did not give back the text", {"before": before, "after": self.text,
                                                                    "undone": undone["text"]})

    def save(self):
        self.w.key("ctrl+s")
        done = self.quiet(dirty=False, saved=True)
        self.check_file(done)

    def check_file(self, done):
        data = self.path.read_bytes() if done["path"] == str(self.path) else None
        if data != in_line_endings(done["text"], done["line_ending"]):
            self.fail("the file does not hold the saved text", {"path": done["path"], "file": data, "text": done["text"]})

    def save_as(self):
        target = self.targets.pop(0)
        self.w.key("ctrl+shift+s")
        self.path = target
        done = self.quiet(dirty=False, saved=True, path=target)
        self.check_file(done)

    def outside_change(self):
        done = self.quiet()
        if done["dirty"]:
            self.save()
            done = self.quiet()
        word = self.new_word("yy")
        text = lf(done["text"]).rstrip("\n") + "\n\n" + word + "\n"
        self.path.write_bytes(in_line_endings(text, done["line_ending"]))
        # A time of its own even on a coarse clock, later than any the window saw.
        self.mtime = max(self.mtime, time.time()) + 5
        os.utime(self.path, (self.mtime, self.mtime))
        self.present.add(word)
        # The document read again comes up without the panel, as any document the window takes from the host.
        self.w.panel = False
        reloaded = self.quiet(dirty=False)
        if reloaded["text"] != text:
            self.fail("the outside change did not come in as written", {"file": text, "window": reloaded["text"]})

    def toggle_panel(self):
        self.w.toggle_panel()
        self.quiet()

    def cut_paste(self, source, target):
        word = self.anchor()
        self.place(source, " " + word if " " + word in self.text else word, True)
        self.w.key("ctrl+x")
        self.present.discard(word)
        self.quiet(absent=[word])
        self.place(target, self.anchor(), False)
        self.w.key("ctrl+v")
        self.present.add(word)
        self.quiet()

    def step(self, index):
        # Undo meets the other editor's texts most often: it is drawn often.
        kinds = [("type", 4), ("delete", 2), ("enter", 1), ("backspace", 1), ("undo", 3), ("save", 1),
                 ("panel", 0.6), ("cut", 1), ("outside", 0.4)]
        if self.targets:
            kinds.append(("save_as", 0.3))
        kind = self.rng.choices([k for k, _ in kinds], [w for _, w in kinds])[0]
        where = self.where()
        label = kind if kind in ("save", "save_as", "outside", "panel") else "%s:%s" % (kind, where)
        if kind == "cut":
            target = self.where()
            label += ">" + target
        self.steps.append("%d %s" % (index, label))
        if kind == "type":
            self.type_word(where)
        elif kind == "delete":
            self.delete_word(where)
        elif kind == "enter":
            self.enter(where)
        elif kind == "backspace":
            self.backspace(where)
        elif kind == "undo":
            self.undo_redo(where)
        elif kind == "save":
            self.save()
        elif kind == "save_as":
            self.save_as()
        elif kind == "outside":
            self.outside_change()
        elif kind == "panel":
            self.toggle_panel()
        elif kind == "cut":
            self.cut_paste(where, target)


def base_text(rng, paragraphs=40, words=10):
    letters = set()
    while len(letters) < paragraphs * words:
        letters.add("".join(rng.choice(BASE_LETTERS) for _ in range(4)))
    pool = sorted(letters)
    rng.shuffle(pool)
    lines = [" ".join(pool[i * words:(i + 1) * words]) for i in range(paragraphs)]
    return "# Model\n\n" + "\n\n".join(lines) + "\n", pool


def run_one(ctx, seed, steps, line_ending):
    rng = random.Random("%d-%s" % (seed, line_ending))
    docs = ctx.art / "docs" / ("one-text-model-%s" % line_ending.lower())
    docs.mkdir(parents=True, exist_ok=True)
    for old in docs.glob("*.md"):
        old.unlink()
    text, words = base_text(rng)
    path = docs / "model.md"
    path.write_bytes(in_line_endings(text, line_ending))
    targets = [docs / ("saved-as-%02d.md" % i) for i in range(SAVE_AS_PER_RUN)]
    answers = "|".join("pick=%s" % t for t in targets)
    app = ctx.start([path], init_script=str(INIT), env={"TOLV_E2E_FILE_DIALOGS": answers})
    app.wait_window("main")
    w = ready(app)
    model = Model(ctx, rng, w, path, targets, line_ending)
    model.present = set(words)
    model.used = set(words)
    opened = w.quiet(present=words)
    done = 0
    failure = None
    try:
        if not opened or opened["line_ending"] != line_ending:
            model.fail("the document did not open as written", opened)
        model.text = opened["text"]
        for index in range(steps):
            model.step(index)
            done = index + 1
    except Failure as error:
        failure = str(error)
    ctx.check("%s: %d random steps keep one text (seed %d)" % (line_ending, steps, seed), failure is None,
              "seed %d, %d steps done: %s" % (seed, done, failure))
    app.quit()


def run(ctx):
    seed = int(os.environ.get("TOLV_MODEL_SEED") or random.SystemRandom().randrange(1, 2 ** 31))
    print("one-text model: seed %d, %d steps (TOLV_MODEL_SEED=%d repeats them)" % (seed, STEPS, seed))
    run_one(ctx, seed, STEPS - STEPS // 2, "LF")
    run_one(ctx, seed, STEPS // 2, "CRLF")
