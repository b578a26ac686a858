"""A document's life in the real engine, on real files: two documents at start-up, an edit saved with its BOM and
CRLF line endings kept, outside rewrites with and without local edits, a deleted file written back, a second launch
handing a document over, and a quit that a window with unsaved edits refuses."""
import os
import pathlib
import subprocess
import time

from tolv_driver import DriverError
from waiting import PATIENCE, poll

STATE = """(() => { const w = document.querySelector("[data-window]"); const s = document.querySelector(".editor-document-surface");
  return w && { id: w.dataset.documentId, dirty: w.dataset.dirty, conflict: w.dataset.conflict,
    text: s ? s.textContent : null, heading: s?.querySelector("h1")?.textContent ?? null,
    toast: document.querySelector(".toast")?.textContent ?? null }; })()"""
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""


def labels(app):
    return [w["label"] if isinstance(w, dict) else w for w in app.windows()]


def wait_for(app, condition, label="main", timeout=PATIENCE, **args):
    try:
        return app.wait(condition, label=label, timeout=timeout, **args)
    except DriverError:
        return None


def state(app, label="main"):
    return app.value(STATE, label=label)


def click(app, selector, label="main"):
    app.click(*app.eval(CENTER, label=label, selector=selector), label=label)


def save_from_menu(app, label="main"):
    click(app, '[data-control="moreActions"]', label)
    app.wait('document.querySelector("[data-action=saveDocument]")', label=label)
    click(app, '[data-action="saveDocument"]', label)


def type_at_end(app, text, label="main"):
    """Types at the end of the document in the rich editor; answers once the page holds all of it. The driver is
    done when X has delivered the keys, but the web process takes them in one by one later: the next step must not
    overtake them."""
    wait_for(app, "document.querySelector(args.editor)", label=label, editor=EDITOR)
    click(app, EDITOR, label)
    app.key("ctrl+End", label=label)
    app.type(text, label=label)
    return wait_for(app, "document.querySelector(args.editor)?.textContent.endsWith(args.text)", label=label,
                    editor=EDITOR, text=text)


def crlf_only(data):
    return data.count(b"\n") == data.count(b"\r\n")


def rewrite(path, data):
    """An outside program replaces the file; its time moves on even on a coarse clock."""
    path.write_bytes(data)
    later = time.time() + 5
    os.utime(path, (later, later))


def run(ctx):
    docs = ctx.art / "docs" / "lifecycle"
    docs.mkdir(parents=True, exist_ok=True)
    alpha, beta, gamma = docs / "alpha.md", docs / "beta.md", docs / "gamma.md"
    alpha.write_bytes("\ufeff# Alpha\r\n\r\nFirst line\r\n".encode("utf-8"))
    beta.write_text("# Beta\n")
    gamma.write_text("# Gamma\n")

    app = ctx.start([alpha, beta])
    app.wait_window("main")
    shown = wait_for(app, '(%s)?.text?.includes("First line") && %s' % (STATE, STATE))
    ctx.check("the first start-up document opens in this window", shown and shown["heading"] == "Alpha", shown)
    poll(lambda: len(labels(app)) >= 2)
    others = [l for l in labels(app) if l != "main"]
    ctx.check("the second start-up document opens in a window of its own", len(others) == 1, labels(app))
    second = others[0] if others else "main"
    app.wait_window(second)
    shown2 = wait_for(app, '(%s)?.heading === "Beta" && %s' % (STATE, STATE), label=second)
    ctx.check("that window shows the second document", shown2 is not None, state(app, second))
    app.snapshot(str(ctx.art / "lifecycle-start.png"))

    # Edit with real keys and save with a real click: the BOM and CRLF line endings stay.
    type_at_end(app, "Added")
    edited = wait_for(app, '(%s).dirty === "true" && (%s).text.endsWith("Added")' % (STATE, STATE))
    ctx.check("typing makes the document unsaved", edited, state(app))
    save_from_menu(app)
    saved = wait_for(app, '(%s).dirty === "false"' % STATE)
    data = alpha.read_bytes()
    ctx.check("Save clears the unsaved mark", saved, state(app))
    ctx.check("the file holds the new text with its BOM and CRLF line endings",
              data.startswith("\ufeff# Alpha\r\n\r\nFirst lineAdded".encode("utf-8")) and crlf_only(data), data)

    # An outside rewrite without local edits reloads with a toast.
    rewrite(alpha, "\ufeff# Alpha\r\n\r\nFrom outside\r\n".encode("utf-8"))
    reloaded = wait_for(app, '(%s).text.includes("From outside") && (%s)' % (STATE, STATE))
    ctx.check("an outside change reloads a document without edits",
              reloaded and reloaded["dirty"] == "false" and reloaded["conflict"] == "none", state(app))
    ctx.check("and says so", reloaded and reloaded["toast"] == "This file was changed by another app.", reloaded)

    # A second launch hands a document over; it opens once, in a new window beside the saved document.
    before = labels(app)
    later = subprocess.run([str(pathlib.Path(ctx.program).with_name("tolv")), str(gamma)], timeout=PATIENCE,
                           capture_output=True, text=True, env={**os.environ, "TOLV_E2E_DRIVER": ""})
    # The window that takes the request, its document shown and the request discarded: whatever the host made
    # of the request is in the list of windows by then.
    poll(lambda: len(labels(app)) > len(before))
    # A window the host has just listed may not take a script yet: it is waited for first, or the wait below fails
    # at once and the check reads a window still loading.
    for label in [l for l in labels(app) if l not in before]:
        app.wait_window(label)
        wait_for(app, '(%s)?.heading === "Gamma"' % STATE, label=label)
    poll(lambda: any(e["cmd"] == "discard_open_document_request" for e in app.command_log()))
    new = [l for l in labels(app) if l not in before]
    gamma_windows = [l for l in labels(app) if (state(app, l) or {}).get("heading") == "Gamma"]
    ctx.check("a second launch exits at once", later.returncode == 0, later.stderr)
    ctx.check("its document opens once, in a new window", len(new) == 1 and gamma_windows == new, (new, gamma_windows))
    log = app.command_log()
    discarded = [e["args"]["id"] for e in log if e["cmd"] == "discard_open_document_request"]
    ctx.check("each open request is handled and discarded at the host once",
              len(discarded) == len(set(discarded)) >= 1, discarded)
    for label in new:
        app.close_window(label)

    # Local edits, then an outside rewrite: the conflict, and the edits stay.
    type_at_end(app, " mine")
    wait_for(app, '(%s).dirty === "true"' % STATE)
    rewrite(alpha, b"# Rewritten again\n")
    changed = wait_for(app, '(%s).conflict === "changed" && (%s)' % (STATE, STATE))
    ctx.check("an outside change under local edits shows the conflict and keeps the edits",
              changed and changed["text"].endswith("From outside mine"), state(app))
    app.snapshot(str(ctx.art / "lifecycle-conflict.png"))

    # The file goes: "missing"; Save writes it back.
    alpha.unlink()
    missing = wait_for(app, '(%s).conflict === "missing"' % STATE)
    ctx.check("a deleted file shows as missing", missing, state(app))
    save_from_menu(app)
    wait_for(app, '(%s).dirty === "false"' % STATE)
    back = alpha.read_bytes() if alpha.exists() else None
    ctx.check("Save writes the missing file back with the edits",
              back is not None and back.startswith("\ufeff# Alpha\r\n\r\nFrom outside mine".encode("utf-8"))
              and crlf_only(back), back)

    # Quit with the other window unsaved: it asks there, and Cancel keeps it open while the rest close.
    type_at_end(app, "unsaved", label=second)
    wait_for(app, '(%s).dirty === "true"' % STATE, label=second)
    app.eval("""const b = window.__TOLV_BRIDGE__; const self = b.label;
      for (const l of await b.invoke("plugin:window|get_all_windows")) if (l !== self) await b.invoke("plugin:window|close", { label: l });
      await b.invoke("plugin:window|close", {}); return true;""")
    dialog = None
    try:
        dialog = app.wait_dialog()
    except DriverError:
        pass
    ctx.check("quitting asks in the window with unsaved edits", dialog is not None and "Unsaved changes" in str(dialog),
              dialog)
    if dialog is not None:
        app.answer_dialog("Cancel")
    poll(lambda: "main" not in labels(app))
    left = labels(app)
    ctx.check("Cancel keeps that window open while the clean one closes", left == [second],
              {l: state(app, l) for l in left})
    kept = state(app, second) if second in left else None
    ctx.check("and its edits stay", kept and kept["heading"] == "Betaunsaved" and kept["dirty"] == "true", kept)
