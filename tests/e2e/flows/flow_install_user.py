"""The per-user installation (scripts/install-user, `make install-user`) into a private home: the version tree
with its `current` link and marker, the desktop file with an absolute Exec, the icons; GIO then knows the program,
the settings window offers the association instead of saying the program is not installed, and its button makes
the program the default for text/markdown as GIO reads it back."""
import json
import os
import pathlib
import re
import shutil
import subprocess

from tolv_driver import DriverError
from waiting import poll

ROOT = pathlib.Path(__file__).resolve().parents[3]
MESSAGES = ROOT / "web" / "src" / "index" / "messages" / "en.ts"
APP_ID = "com.quorbitlab.tolv"


def message(key):
    m = re.search(r'^  %s: (".*"),$' % key, MESSAGES.read_text(encoding="utf-8"), re.M)
    return json.loads(m.group(1)) if m else None


def gio_default(env):
    out = subprocess.run(["gio", "mime", "text/markdown"], env=env, capture_output=True, text=True, timeout=30)
    m = re.search(r"Default application for .text/markdown.: (\S+)", out.stdout)
    return m.group(1) if m else None


def run(ctx):
    home = ctx.art / "install-user-home"
    shutil.rmtree(home, ignore_errors=True)
    data, config = home / ".local" / "share", home / ".config"
    data.mkdir(parents=True)
    config.mkdir(parents=True)
    env = {**os.environ, "HOME": str(home), "XDG_DATA_HOME": str(data), "XDG_CONFIG_HOME": str(config)}
    env.pop("XDG_DATA_DIRS", None)
    build = pathlib.Path(ctx.program).resolve().parents[2]
    done = subprocess.run(["bash", str(ROOT / "scripts" / "install-user"), str(build)], env=env, capture_output=True,
                          text=True, timeout=120)
    ctx.check("install-user runs without root and says where it put things", done.returncode == 0
              and "installed for" in done.stdout, (done.returncode, done.stdout, done.stderr))

    version = subprocess.run([str(build / "src" / "shell" / "tolv"), "--version"], capture_output=True, text=True,
                             timeout=30).stdout.strip().split(" ")[-1]
    tree = data / "tolv"
    current = tree / "current"
    ctx.check("the program sits in versions/<version>, current links to it, the tree is marked",
              current.is_symlink() and os.readlink(current) == "versions/" + version
              and os.access(tree / "versions" / version / "bin" / "tolv", os.X_OK) and (tree / "install.json").is_file(),
              sorted(str(p.relative_to(tree)) for p in tree.rglob("*")))
    desktop = data / "applications" / (APP_ID + ".desktop")
    text = desktop.read_text() if desktop.exists() else ""
    execs = re.findall(r"^Exec=(.*)$", text, re.M)
    ctx.check("the desktop file starts the current program by its absolute path",
              execs == ['"%s" %%F' % (current / "bin" / "tolv")] and "MimeType=text/markdown;" in text, execs)
    icons = sorted(p.parent.parent.name for p in (data / "icons" / "hicolor").glob("*/apps/%s.png" % APP_ID))
    ctx.check("the icons are installed in every size", icons == ["128x128", "256x256", "32x32", "64x64"], icons)
    ctx.check("GIO sees no default for text/markdown yet", gio_default(env) != APP_ID + ".desktop", gio_default(env))

    doc = ctx.art / "docs" / "install-user.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Installed\n")
    app = ctx.start([doc], env={"HOME": str(home), "XDG_DATA_HOME": str(data), "XDG_CONFIG_HOME": str(config)})
    app.wait_window("main")
    win = app.open("settings", section="general")
    app.wait_window(win)
    rows = '[...document.querySelectorAll(".setting-row-description")].map((d) => d.textContent)'
    try:
        app.wait("%s.includes(args.text)" % rows, label=win, text=message("fileAssociationDescription"))
    except DriverError:
        pass
    shown = app.value(rows, label=win)
    # Before the choice the row invites it, or names the program that opens Markdown files now.
    other = re.compile("^%s$" % re.escape(message("fileAssociationOther")).replace(re.escape("{{handler}}"), ".+"))
    ctx.check("installed, the settings window offers the association (not the not-installed note)",
              (message("fileAssociationDescription") in shown or any(other.match(d or "") for d in shown))
              and message("fileAssociationNotInstalled") not in shown, shown)
    spot = app.eval("""const b = [...document.querySelectorAll(".settings-secondary-action")]
        .find((e) => e.textContent.includes(args.text)); if (!b) return null; b.scrollIntoView({ block: "nearest" });
        const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];""",
                    label=win, text=message("fileAssociationAction"))
    if spot:
        app.click(spot[0], spot[1], label=win)
    # The click may reach the page after a first look would find the button idle: wait for what GIO reads.
    made = bool(spot) and poll(lambda: gio_default(env) == APP_ID + ".desktop")
    ctx.check("its button makes the program the default for text/markdown, as GIO reads it", made,
              (spot, gio_default(env)))
    try:
        app.wait("%s.includes(args.text)" % rows, label=win, timeout=20, text=message("fileAssociationCurrent"))
    except DriverError:
        pass
    after = app.value(rows, label=win)
    ctx.check("then the row says that Tolv opens Markdown files", message("fileAssociationCurrent") in after
              and after != shown, after)
    app.snapshot(ctx.art / "install-user-settings.png", label=win)
