"""Several windows in one web process: each window's commands and title stay its own, closing the first window
leaves the others working (and a new window still joins them), and a web process that dies takes every window's
page, which each window loads again with its own document, saying that unsaved changes are lost."""
import os
import pathlib
import signal
import subprocess
import time

from flows.flow_document_lifecycle import STATE, labels, save_from_menu, type_at_end, wait_for
from processes import web_processes

SHOWN = '(%s)?.heading === args.heading && (%s).dirty === "false" && (%s)' % (STATE, STATE, STATE)
LOST = "This window's page stopped working and has been loaded again. Changes not saved in this window are lost."


def shows(app, label, heading):
    return wait_for(app, SHOWN, label=label, heading=heading)


def title_of(app, label):
    return next((w["title"] for w in app.windows() if w["label"] == label), None)


def wait_windows(app, count, before=()):
    """The labels of the windows opened since `before`, once there are `count` of them, in creation order."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        new = [l for l in labels(app) if l not in before]
        if len(new) >= count:
            return new
        time.sleep(0.05)
    return [l for l in labels(app) if l not in before]


def hand_over(ctx, app, path):
    """A second launch hands the document over, as from a file manager; answers the new window's label."""
    before = labels(app)
    later = subprocess.run([str(pathlib.Path(ctx.program).with_name("tolv")), str(path)], timeout=30,
                           capture_output=True, text=True, env={**os.environ, "TOLV_E2E_DRIVER": ""})
    new = wait_windows(app, 1, before)
    return new[0] if later.returncode == 0 and new else None


def edit_and_save(app, label, text):
    typed = type_at_end(app, text, label=label)
    save_from_menu(app, label)
    return typed and wait_for(app, '(%s).dirty === "false"' % STATE, label=label)


def saves_by_window(app, since):
    return sorted((e["label"], os.path.basename(e["args"]["request"]["path"])) for e in app.command_log(since)
                  if e["cmd"] == "save_document" and e["ok"])


def loaded_count(app, label):
    return sum(1 for e in app.events("loaded") if e["label"] == label)


def last_seq(app):
    log = app.command_log()
    return log[-1]["seq"] if log else 0


def run(ctx):
    docs = ctx.art / "docs" / "window-processes"
    docs.mkdir(parents=True, exist_ok=True)
    files = {name: docs / ("%s.md" % name) for name in ("alpha", "beta", "gamma", "delta")}
    for name, path in files.items():
        path.write_text("# %s\n\nLine of %s\n" % (name.title(), name))

    app = ctx.start([files["alpha"], files["beta"], files["gamma"]])
    app.wait_window("main")
    opened = wait_windows(app, 3)
    beta, gamma = (opened[1:] + [None, None])[:2]
    for label in opened:
        app.wait_window(label)
    ctx.check("three windows show their documents",
              len(opened) == 3 and all(shows(app, l, h) for l, h in zip(opened, ("Alpha", "Beta", "Gamma"))), opened)
    shared = web_processes(app.proc.pid)
    ctx.check("three windows share one web process", len(shared) == 1, shared)

    # Edits and saves in two windows at once: each lands in its own window's file, under its own label.
    since = last_seq(app)
    saved = [edit_and_save(app, "main", " from alpha"), edit_and_save(app, beta, " from beta")]
    texts = {name: path.read_text() for name, path in files.items()}
    ctx.check("each window's edit is saved to its own file, the third file untouched",
              all(saved) and texts["alpha"] == "# Alpha\n\nLine of alpha from alpha\n"
              and texts["beta"] == "# Beta\n\nLine of beta from beta\n" and texts["gamma"] == "# Gamma\n\nLine of gamma\n",
              [saved, texts])
    ctx.check("the host takes each save as its own window's", saves_by_window(app, since) ==
              sorted([("main", "alpha.md"), (beta, "beta.md")]), saves_by_window(app, since))
    titles = [title_of(app, l) or "" for l in ("main", beta, gamma)]
    ctx.check("each window's title names its own document",
              [t.rsplit("/", 1)[-1] for t in titles] == ["alpha.md", "beta.md", "gamma.md"], titles)

    # The first window, whose process the others joined, goes first.
    app.close_window("main")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and "main" in labels(app):
        time.sleep(0.05)
    ctx.check("the first window closes", "main" not in labels(app), labels(app))
    since = last_seq(app)
    again = edit_and_save(app, beta, " again")
    ctx.check("a window opened after it still edits and saves its own document",
              again and files["beta"].read_text() == "# Beta\n\nLine of beta from beta again\n"
              and saves_by_window(app, since) == [(beta, "beta.md")], files["beta"].read_text())
    delta = hand_over(ctx, app, files["delta"])
    app.wait_window(delta)
    ctx.check("a window opened after the first closed shows its document", shows(app, delta, "Delta"),
              app.value(STATE, label=delta))
    after_close = web_processes(app.proc.pid)
    ctx.check("and joins the remaining windows' web process", after_close == shared, [shared, after_close])

    # An unsaved edit, then the shared web process dies.
    unsaved = type_at_end(app, " unsaved", label=gamma)
    ctx.check("an edit left unsaved", unsaved and wait_for(app, '(%s).dirty === "true"' % STATE, label=gamma), unsaved)
    windows = [beta, gamma, delta]
    for l in windows:
        app.eval("window.__before_loss = true; return 1;", label=l)
    loads = {l: loaded_count(app, l) for l in windows}
    for pid in after_close:
        os.kill(pid, signal.SIGKILL)
    messages = []
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and len(messages) < len(windows):
        found = app.dialogs()
        if found:
            messages.append(found[0]["text"])
            app.answer_dialog("OK")
        else:
            time.sleep(0.05)
    ctx.check("every window says its page was lost and loaded again", messages == [LOST] * len(windows), messages)
    # A question to a page still loading would go to the page being replaced: each window's new page first.
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and any(loaded_count(app, l) <= loads[l] for l in windows):
        time.sleep(0.05)
    back = {l: shows(app, l, heading) for l, heading in zip(windows, ("Beta", "Gamma", "Delta"))}
    ctx.check("every window shows its own document again", all(back.values()),
              {l: app.value(STATE, label=l) for l in windows})
    fresh = [app.value("window.__before_loss === undefined", label=l) for l in windows]
    ctx.check("in a new page", all(fresh), fresh)
    ctx.check("the unsaved edit is gone and its file untouched",
              back[gamma] and "unsaved" not in back[gamma]["text"]
              and files["gamma"].read_text() == "# Gamma\n\nLine of gamma\n", back[gamma])
    since = last_seq(app)
    revived = [edit_and_save(app, delta, " after"), edit_and_save(app, gamma, " after")]
    ctx.check("after the reload each window edits and saves its own document",
              all(revived) and files["delta"].read_text() == "# Delta\n\nLine of delta after\n"
              and files["gamma"].read_text() == "# Gamma\n\nLine of gamma after\n"
              and saves_by_window(app, since) == sorted([(delta, "delta.md"), (gamma, "gamma.md")]),
              [revived, saves_by_window(app, since)])
    reloaded = web_processes(app.proc.pid)
    ctx.check("the reloaded windows share one web process again", len(reloaded) == 1 and reloaded != after_close,
              [after_close, reloaded])
