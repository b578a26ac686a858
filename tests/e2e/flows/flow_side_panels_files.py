"""The side panels over real files in the real engine: the source panel edits the document and keeps its width in
bounds and holds the preview keys back, the conflict bar's Keep Editing and Reload Disk Version, a burst of files made by another process refreshes
the file browser once, deleting the open document with unsaved edits asks first (Enter in either question keeps
everything), and files dropped on the recent panel are listed, not opened (pictures of each step kept)."""
import os
import shutil
import subprocess
import sys
import time

from tolv_driver import DriverError
from waiting import PATIENCE, poll

CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
WINDOW = """(() => { const w = document.querySelector("[data-window]");
  return { id: w.dataset.documentId, dirty: w.dataset.dirty, conflict: w.dataset.conflict }; })()"""
SOURCE = 'document.querySelector(".source-panel textarea.source-fallback-editor")'
PREVIEW = '!!document.querySelector(".rich-editor-preview-surface .document-preview-surface")'
ROWS = '[...document.querySelectorAll(".file-browser-row")].map((b) => b.textContent)'


def wait_for(app, condition, timeout=PATIENCE, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


def dialog(app, timeout=PATIENCE):
    try:
        return app.wait_dialog(timeout=timeout)
    except DriverError:
        return None


def click(app, selector):
    app.click(*app.eval(CENTER, selector=selector))


def click_button(app, scope, text):
    spot = app.eval("""const b = [...document.querySelectorAll(args.scope + " button")].find((x) => x.textContent === args.text);
      if (!b) return null; const r = b.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];""",
                    scope=scope, text=text)
    if spot:
        app.click(*spot)
    return spot is not None


def settled(app):
    """Two frames drawn, then one more question to the host: the host answers it after anything the page asked
    before, so the command log then holds all of that."""
    app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
             " await window.__TOLV_BRIDGE__.invoke('load_settings'); return 1;")


# Counts the preview keys as the page takes them in, before any handler of the program.
COUNT_PREVIEW_KEYS = """window.__previewKeys = 0;
addEventListener("keydown", (e) => { if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === "e") window.__previewKeys += 1; },
  true);
return 1;"""

# The file browser's changes as the page hears them, with the program's own wait after each (120 ms, restarted by
# the next): once this one has run out after the last change, so has the program's, which started first.
COUNT_CHANGES = """window.__changes = 0; window.__changesQuiet = -1;
let timer;
await window.__TOLV_BRIDGE__.listen("file_browser_changed", () => {
  window.__changes += 1;
  clearTimeout(timer);
  const seen = window.__changes;
  timer = setTimeout(() => { window.__changesQuiet = seen; }, 120);
});
return 1;"""


def last_seq(app):
    log = app.command_log()
    return log[-1]["seq"] if log else 0


def open_source_panel(app):
    if not app.value("!!" + SOURCE):
        app.key("ctrl+e")
    return wait_for(app, SOURCE + "?.value")


def type_in_source(app, text):
    """Types at the end of the source panel; answers once the page holds all of it (the web process takes the
    keys in later than X delivers them)."""
    click(app, ".source-panel textarea.source-fallback-editor")
    app.key("ctrl+End")
    app.type(text)
    return wait_for(app, SOURCE + "?.value.endsWith(args.text)", text=text)


def rewrite(path, text):
    """An outside program replaces the file; its time moves on even on a coarse clock."""
    path.write_text(text)
    later = time.time() + 5
    os.utime(path, (later, later))


def poll_dialogs_closed(app, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not app.dialogs():
            return True
        time.sleep(0.05)
    return False


def row_menu(app, name, item):
    x, y = app.eval(CENTER, selector='.file-browser-row[title$="/%s"]' % name)
    app.click(x, y, button=3)
    wait_for(app, 'document.querySelectorAll(".file-browser-context-menu [role=menuitem]").length === 2')
    return click_button(app, ".file-browser-context-menu", item)


def run(ctx):
    docs = (ctx.art / "docs" / "side-panels-files").resolve()
    shutil.rmtree(docs, ignore_errors=True)
    docs.mkdir(parents=True)
    main = docs / "main.md"
    main.write_text("# Main\n\nFirst paragraph.\n")
    other = docs / "other.md"
    other.write_text("# Other\n")
    data = (ctx.art / "side-panels-files-data").resolve()
    shutil.rmtree(data, ignore_errors=True)
    data.mkdir(parents=True)
    app = ctx.start([main], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    wait_for(app, 'document.querySelector("[data-window]")?.dataset.documentId')
    wait_for(app, "document.documentElement.dataset.theme")

    # The source panel: 450 px at first, typing reaches the document, the handle stops at 720 px.
    shown = open_source_panel(app)
    ctx.check("Ctrl+E shows the document's source in the panel", shown == "# Main\n\nFirst paragraph.\n", shown)
    width = app.value('document.querySelector(".source-panel").getBoundingClientRect().width')
    ctx.check("the source panel opens 450 px wide", abs(width - 450) < 1, width)
    typed = type_in_source(app, "Mine.")
    dirty = wait_for(app, '(%s).dirty === "true"' % WINDOW)
    ctx.check("typing in the source panel edits the document", typed and dirty, app.value(WINDOW))
    # The handle's outer half lies beyond the panel's clipped edge: press on its inner half.
    hx, hy = app.eval(CENTER, selector=".source-panel-resize-handle")
    app.drag((hx - 3, hy), (hx - 3 + 500, hy))
    wide = wait_for(app, 'document.querySelector(".source-panel").getBoundingClientRect().width > 700 && '
                         '(({ x, width }) => [x, width])(document.querySelector(".source-panel").getBoundingClientRect())')
    ctx.check("dragging the handle 500 px to the right stops at 720 px, the panel still in the window",
              wide is not None and abs(wide[1] - 720) < 1 and wide[0] >= 0, wide)
    app.snapshot(ctx.art / "side-panels-source-panel.png")
    app.key("ctrl+shift+o")
    wait_for(app, 'document.querySelector(".toc-sidebar") && !document.querySelector(".source-panel")')
    app.key("ctrl+e")
    reopened = wait_for(app, SOURCE + "?.value")
    width = app.value('document.querySelector(".source-panel")?.getBoundingClientRect().width ?? 0')
    ctx.check("the contents key commits the panel's edit, and the panel reopens at its last width",
              reopened == "# Main\n\nFirst paragraph.\nMine." and abs(width - 720) < 1, [reopened, width])

    # The hidden preview keys (Ctrl+Shift+E twice) do nothing while the source panel is open, and work once it closed.
    app.eval(COUNT_PREVIEW_KEYS)
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    wait_for(app, "window.__previewKeys >= 2")
    settled(app)
    ctx.check("the preview keys do nothing while the source panel is open", app.value(PREVIEW) is False)
    app.key("ctrl+e")
    wait_for(app, "!" + SOURCE)
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    ctx.check("with the panel closed they show the preview", wait_for(app, PREVIEW) is not None)
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    wait_for(app, "!%s && !!document.querySelector('.rich-editor-live-surface.is-ready')" % PREVIEW)

    # An outside change under local edits: the bar; Keep Editing hides it until the next check; Reload asks first.
    rewrite(main, "# Main\n\nChanged outside.\n")
    bar = wait_for(app, 'document.querySelector(".conflict-bar")?.textContent')
    ctx.check("an outside change under local edits shows the conflict bar",
              bar == "This file was changed by another app.Reload Disk VersionKeep EditingSave As", bar)
    app.snapshot(ctx.art / "side-panels-conflict-bar.png")
    click_button(app, ".conflict-bar", "Keep Editing")
    gone = wait_for(app, '!document.querySelector(".conflict-bar") && (%s)' % WINDOW)
    ctx.check("Keep Editing hides the bar and keeps the edits", gone and gone["dirty"] == "true", gone)
    back = wait_for(app, '!!document.querySelector(".conflict-bar")')
    ctx.check("the bar comes back at the next check while the file still differs", back is not None)
    click_button(app, ".conflict-bar", "Reload Disk Version")
    asked = dialog(app)
    ctx.check("Reload Disk Version asks about the unsaved edits first", asked and asked["title"] == "Unsaved changes", asked)
    if asked:
        app.answer_dialog("Discard")
    reloaded = wait_for(app, '!document.querySelector(".conflict-bar") && (%s).dirty === "false" && (%s)' % (WINDOW, WINDOW))
    text = open_source_panel(app)
    ctx.check("and then shows the disk's version without the bar",
              reloaded and reloaded["conflict"] == "none" and text == "# Main\n\nChanged outside.\n", [reloaded, text])
    app.key("ctrl+e")
    wait_for(app, "!" + SOURCE)

    # Ten files made at once by another process: one refresh of the folder.
    app.key("ctrl+shift+f")
    wait_for(app, '%s.includes("main.md")' % ROWS)
    app.eval(COUNT_CHANGES)
    since = last_seq(app)
    subprocess.run([sys.executable, "-c", "import pathlib, sys\n"
                    "for i in range(10): pathlib.Path(sys.argv[1], 'burst-%02d.md' % i).write_text('# %d\\n' % i)",
                    str(docs)], check=True, timeout=PATIENCE)
    listed = wait_for(app, '%s.filter((n) => n.startsWith("burst-")).length === 10' % ROWS)
    # Every change heard, the wait after the last one over, and its refresh answered.
    wait_for(app, "window.__changes >= 10 && window.__changesQuiet === window.__changes")
    settled(app)
    refreshes = [e for e in app.command_log(since=since) if e["cmd"] == "refresh_file_browser_directory"]
    ctx.check("a burst of 10 new files is listed after one refresh", listed is not None and len(refreshes) == 1,
              [len(refreshes), app.value(ROWS)])
    app.snapshot(ctx.art / "side-panels-file-browser-burst.png")

    # Deleting the open document with unsaved edits: Delete, then the unsaved-changes question; Cancel keeps both.
    open_source_panel(app)
    typed = type_in_source(app, " Again.")
    app.key("ctrl+shift+f")
    wait_for(app, '%s.includes("main.md") && (%s).dirty === "true"' % (ROWS, WINDOW))
    before = app.value(WINDOW)
    ctx.check("the file browser reopens over the edited document", typed and before["dirty"] == "true",
              [typed, before, app.value('[document.activeElement?.className, %s?.value, !!document.querySelector(".file-browser-sidebar")]' % SOURCE)])
    # Enter in either question takes its safe answer: nothing is deleted, nothing discarded. What an answer
    # started is in the command log by the time the next question shows (the page asks in order).
    burst = docs / "burst-00.md"
    since = last_seq(app)
    row_menu(app, burst.name, "Delete")
    asked = dialog(app)
    if asked:
        app.dialog_key("Return")
    closed = poll_dialogs_closed(app)
    row_menu(app, "main.md", "Delete")
    if dialog(app):
        app.answer_dialog("Delete")
    unsaved = dialog(app)
    done = [e["cmd"] for e in app.command_log(since=since) if e["cmd"] in ("delete_file_browser_entry", "save_document")]
    ctx.check("Enter in the delete question keeps the file", asked and closed and done == [] and burst.exists(),
              [asked, closed, done, burst.exists()])
    since = last_seq(app)
    if unsaved:
        app.dialog_key("Return")
    closed = poll_dialogs_closed(app)
    row_menu(app, "main.md", "Delete")
    first = dialog(app)
    done = [e["cmd"] for e in app.command_log(since=since) if e["cmd"] in ("delete_file_browser_entry", "save_document")]
    ctx.check("Enter in the unsaved-changes question keeps the file and the edited document",
              unsaved and unsaved["title"] == "Unsaved changes" and closed and done == [] and main.exists()
              and app.value(WINDOW) == before, [unsaved, closed, done, main.exists(), app.value(WINDOW)])
    ctx.check("Delete asks first", first and first["text"] == "Delete main.md?" and "Delete" in first["buttons"], first)
    if first:
        app.answer_dialog("Delete")
    second = dialog(app)
    ctx.check("then asks about the unsaved edits", second and second["title"] == "Unsaved changes", second)
    if second:
        app.answer_dialog("Cancel")
    poll(lambda: not app.dialogs())
    settled(app)
    kept = app.value(WINDOW)
    ctx.check("Cancel keeps the file and the edited document", main.exists() and kept == before, [main.exists(), kept])
    row_menu(app, "main.md", "Delete")
    asked = [dialog(app)]
    if asked[-1]:
        app.answer_dialog("Delete")
        asked.append(dialog(app))
    # The second question is the unsaved-changes one; Discard is the answer this check is about.
    if len(asked) == 2 and asked[1] and asked[1]["title"] == "Unsaved changes":
        app.answer_dialog("Discard")
    emptied = wait_for(app, '(%s).id !== args.id && !%s.includes("main.md") && (%s)' % (WINDOW, ROWS, WINDOW), id=before["id"])
    ctx.check("Discard deletes the file and leaves a new untitled document",
              emptied and not main.exists() and emptied["dirty"] == "false" and emptied["conflict"] == "none",
              [main.exists(), emptied, asked])
    app.snapshot(ctx.art / "side-panels-file-browser-deleted.png")

    # Dropped on the open recent panel: listed once, approvals given back, nothing opened.
    app.key("ctrl+shift+r")
    wait_for(app, 'document.querySelector(".recent-sidebar")')
    extra = docs / "report.docx"
    extra.write_bytes(b"PK\x03\x04")
    before = app.value(WINDOW)
    since = last_seq(app)
    x, y = app.eval(CENTER, selector=".recent-sidebar")
    app.drop([other, other, extra], x, y)
    listed = wait_for(app, '[...document.querySelectorAll(".recent-document-button")].filter((b) => b.title === args.path).length',
                      path=str(other))
    settled(app)
    log = app.command_log(since=since)
    calls = {name: [e["args"] for e in log if e["cmd"] == name]
             for name in ("record_recent_document", "revoke_import_paths", "revoke_open_paths", "open_document")}
    ctx.check("files dropped on the recent panel are listed once and opened nowhere",
              listed == 1 and len(calls["record_recent_document"]) == 1 and calls["open_document"] == []
              and app.value(WINDOW) == before, [listed, calls])
    ctx.check("the drop gives back its import and open approvals",
              calls["revoke_import_paths"] == [{"paths": [str(extra)]}] and calls["revoke_open_paths"] == [{"paths": [str(other)]}],
              calls)
    title = app.value('document.querySelector(".recent-document-title")?.textContent ?? null')
    ctx.check("the dropped entry shows its name without the extension", title == "other", title)
    app.snapshot(ctx.art / "side-panels-recent-drop.png")
    app.quit()
