"""Start with a document, switch `language` to "ja" and then "ko": every window's texts follow, and the pictures
show Japanese and Korean glyphs."""
import json
import pathlib
import re
import subprocess

from tolv_driver import DriverError
from waiting import poll

ROOT = pathlib.Path(__file__).resolve().parents[3]
MESSAGES = ROOT / "web" / "src" / "index" / "messages"
INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "performance_on.js"

# The host's defaults (the front end's DEFAULT_SETTINGS), for when the settings cannot be loaded.
DEFAULT_SETTINGS = {
    "language": "system", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": True, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}

# Icon buttons carry their text as the accessible name.
TEXTS = ('[...document.querySelectorAll("[data-message]")]'
         '.map((e) => [e.dataset.message, e.getAttribute("aria-label") ?? e.textContent])')
SHOWS = ('(() => { const t = %s; return t.length > 0 && t.every(([k, v]) => v === args.table[k]); })()' % TEXTS)

# Each character drawn alone: missing glyphs all come out as the same box, real ones differ from each other.
GLYPHS = """
const font = getComputedStyle(document.querySelector("[data-message]")).fontFamily;
const canvas = document.createElement("canvas");
canvas.width = 48; canvas.height = 48;
const g = canvas.getContext("2d");
const drawn = [...args.sample].map((ch) => {
  g.clearRect(0, 0, 48, 48); g.fillStyle = "#000"; g.font = "32px " + font; g.fillText(ch, 4, 36);
  return Array.from(g.getImageData(0, 0, 48, 48).data.filter((_, i) => i % 4 === 3)).join(",");
});
return { inked: drawn.every((d) => /[1-9]/.test(d)), distinct: new Set(drawn).size };
"""


def table(code):
    text = (MESSAGES / (code + ".ts")).read_text(encoding="utf-8")
    return {m.group(1): json.loads(m.group(2)) for m in re.finditer(r'^  (\w+): (".*"),$', text, re.M)}


def save_settings(app, record):
    """Saves the settings as the settings window does; the host tells every window. Answers how it went."""
    try:
        app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.settings });',
                 settings=record)
        return "save_settings"
    except DriverError as error:
        # Until the settings store answers, the host's event after a save is sent by hand.
        if "is not available in this build" not in str(error):
            raise
        app.emit("settings_changed", record)
        return "settings_changed sent by the driver; save_settings is not available"


def run(ctx):
    tables = {code: table(code) for code in ("en", "ja", "ko")}
    # Every key line of each table was read as a text, and the three hold the same keys.
    keys = {code: re.findall(r"^  (\w+):", (MESSAGES / (code + ".ts")).read_text(encoding="utf-8"), re.M)
            for code in tables}
    ctx.check("the flow read the three tables",
              all(len(tables[c]) == len(keys[c]) > 200 and set(tables[c]) == set(tables["en"]) for c in tables),
              {c: (len(tables[c]), len(keys[c])) for c in tables})
    for lang in ("ja", "ko"):
        fonts = subprocess.run(["fc-list", ":lang=" + lang, "family"], capture_output=True, text=True).stdout
        ctx.check("a font for %s is installed" % lang, fonts.strip() != "", "fc-list :lang=%s found nothing" % lang)

    doc = ctx.art / "docs" / "language.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Languages\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait('performance.getEntriesByName("tolv:startup-complete").length > 0')
    first = next((e for e in app.command_log() if e["cmd"] == "load_settings"), None)
    ctx.check("the document window asks for its settings", first is not None, app.command_log()[:3])
    base = first["value"] if first["ok"] else dict(DEFAULT_SETTINGS)
    ctx.check("with the webview's language not Japanese or Korean, the window starts in English",
              app.value(SHOWS, table=tables["en"]) and app.value('document.documentElement.lang') == "en",
              app.value(TEXTS))

    settings = app.open("settings", section="general")
    app.wait_window(settings)
    # Its listener is in place once it has asked for its settings.
    poll(lambda: any(e["label"] == settings and e["cmd"] == "load_settings" for e in app.command_log()))

    for lang, sample in (("ja", "文書設定"), ("ko", "문서설정")):
        via = save_settings(app, dict(base, language=lang))
        for label in ("main", settings):
            try:
                app.wait(SHOWS, label=label, table=tables[lang])
                shown = True
            except DriverError:
                shown = app.value(TEXTS, label=label)
            ctx.check("%s: the %s window shows its texts in %s (%s)" % (lang, label, lang, via), shown is True, shown)
        ctx.check("%s: the page's lang attribute stays en" % lang, app.value("document.documentElement.lang") == "en")
        glyphs = app.eval(GLYPHS, sample=sample)
        ctx.check("%s: the characters are drawn as glyphs, not boxes" % lang,
                  glyphs["inked"] and glyphs["distinct"] == len(sample), glyphs)
        shot = app.snapshot(ctx.art / ("language-%s.png" % lang))
        ctx.check("%s: picture saved: %s" % (lang, shot["path"]), shot["width"] > 0)

    # A stored language without a table shows English.
    save_settings(app, dict(base, language="fr"))
    try:
        shown = app.wait(SHOWS, table=tables["en"])
    except DriverError:
        shown = app.value(TEXTS)
    ctx.check("a language without a table shows English", shown is True, shown)
    save_settings(app, base)
