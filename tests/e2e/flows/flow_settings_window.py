"""The settings window with real clicks and keys: it opens at a section, two quick changes are stored in order and
reach the document window, the font size follows the keyboard, Ctrl+W right after a change still stores it, the
language switch changes its texts; a picture of every section in English, Japanese and Korean."""
import json
import pathlib
import re
import time

from tolv_driver import DriverError
from waiting import PATIENCE, poll

ROOT = pathlib.Path(__file__).resolve().parents[3]
MESSAGES = ROOT / "web" / "src" / "index" / "messages"
SECTIONS = ("general", "reading", "print", "ai", "updates")
NAV_KEYS = {"general": "general", "reading": "reading", "print": "pdfExportSettings", "ai": "accountAndAi",
            "updates": "updates"}

CENTER = """
const el = document.querySelector(args.selector);
if (!el) return null;
el.scrollIntoView({ block: "nearest" });
const r = el.getBoundingClientRect();
return [r.x + r.width / 2, r.y + r.height / 2];
"""
SECTION = '(document.querySelector(".settings-section")?.dataset.section ?? null)'
NAV_TEXTS = '[...document.querySelectorAll(".settings-nav [data-message]")].map((e) => [e.dataset.message, e.textContent])'


def table(code):
    text = (MESSAGES / (code + ".ts")).read_text(encoding="utf-8")
    return {m.group(1): json.loads(m.group(2)) for m in re.finditer(r'^  (\w+): (".*"),$', text, re.M)}


def stored(path):
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None


def wait_for(predicate, timeout=PATIENCE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def run(ctx):
    data = ctx.art / "settings-data"
    settings_file = data / "com.quorbitlab.tolv" / "settings.json"
    doc = ctx.art / "docs" / "settings.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Settings\n\nBody text.\n")
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    app.eval('window.__seen = []; await window.__TOLV_BRIDGE__.listen("settings_changed", '
             '(e) => window.__seen.push(e.payload));')

    win = app.open("settings", section="print")
    app.wait_window(win)

    def click(selector, what):
        spot = None
        try:
            spot = app.wait("(() => { const r = (%s)(); return r; })()" % ("() => { " + CENTER + " }"),
                            label=win, selector=selector)
        except DriverError as error:
            ctx.check("%s: %s is on screen" % (what, selector), False, error)
            return False
        app.click(spot[0], spot[1], label=win)
        return True

    def section_is(name, timeout=PATIENCE):
        try:
            return app.wait("%s === args.name" % SECTION, label=win, timeout=timeout, name=name) is True
        except DriverError:
            return app.value(SECTION, label=win)

    shown = section_is("print")
    ctx.check("opened with section print, the print section shows", shown is True, shown)
    app.open("settings", section="ai")
    shown = section_is("ai")
    ctx.check("a later request for ai switches the open window to ai", shown is True, shown)

    # Two quick changes with real clicks: theme, then line height.
    click('.settings-nav-button[data-section="reading"]', "reading")
    section_is("reading")
    click('[role="radiogroup"] [data-value="dark"]', "theme dark")
    click('[role="radiogroup"] [data-value="relaxed"]', "line height relaxed")
    on_disk = wait_for(lambda: (s := stored(settings_file)) and s.get("line_height") == "relaxed" and s)
    ctx.check("settings.json holds the theme and the line height", bool(on_disk) and on_disk.get("theme") == "dark",
              on_disk)
    saves = [e for e in app.command_log() if e["label"] == win and e["cmd"] == "save_settings"]
    order = [(e["args"]["settings"]["theme"], e["args"]["settings"]["line_height"]) for e in saves]
    ctx.check("two saves, in the order of the changes", order == [("dark", "normal"), ("dark", "relaxed")], order)
    try:
        seen = app.wait('window.__seen.some((s) => s.theme === "dark" && s.line_height === "relaxed")')
    except DriverError:
        seen = app.value("window.__seen")
    ctx.check("the document window receives settings_changed with both", seen is True, seen)
    shown = app.value('document.documentElement.dataset.theme + " " + '
                      'document.querySelector(`[data-value="relaxed"]`).getAttribute("aria-checked")', label=win)
    ctx.check("the settings window shows the stored record (dark, relaxed checked)", shown == "dark true", shown)

    # The font size by keyboard on the slider (focused without a click: a click would move its thumb).
    before = (stored(settings_file) or {}).get("font_size", 16)
    app.eval('document.querySelector(".custom-slider").focus();', label=win)
    app.key("Right", "Right", label=win)
    want = min(24, before + 2)
    on_disk = wait_for(lambda: (s := stored(settings_file)) and s.get("font_size") == want and s)
    ctx.check("arrow keys on the slider store font size %d" % want, bool(on_disk), stored(settings_file))

    # The body font picker over the installed families: typed search, a picture, Escape closes it.
    click(".font-picker-trigger", "body font picker")
    try:
        listed = app.wait('document.querySelectorAll(".font-picker-menu [role=option]").length > 1 && '
                          '!document.querySelector(".font-picker-status")', label=win)
    except DriverError:
        listed = app.value('document.querySelector(".font-picker-menu")?.textContent ?? null', label=win)
    ctx.check("the font menu lists the installed families", listed is True, listed)
    focused = app.value('document.activeElement?.className ?? null', label=win)
    ctx.check("the search field has the focus", focused == "setting-input font-picker-search", focused)
    app.type("sans", label=win)
    try:
        matched = app.wait('(() => { const o = [...document.querySelectorAll(".font-picker-menu [role=option]")]; '
                           'return o.length > 0 && o.every((b) => /sans/i.test(b.textContent)); })()',
                           label=win)
    except DriverError:
        matched = app.value('[...document.querySelectorAll(".font-picker-menu [role=option]")].map((b) => '
                            'b.textContent)', label=win)
    ctx.check("typing 'sans' leaves only families containing it", matched is True, matched)
    app.snapshot(ctx.art / "settings-font-picker.png", label=win)
    app.key("Escape", label=win)
    try:
        closed = app.wait('!document.querySelector(".font-picker-menu")', label=win)
    except DriverError:
        closed = False
    ctx.check("Escape closes the font menu", closed is True, closed)

    # The language select, by clicks: the window's texts change to Japanese.
    tables = {code: table(code) for code in ("en", "ja", "ko")}
    click('.settings-nav-button[data-section="general"]', "general")
    section_is("general")
    for code, name in (("ja", "日本語"),):
        click(".setting-control .custom-select-trigger", "language select")
        clicked = app.eval('const b = [...document.querySelectorAll(".custom-select-menu [role=option]")]'
                           '.find((o) => o.textContent === args.name); if (!b) return null; '
                           'const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];',
                           label=win, name=name)
        ctx.check("the language menu offers %s" % name, clicked is not None)
        if clicked:
            app.click(clicked[0], clicked[1], label=win)
        try:
            ok = app.wait("(%s).every(([k, v]) => v === args.table[k])" % NAV_TEXTS, label=win,
                          table=tables[code])
        except DriverError:
            ok = app.value(NAV_TEXTS, label=win)
        ctx.check("after choosing %s the window's texts are in it" % name, ok is True, ok)
        on_disk = wait_for(lambda: (s := stored(settings_file)) and s.get("language") == code and s)
        ctx.check("settings.json holds language %s" % code, bool(on_disk), stored(settings_file))

    # A picture of every section in each language (the document window follows the host's event).
    record = stored(settings_file) or {}
    for code in ("en", "ja", "ko"):
        record = dict(record, language=code, theme="light")
        app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });', s=record)
        try:
            app.wait("(%s).every(([k, v]) => v === args.table[k])" % NAV_TEXTS, label=win,
                     table=tables[code])
        except DriverError:
            pass
        for section in SECTIONS:
            click('.settings-nav-button[data-section="%s"]' % section, section)
            section_is(section)
            heading = app.value('document.querySelector(".settings-section-heading h1").textContent', label=win)
            ctx.check("%s %s: the heading reads %s" % (code, section, tables[code][NAV_KEYS[section]]),
                      heading == tables[code][NAV_KEYS[section]], heading)
            app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;", label=win)
            shot = app.snapshot(ctx.art / ("settings-%s-%s.png" % (section, code)), label=win)
            if section == "general" and code == "en":
                ctx.check("pictures saved, e.g. %s" % shot["path"], shot["width"] > 0)

    # The Linux association row and the update failure line.
    click('.settings-nav-button[data-section="general"]', "general")
    section_is("general")
    record = dict(record, language="en")
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });', s=record)
    try:
        row = app.wait('[...document.querySelectorAll(".setting-row-description")].some((d) => d.textContent === '
                       'args.text)', label=win, text=tables["en"]["fileAssociationNotInstalled"])
    except DriverError:
        row = app.value('[...document.querySelectorAll(".setting-row-description")].map((d) => d.textContent)',
                        label=win)
    ctx.check("the association row says the program is not installed here", row is True, row)
    click('.settings-nav-button[data-section="updates"]', "updates")
    section_is("updates")
    click(".update-panel-control .settings-secondary-action", "check for updates")
    # The test build's checks go to a closed port on this machine: the host answers the error state, which the panel
    # shows as the channel line once the check is over.
    checks = poll(lambda: [e for e in app.command_log() if e["label"] == win and e["cmd"] == "update_status"
                           and "value" in e]) or []
    answered = checks[-1].get("value") if checks else None
    try:
        line = app.wait('[...document.querySelectorAll(".setting-row-description")].some((d) => d.textContent === '
                        'args.text)', label=win, text="stable channel")
    except DriverError:
        line = app.value('[...document.querySelectorAll(".setting-row-description")].map((d) => d.textContent)',
                         label=win)
    ctx.check("a manual update check against an unreachable address ends in the error state, shown as the channel",
              line is True and isinstance(answered, dict) and answered.get("state") == "error", (line, answered))

    # Ctrl+W right after a change: the window waits for the save, then goes.
    click('.settings-nav-button[data-section="print"]', "print")
    section_is("print")
    click('[role="radiogroup"] [data-value="wide"]', "margin wide")
    app.key("ctrl+w", label=win)
    gone = wait_for(lambda: win not in [w["label"] if isinstance(w, dict) else w for w in app.windows()])
    ctx.check("Ctrl+W closes the settings window", bool(gone), app.windows())
    on_disk = stored(settings_file) or {}
    ctx.check("the change made just before Ctrl+W is stored", on_disk.get("print_margin") == "wide", on_disk)
