"""A window's one text as flows read and drive it: the record's source, the rich editor's Markdown and the source
panel's whole text (through the test build's page hook), with the keys counted as the page takes them, so a step
waits for its own keys and then for the window to be quiet."""
import pathlib

from waiting import wait_for

INIT = pathlib.Path(__file__).resolve().parent / "init" / "source_editor_on.js"
RICH = ".rich-editor-live-surface.is-ready .ProseMirror"
PANEL = "aside.source-panel textarea"
# Long enough for a loaded machine; reached only when the window never gets quiet.
PATIENCE = 45

# Keys other than modifiers, as the page takes them (before any editor sees them).
COUNT_KEYS = """if (window.__keysTaken === undefined) {
  window.__keysTaken = 0;
  addEventListener("keydown", (e) => {
    if (!["Control", "Shift", "Alt", "Meta"].includes(e.key)) window.__keysTaken++;
  }, true);
}
return window.__keysTaken;"""

TEXTS = """(() => {
  const w = window.__tolvWindowE2e;
  const r = w && w.record();
  const root = document.querySelector(".rich-editor-root");
  return r && { record: r, rich: w.rich(), panel: w.panel(), panelOpen: !!document.querySelector("aside.source-panel"),
    richReadOnly: root ? root.dataset.readOnly ?? null : null, keys: window.__keysTaken ?? null,
    conflict: document.querySelector("[data-window]")?.dataset.conflict ?? null };
})()"""

# Quiet: the page has taken the step's keys, the panel's draft is committed, the three texts are one (line endings
# aside: the text area holds line feeds), the panel is open or closed as asked, and the step's words are in or out.
QUIET = """(() => {
  const w = window.__tolvWindowE2e;
  const r = w && w.record();
  if (!r || r.draft !== null || (window.__keysTaken ?? 0) < args.keys) return null;
  const lf = (t) => (t === null ? null : t.replace(/\\r\\n/g, "\\n"));
  const text = lf(r.source);
  if (lf(w.rich()) !== text) return null;
  const open = !!document.querySelector("aside.source-panel");
  if (open !== args.panel || (open && lf(w.panel()) !== text)) return null;
  // A word is gone when no run of letters is that word (what is left of it after a Backspace is another word).
  const holds = (x) => {
    for (let i = text.indexOf(x); i >= 0; i = text.indexOf(x, i + 1))
      if (!/[a-z]/.test(text[i - 1] ?? "") && !/[a-z]/.test(text[i + x.length] ?? "")) return true;
    return false;
  };
  if (args.present.some((x) => !text.includes(x)) || args.absent.some(holds)) return null;
  if (args.dirty !== null && r.dirty !== args.dirty) return null;
  if (args.saved && r.saved_revision !== r.revision) return null;
  if (args.path !== null && r.path !== args.path) return null;
  return { ...r, text };
})()"""


def lf(text):
    return text.replace("\r\n", "\n")


def in_line_endings(text, line_ending):
    text = lf(text)
    return (text.replace("\n", "\r\n") if line_ending == "CRLF" else text).encode("utf-8")


class Window:
    """One window's text, with the count of keys sent to it."""

    def __init__(self, app, label="main"):
        self.app = app
        self.label = label
        self.keys = app.eval(COUNT_KEYS, label=label)
        self.panel = False

    def texts(self):
        return self.app.value(TEXTS, label=self.label)

    def quiet(self, present=(), absent=(), dirty=None, saved=False, path=None, timeout=PATIENCE):
        # Each look serialises the rich editor's document: a few looks a second are enough.
        return wait_for(self.app, QUIET, label=self.label, timeout=timeout, interval_ms=40, keys=self.keys, panel=self.panel,
                        present=list(present), absent=list(absent), dirty=dirty, saved=saved,
                        path=None if path is None else str(path))

    def key(self, *keys):
        self.app.key(*keys, label=self.label)
        self.keys += len(keys)

    def type(self, text):
        self.app.type(text, label=self.label)
        self.keys += len(text)

    def select(self, where, text):
        return self.app.value("window.__tolvWindowE2e.select(args.where, args.text)", label=self.label, where=where,
                              text=text)

    def caret_after(self, where, text):
        return self.app.value("window.__tolvWindowE2e.caretAfter(args.where, args.text)", label=self.label,
                              where=where, text=text)

    def toggle_panel(self):
        self.key("ctrl+e")
        self.panel = not self.panel
        if self.panel:
            wait_for(self.app, "document.querySelector(args.panel)", label=self.label, panel=PANEL, timeout=PATIENCE)


def ready(app, label="main"):
    """The window once its rich editor is live, with its keys counted from here."""
    wait_for(app, "window.__tolvWindowE2e && document.querySelector(args.rich)", label=label, rich=RICH,
             timeout=PATIENCE)
    return Window(app, label)
