"""What the user keeps, in the real engine with real keys: links of every scheme copied and pasted inside the rich
editor come back with their targets (and never as the page's own address); a read-only surface changes nothing
from its task boxes or its code-block language picker; a file that is not UTF-8 says so when it opens, and Ctrl+S
asks before writing U+FFFD over its bytes (Cancel writes nothing, Save writes)."""
import pathlib
import shutil

from tolv_driver import DriverError
from waiting import PATIENCE, poll

EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
EDITOR_TEXT = "(document.querySelector('" + EDITOR + "')?.textContent ?? null)"
READY = "document.querySelector(args.editor) && document.querySelector('.rich-editor-root').dataset.ready === 'true'"
DIRTY = "(document.querySelector('[data-window]')?.dataset.dirty ?? null)"
TOASTS = pathlib.Path(__file__).resolve().parents[1] / "init" / "toasts.js"
LINKS = "see [f](file:///etc/hosts) [a](myapp://x) [w](https://example.com/a)"


def wait(app, condition, timeout=PATIENCE, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


# The bounds below only stop a hung run: on a busy machine a save's answer can take many seconds to reach the page,
# and a step taken before it would meet the state from before the save.
def wait_dialog(app, timeout=PATIENCE):
    try:
        return app.wait_dialog(timeout=timeout)
    except DriverError:
        return None


def open_rich(ctx, doc, init_script=None):
    app = ctx.start([doc], init_script=init_script)
    app.wait_window("main")
    ready = wait(app, READY, editor=EDITOR)
    ctx.check("the rich editor shows %s" % doc.name, bool(ready))
    return app


def caret_at_end(app):
    spot = app.eval("""const r = [...document.querySelectorAll(args.editor + " p")].at(-1).getBoundingClientRect();
        return [Math.round(r.x + 10), Math.round(r.y + r.height / 2)];""", editor=EDITOR)
    app.click(*spot)
    wait(app, 'document.activeElement?.classList.contains("ProseMirror")')
    app.key("ctrl+End")


def settled(app):
    # Input that reached the page before now has been handled once two frames have passed.
    app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;")


def clipboard_written(app, since, timeout=PATIENCE):
    return bool(poll(lambda: any(e["cmd"] == "write_clipboard_content" for e in app.command_log(since=since)), timeout))


def last_seq(app):
    log = app.command_log()
    return log[-1]["seq"] if log else 0


def save(app):
    """Ctrl+S; answers the command log's position before it, for saved()."""
    since = last_seq(app)
    app.key("ctrl+s")
    return since


def saved(app, since, timeout=PATIENCE):
    # The host's answer to a save made after `since` (the file is written by then), then the page having taken it:
    # the window's mark alone may not have changed yet when the key was pressed.
    if not poll(lambda: any(e["cmd"] == "save_document" for e in app.command_log(since=since)), timeout):
        return None
    return wait(app, DIRTY + " === 'false'", timeout=timeout)


def copy_and_paste_links(ctx, folder):
    doc = folder / "links.md"
    doc.write_text(LINKS + "\n")
    app = open_rich(ctx, doc)
    caret_at_end(app)
    app.key("ctrl+a")
    since = last_seq(app)
    app.key("ctrl+c")
    ctx.check("copy writes the host's clipboard", clipboard_written(app, since))
    caret_at_end(app)
    # The first Enter is a line break, the second makes it a new paragraph.
    app.key("Return")
    app.key("Return")
    app.key("ctrl+v")
    pasted = wait(app, "document.querySelectorAll(args.editor + ' p').length === 2 && "
                       "[...document.querySelectorAll(args.editor + ' p')].at(-1).textContent.startsWith('see')",
                  editor=EDITOR)
    ctx.check("the paste lands in a new paragraph", bool(pasted),
              app.value("[...document.querySelectorAll(args.editor + ' p')].map((p) => p.textContent)", editor=EDITOR))
    # Cut and paste once more: cut empties the selection, paste brings it back.
    app.key("ctrl+a")
    since = last_seq(app)
    app.key("ctrl+x")
    clipboard_written(app, since)
    wait(app, "document.querySelector(args.editor).innerText.trim() === ''", editor=EDITOR)
    app.key("ctrl+v")
    wait(app, "document.querySelectorAll(args.editor + ' p').length === 2", editor=EDITOR)
    saved(app, save(app))
    text = doc.read_text()
    ctx.check("every target comes back as written, twice", all(text.count(t) == 2 for t in (
        "[f](file:///etc/hosts)", "[a](myapp://x)", "[w](https://example.com/a)")), repr(text))
    ctx.check("no blanked target and not the page's address", "]()" not in text and "tolv://" not in text, repr(text))

    # A middle-click pastes the primary selection: the webview's own HTML of what was selected, not the editor's.
    app.key("ctrl+a")
    settled(app)
    caret_at_end(app)
    app.key("End")
    settled(app)
    spot = app.eval("""const r = [...document.querySelectorAll(args.editor + " p")].at(-1).getBoundingClientRect();
        return [Math.round(r.right - 2), Math.round(r.y + r.height / 2)];""", editor=EDITOR)
    app.click(*spot, button=2)
    middle = wait(app, "document.querySelectorAll(args.editor + ' p').length > 2", editor=EDITOR)
    saved(app, save(app))
    text = doc.read_text()
    ctx.check("a middle-click paste keeps every target as written and never writes the page's address",
              bool(middle) and text.count("[f](file:///etc/hosts)") == text.count("see") > 2
              and text.count("[a](myapp://x)") == text.count("see") and "tolv://" not in text and "]()" not in text,
              repr(text))
    app.quit()


TASK_BOX = """const li = document.querySelector(args.editor + ' li[data-item-type="task"]');
const r = li.getBoundingClientRect();
const rootFont = parseFloat(getComputedStyle(document.documentElement).fontSize);
const font = parseFloat(getComputedStyle(li).fontSize);
const offset = parseFloat(getComputedStyle(li).getPropertyValue("--reader-task-checkbox-offset")) || 1.72;
return [Math.round(r.left - offset * rootFont + 8), Math.round(r.top + 0.34 * font + 8)];"""

LANGUAGE_BUTTON = """const b = document.querySelector(args.root + " .language-button").getBoundingClientRect();
return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];"""


def read_only_surface(ctx, folder):
    # An unclosed fence keeps the rich surface read-only: the text shows, nothing may change it.
    doc = folder / "locked.md"
    source = "- [ ] task\n\n```js\nx\n```\n\n```\nopen\n"
    doc.write_text(source)
    app = ctx.start([doc])
    app.wait_window("main")
    root = ".rich-editor-root"
    locked = wait(app, "document.querySelector(args.root + '[data-read-only=true] li[data-item-type=task]') !== null",
                  root=root)
    ctx.check("the surface is read-only", bool(locked))
    if not locked:
        app.quit()
        return
    app.click(*app.eval(TASK_BOX, editor=root))
    app.click(*app.eval(LANGUAGE_BUTTON, root=root))
    settled(app)
    state = app.value("""(() => ({ checked: document.querySelector(args.root + ' li[data-item-type="task"]').dataset.checked,
        picker: document.querySelector(args.root + " .language-picker") !== null,
        label: document.querySelector(args.root + " .language-button").textContent }))()""", root=root)
    ctx.check("a click on the task box ticks nothing", state["checked"] == "false", state)
    ctx.check("the language button opens no picker and keeps its label",
              not state["picker"] and state["label"] == "js", state)
    ctx.check("the document is unchanged", app.value(DIRTY) == "false" and doc.read_text() == source)
    app.snapshot(str(ctx.art / "kept-data-read-only.png"))
    app.quit()


def lossy_file(ctx, folder):
    doc = folder / "cafe.md"
    original = b"Caf\xe9 ok\n"
    doc.write_bytes(original)
    app = open_rich(ctx, doc, init_script=str(TOASTS))
    told = wait(app, "window.__toastsSeen.some((t) => t.includes('not valid UTF-8'))")
    ctx.check("opening says the file is not valid UTF-8", bool(told), app.value("window.__toastsSeen"))
    caret_at_end(app)
    app.type("!", delay_ms=20)
    wait(app, DIRTY + " === 'true'")

    app.key("ctrl+s")
    question = wait_dialog(app)
    ctx.check("Ctrl+S asks first, naming the byte", question is not None
              and question.get("title") == "Replace bytes that are not UTF-8?"
              and "1 byte(s)" in (question.get("text") or "") and question.get("buttons") == ["Save", "Cancel"],
              question)
    if question:
        app.snapshot(str(ctx.art / "kept-data-lossy-question.png"), full=True)
        since = last_seq(app)
        app.answer_dialog("Cancel")
        settled(app)
        ctx.check("Cancel writes nothing", doc.read_bytes() == original and app.value(DIRTY) == "true"
                  and not any(e["cmd"] == "save_document" for e in app.command_log(since=since)), doc.read_bytes())

    since = save(app)
    question = wait_dialog(app)
    if question:
        app.answer_dialog("Save")
    saved(app, since)
    ctx.check("Save writes the text as shown", doc.read_bytes() == "Caf\ufffd ok!\n".encode(), doc.read_bytes())
    # The file is UTF-8 now: the next save asks nothing.
    app.type("?", delay_ms=20)
    wait(app, DIRTY + " === 'true'")
    saved(app, save(app))
    ctx.check("the next save asks nothing", not app.dialogs() and doc.read_bytes().endswith(b"?\n"),
              (doc.read_bytes(), app.dialogs(), app.value(DIRTY), app.value(EDITOR_TEXT),
               app.value("document.querySelector('.toast')?.textContent ?? null"),
               [(e["cmd"], e.get("ok"), e.get("error"), e.get("args")) for e in app.command_log()][-6:]))
    app.quit()


def typed_spaces(ctx, folder):
    # The engine keeps a typed space that would collapse (doubled, or last in its line) visible by typing U+00A0
    # instead, unless the text keeps its white space; the editor then saved bytes the user never typed.
    doc = folder / "spaces.md"
    source = "Words  with two spaces here.\n\nSecond paragraph.\n"
    doc.write_text(source)
    app = open_rich(ctx, doc)
    caret_at_end(app)
    app.type(" tail  two ")
    shown = wait(app, "document.querySelector(args.editor)?.textContent.replace(/\u00a0/g, ' ').includes('tail  two ')",
                 editor=EDITOR)
    app.key("BackSpace")
    app.type(" x")
    wait(app, "document.querySelector(args.editor)?.textContent.replace(/\u00a0/g, ' ').includes('two x')",
         editor=EDITOR)
    text = doc.read_bytes().decode("utf-8", "replace") if saved(app, save(app)) else ""
    ctx.check("typed spaces are saved as the spaces typed, the untouched ones as they were",
              bool(shown) and text == "Words  with two spaces here.\n\nSecond paragraph. tail  two x\n", repr(text))
    app.quit()


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def run(ctx):
    folder = fresh(ctx.art / "docs" / "kept-data")
    copy_and_paste_links(ctx, folder)
    read_only_surface(ctx, folder)
    lossy_file(ctx, folder)
    typed_spaces(ctx, folder)
