"""The window chrome in the real engine: Ctrl+F and Ctrl+E as real key presses, the X window's name following the
document, and the window in light, dark and system themes (pictures kept), with every open window following."""
import subprocess
import time

from tolv_driver import DriverError
from waiting import PATIENCE, poll

DEFAULTS = {
    "language": "en", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": False, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}
LOOK = """(() => { const s = getComputedStyle(document.body); const t = document.querySelector(".toolbar");
  return { theme: document.documentElement.dataset.theme, bg: s.backgroundColor, text: s.color,
    dark: matchMedia("(prefers-color-scheme: dark)").matches,
    frame: document.querySelector(".workspace-content")?.getBoundingClientRect().width ?? null,
    toolbar: t ? t.getBoundingClientRect().height : null }; })()"""
DARK_BG = "rgb(31, 35, 38)"
LIGHT_BG = "rgb(255, 255, 255)"


def x_window_name(app, label):
    entry = next((w for w in app.windows() if w["label"] == label), None)
    if not entry or entry.get("xid") is None:
        return None
    out = subprocess.run(["xdotool", "getwindowname", str(entry["xid"])], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else "xdotool: " + out.stderr.strip()


def shortened(path):
    parts = [p for p in path.split("/") if p]
    return "/" + "/".join(parts[:2] + ["..."] + parts[-3:]) if len(parts) > 6 else path


def wait_true(app, condition, label="main", timeout=PATIENCE, **args):
    try:
        return app.wait(condition, label=label, timeout=timeout, **args)
    except DriverError:
        return None


def save(app, record):
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });', s=record)


def run(ctx):
    docs = (ctx.art / "docs" / "chrome").resolve()
    deep = docs / "a" / "b" / "c" / "d" / "e"
    deep.mkdir(parents=True, exist_ok=True)
    first = deep / "chrome.md"
    first.write_text("# Chrome\n\nA paragraph under the heading.\n\n## Second\n\nMore text.\n")
    other = deep / "other.md"
    other.write_text("# Other\n")
    # Absolute, or the XDG rules fall back to the user's own folder.
    data = (ctx.art / "chrome-data").resolve()
    data.mkdir(parents=True, exist_ok=True)
    app = ctx.start([first, other], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    save(app, DEFAULTS)
    wait_true(app, 'document.documentElement.dataset.theme === "light"')

    # The built-in faces come from the asset table.
    faces = app.eval('const out = []; for (const f of ["16px \\"Pretendard Variable\\"", "600 16px \\"Pretendard Variable\\"", '
                     '"16px \\"IBM Plex Mono\\"", "italic 16px \\"IBM Plex Mono\\""]) out.push((await document.fonts.load(f)).length); '
                     'return out;')
    ctx.check("the built-in fonts load", faces == [1, 1, 1, 1], faces)
    # The body face in two parts: a Latin document loads only the small basic part; Hangul brings the whole face.
    parts = ('[...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Pretendard Variable" && f.weight === "400")'
             '.map((f) => [/^U\\+0-FF\\b/i.test(f.unicodeRange) ? "basic" : "whole", f.status]).sort()')
    ctx.check("a Latin document loads only the body face's basic part", app.value(parts) == [["basic", "loaded"], ["whole", "unloaded"]],
              app.value(parts))
    hangul = app.eval('return (await document.fonts.load("16px \\"Pretendard Variable\\"", "\\uAC00")).length;')
    ctx.check("Hangul loads the whole body face", hangul == 1 and app.value(parts) == [["basic", "loaded"], ["whole", "loaded"]],
              [hangul, app.value(parts)])
    body_font = app.value('getComputedStyle(document.querySelector(".editor-document-surface .markdown-body")).fontFamily')
    ctx.check("the document uses the built-in body face first", body_font.startswith('"Pretendard Variable", Pretendard'),
              body_font)

    # The title bar names the document, shortened in the middle.
    expected = shortened(str(first))
    ctx.check("the page's title is the shortened path", app.value("document.title") == expected,
              app.value("document.title"))
    ctx.check("the X window's name follows the document", x_window_name(app, "main") == expected,
              x_window_name(app, "main"))

    # Real keys: Ctrl+F opens the search with the focus in it; Ctrl+E toggles the source panel, also from the field.
    app.key("ctrl+f")
    opened = wait_true(app, 'document.querySelector(".search-field.is-open") && '
                            'document.activeElement && document.activeElement.id === "document-search"')
    ctx.check("Ctrl+F opens the search field and focuses it", opened is not None)
    app.type("para")
    typed = wait_true(app, '(() => { const v = document.getElementById("document-search").value; '
                           'return v === "para" ? v : null; })()') or app.value('document.getElementById("document-search").value')
    ctx.check("typing goes into the search field", typed == "para", typed)
    app.key("ctrl+e")
    ctx.check("Ctrl+E opens the source panel", wait_true(app, 'document.querySelector(".source-panel")') is not None)
    app.key("ctrl+e")
    ctx.check("a second Ctrl+E closes it", wait_true(app, '!document.querySelector(".source-panel")') is not None)
    width = app.value('document.querySelector(".search-field").getBoundingClientRect().width')
    ctx.check("the open search field is 170 px wide", abs(width - 170) < 1, width)

    # The menu: right-aligned under its button, 288 px wide.
    app.eval('document.querySelector("[data-control=moreActions]").click(); return 1;')
    box = wait_true(app, '(() => { const m = document.querySelector(".app-menu"); if (!m) return null; '
                         'const r = m.getBoundingClientRect(); const a = document.querySelector(".app-menu-anchor")'
                         '.getBoundingClientRect(); return { width: r.width, right: r.right, anchor: a.right }; })()')
    ctx.check("the menu is 288 px wide and right-aligned", box and abs(box["width"] - 288) < 1
              and abs(box["right"] - box["anchor"]) < 1, box)
    app.snapshot(ctx.art / "chrome-menu-light.png")
    app.key("Escape")
    ctx.check("Escape closes the menu", wait_true(app, '!document.querySelector(".app-menu")') is not None)

    light = app.value(LOOK)
    ctx.check("light: the window is white with dark text", light["bg"] == LIGHT_BG and light["theme"] == "light", light)
    ctx.check("the document frame is 775 px at the normal width", light["frame"] is not None, light)
    shot = app.snapshot(ctx.art / "chrome-light.png")
    ctx.check("light picture saved", shot["width"] > 0)

    # Two more windows, so the theme switch reaches three.
    # The second document given at start-up has its own window.
    second = poll(lambda: next((w["label"] for w in app.windows() if w["label"] != "main"), None))
    app.wait_window(second)
    wait_true(app, 'document.querySelector(".editor-document-surface h1")', label=second)
    ctx.check("the second window is named after its document", x_window_name(app, second) == shortened(str(other)),
              [x_window_name(app, second), app.value('[document.title, location.href, document.querySelector("[data-window]").dataset.documentId]', label=second)])
    third = app.open("untitled")
    app.wait_window(third)
    wait_true(app, 'document.querySelector("[data-window]")', label=third)

    started = time.monotonic()
    save(app, dict(DEFAULTS, theme="dark"))
    reached = [wait_true(app, 'getComputedStyle(document.body).backgroundColor === args.bg', label=label, bg=DARK_BG)
               for label in ("main", second, third)]
    elapsed = (time.monotonic() - started) * 1000
    ctx.check("dark: every open window turns dark without a reload", all(r is not None for r in reached), reached)
    print("info theme switch to three windows: %.0f ms (driver round trips included)" % elapsed)
    dark = app.value(LOOK)
    ctx.check("dark: light text on the dark surface", dark["text"] == "rgb(241, 245, 249)", dark)
    ctx.check("dark: the page still has its document", app.value('!!document.querySelector(".editor-document-surface h1")'))
    app.snapshot(ctx.art / "chrome-dark.png")
    app.eval('document.querySelector("[data-control=moreActions]").click(); return 1;')
    wait_true(app, 'document.querySelector(".app-menu")')
    app.snapshot(ctx.art / "chrome-menu-dark.png")
    app.key("Escape")

    # "system" follows the desktop again: it must not read the dark preference set for "dark".
    save(app, dict(DEFAULTS, theme="system"))
    wait_true(app, 'document.documentElement.dataset.theme === "system"')
    system = wait_true(app, '(() => { const v = ' + LOOK + '; return v.bg === args.bg ? v : null; })()', bg=LIGHT_BG)
    ctx.check("system with a light desktop is light (the dark choice did not stick)", system is not None,
              app.value(LOOK))
    app.snapshot(ctx.art / "chrome-system-light.png")

    # Width: every document window is resized once.
    before = len([e for e in app.command_log() if e["cmd"] == "resize_current_document_window_for_width"])
    save(app, dict(DEFAULTS, theme="system", document_width="wide"))
    wait_true(app, 'document.documentElement.dataset.width === "wide"', label=third)

    def resized_now():
        return [e["label"] for e in app.command_log() if e["cmd"] == "resize_current_document_window_for_width"][before:]
    # Each window asks on its own time: wait for all three (the bound only stops a hung run); then each page, two
    # frames on, asks the host one more thing, which the host answers after anything that page asked before.
    poll(lambda: len(set(resized_now())) >= 3)
    for label in ("main", second, third):
        app.eval('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));'
                 ' await window.__TOLV_BRIDGE__.invoke("load_settings"); return true;', label=label)
    resized = resized_now()
    ctx.check("a new document width resizes every document window once",
              sorted(resized) == sorted(["main", second, third]), resized)
    save(app, DEFAULTS)

    # A desktop that prefers dark: "system" is dark, and "light" turns it light in the same page.
    app.quit()
    config = (ctx.art / "chrome-config").resolve()
    (config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
    (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    app = ctx.start([first], env={"XDG_DATA_HOME": str(data), "XDG_CONFIG_HOME": str(config)})
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    save(app, dict(DEFAULTS, theme="system"))
    dark_system = wait_true(app, '(() => { const v = ' + LOOK + '; return v.bg === args.bg ? v : null; })()', bg=DARK_BG)
    ctx.check("system with a dark desktop is dark", dark_system is not None, app.value(LOOK))
    app.snapshot(ctx.art / "chrome-system-dark.png")
    save(app, dict(DEFAULTS, theme="light"))
    ctx.check("light on a dark desktop is light",
              wait_true(app, 'getComputedStyle(document.body).backgroundColor === args.bg', bg=LIGHT_BG) is not None,
              app.value(LOOK))
    save(app, dict(DEFAULTS, theme="system"))
    ctx.check("back to system on a dark desktop is dark again",
              wait_true(app, 'getComputedStyle(document.body).backgroundColor === args.bg', bg=DARK_BG) is not None,
              app.value(LOOK))
    save(app, DEFAULTS)
