"""The theme tokens in the real engine: every colour token resolves to its light or dark value for the themes
"light", "dark", an unknown theme and "system" on a light and on a dark desktop; the tokens that do not follow the
theme; the reading widths; the root's colour schemes and font lists, before and after the settings apply; the
built-in font faces."""
import json
import urllib.parse

from computed_styles import check_rows, start_on_dark_desktop, row, settle
from waiting import wait_for

# token, light, dark
THEME_TOKENS = [
    ("--surface", "#ffffff", "#1f2326"),
    ("--surface-subtle", "#eef1f3", "#2a3035"),
    ("--border", "#d9dee3", "#3a424a"),
    ("--text", "#1b1f23", "#f1f5f9"),
    ("--muted", "#5d6875", "#a2adba"),
    ("--accent", "#2563eb", "#60a5fa"),
    ("--danger", "#b42318", "#f97066"),
    ("--reader-page", "#ffffff", "#1f2020"),
    ("--reader-text", "#2f3032", "#e7e8ea"),
    ("--reader-muted", "#7b7d80", "#a6a9ad"),
    ("--reader-subtle", "#f5f6f7", "#27292b"),
    ("--reader-border", "#d9dbdd", "#3a3d40"),
    ("--reader-accent", "#5c5f63", "#b9bcc0"),
    ("--reader-link", "#3d3f42", "#d3d5d8"),
    ("--reader-code-text", "#3a3c3f", "#e5e7ea"),
    ("--reader-code-bg", "#f7f8f9", "#242628"),
    ("--reader-code-border", "#e7e8ea", "#34373a"),
    ("--reader-code-muted", "#8a8d91", "#9fa3a8"),
    ("--reader-quote-bar", "rgb(139 142 146 / .42)", "rgb(157 161 166 / .36)"),
    ("--reader-list-marker", "#8b8e92", "#9da1a6"),
    ("--reader-task-border", "rgb(143 146 150 / .74)", "rgb(141 146 152 / .68)"),
    ("--reader-task-fill", "rgb(143 146 150 / .36)", "rgb(162 166 171 / .3)"),
    ("--syntax-comment", "#8c9096", "#8f949b"),
    ("--syntax-keyword", "#b052b4", "#d98adf"),
    ("--syntax-string", "#c23b2d", "#ff8b7c"),
    ("--syntax-number", "#7b63b8", "#c7adff"),
    ("--syntax-variable", "#4c8b97", "#85c6d1"),
    ("--syntax-function", "#3f7f8d", "#93c5d0"),
    ("--scrollbar-thumb", "rgb(29 37 46 / .28)", "rgb(226 232 240 / .26)"),
    ("--scrollbar-thumb-hover", "rgb(29 37 46 / .44)", "rgb(226 232 240 / .42)"),
]
# The tick of a checked task box: stroke colour and opacity per theme.
TICK = {"light": ("#8f9296", "0.82"), "dark": ("#a2a6ab", "0.74")}

# token, the property that reads it, its value
FIXED_TOKENS = [
    ("--scrollbar-size", "width", "14px"),
    ("--scrollbar-padding", "width", "3px"),
    ("--scrollbar-edge-gap", "width", "4px"),
    ("--body-font-size", "width", "16px"),
    ("--document-content-width", "width", "655px"),
    ("--document-side-padding", "width", "60px"),
    ("--document-frame-width", "width", "calc(655px + 2 * 60px)"),
    ("--document-bottom-padding", "width", "600px"),
    ("--rich-editor-bottom-padding", "width", "540px"),
    ("--editor-min-width", "width", "450px"),
    ("--toc-panel-width", "width", "240px"),
    ("--source-panel-width", "width", "450px"),
]
CONTENT_WIDTHS = [("narrow", "560px"), ("wide", "840px"), ("normal", "655px"), ("unknown", "655px")]

BODY_LIST = ['"Pretendard Variable"', "Pretendard", "system-ui", "-apple-system", "BlinkMacSystemFont", '"Segoe UI"',
             '"Apple SD Gothic Neo"', '"Malgun Gothic"', '"Yu Gothic"', '"Hiragino Sans"', '"Noto Sans CJK KR"',
             '"Noto Sans CJK JP"', "sans-serif"]
CODE_LIST = ['"IBM Plex Mono"', "ui-monospace", "SFMono-Regular", "Menlo", "Consolas", '"Liberation Mono"', "monospace"]
# family, weight, style: the faces the style sheet declares (the body face may come in several weights).
CODE_FACES = [("IBM Plex Mono", "400", "normal"), ("IBM Plex Mono", "400", "italic"), ("IBM Plex Mono", "600", "normal")]

DEFAULTS = {
    "language": "en", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": False, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}

# The tick image's SVG, taken apart: view box, path, fill, stroke and its width, caps, joins, opacity.
TICK_PARTS = r"""(() => {
  const m = /url\("?data:image\/svg\+xml,(.*?)"?\)$/.exec(cs.backgroundImage);
  if (!m) return "no data URL: " + cs.backgroundImage;
  const svg = new DOMParser().parseFromString(decodeURIComponent(m[1]), "image/svg+xml").documentElement;
  const paths = svg.querySelectorAll("path");
  const p = paths[0];
  const colour = (c) => { const s = document.createElement("span"); s.style.color = c; document.body.append(s);
    const v = getComputedStyle(s).color; s.remove(); return v; };
  const got = [svg.getAttribute("viewBox"), paths.length, p && p.getAttribute("d").replace(/\s+/g, " ").trim(),
    p && p.getAttribute("fill"), p && p.getAttribute("stroke-width"), p && p.getAttribute("stroke-linecap"),
    p && p.getAttribute("stroke-linejoin"), p && colour(p.getAttribute("stroke")), p && String(parseFloat(p.getAttribute("stroke-opacity")))];
  const want = ["0 0 16 16", 1, "M4 8.2 6.7 11 12.2 5", "none", "2", "round", "round", colour(%s), %s];
  return JSON.stringify(got) === JSON.stringify(want) || JSON.stringify(got);
})()"""


def token_rows(theme):
    """The colour tokens of the theme whose values the page should show."""
    rows = []
    for name, light, dark in THEME_TOKENS:
        probe = '<span id="tok%s" style="color: var(%s)">x</span>' % (name, name)
        rows.append(row("`%s` is %s" % (name, light if theme == "light" else dark), "#tok" + name,
                        {"color": light if theme == "light" else dark}, probe=probe, into="body"))
    stroke, opacity = TICK[theme]
    rows.append(row("`--reader-task-check-image` is the tick in %s at %s" % (stroke, opacity), "#tok-tick",
                    probe='<span id="tok-tick" style="display:inline-block;width:16px;height:16px;'
                          'background-image: var(--reader-task-check-image)"></span>', into="body",
                    check=TICK_PARTS % (json.dumps(stroke), json.dumps(opacity))))
    return rows


FIXED_ROWS = [row("`%s` is %s" % (name, value), "#fixed" + name, {prop: value},
                  probe='<div id="fixed%s" style="position:absolute;%s: var(%s)"></div>' % (name, prop, name),
                  into="body") for name, prop, value in FIXED_TOKENS]

ROOT_ROWS = [
    row(":root declares both colour schemes", "html", {"color-scheme": "light dark"}),
    row(":root takes its font from `--tolv-body-font-family`", "html", {"font-family": "var(--tolv-body-font-family)"}),
]

LISTS = """(() => {
  const root = document.documentElement;
  const split = (v) => v.split(",").map((s) => s.trim()).filter((s) => s !== "");
  const read = () => [split(getComputedStyle(root).getPropertyValue("--tolv-body-font-family")),
                      split(getComputedStyle(root).getPropertyValue("--tolv-code-font-family"))];
  const applied = read();
  const saved = [root.style.getPropertyValue("--tolv-body-font-family"), root.style.getPropertyValue("--tolv-code-font-family")];
  root.style.removeProperty("--tolv-body-font-family");
  root.style.removeProperty("--tolv-code-font-family");
  const before = read();
  root.style.setProperty("--tolv-body-font-family", saved[0]);
  root.style.setProperty("--tolv-code-font-family", saved[1]);
  return { applied, before };
})()"""

FACES = """[...document.fonts].map((f) => [f.family.replace(/"/g, ""), f.weight, f.style, f.display])"""


def save(app, **changes):
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });',
             s=dict(DEFAULTS, **changes))


def all_tokens(ctx, app, label, expect):
    check_rows(ctx, app, token_rows(expect), label)


def run(ctx):
    doc = ctx.art / "docs" / "theme-tokens.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Tokens\n\nA paragraph.\n")
    data = (ctx.art / "theme-tokens-data").resolve()
    data.mkdir(parents=True, exist_ok=True)
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    save(app)
    wait_for(app, 'document.documentElement.dataset.theme === "light"')

    lists = app.value(LISTS)
    ctx.check("before the settings apply the body list starts at system-ui, the code list is the default",
              lists["before"] == [BODY_LIST[2:], CODE_LIST], lists["before"])
    ctx.check("the built-in choices give the default body and code lists", lists["applied"] == [BODY_LIST, CODE_LIST],
              lists["applied"])
    faces = app.value(FACES)
    ctx.check("the code face is declared in its three styles, each shown with the swap policy",
              all([f, w, s, "swap"] in faces for f, w, s in CODE_FACES), faces)
    body = [f for f in faces if f[0] == "Pretendard Variable"]
    ctx.check("the body face is declared, upright, with the swap policy",
              body != [] and all(f[2] == "normal" and f[3] == "swap" for f in body), body)

    check_rows(ctx, app, ROOT_ROWS + FIXED_ROWS, "light")
    for width, value in CONTENT_WIDTHS:
        app.eval("document.documentElement.dataset.width = args.w; return 1;", w=width)
        settle(app)
        check_rows(ctx, app, [row("`data-width` %s gives a content width of %s" % (width, value),
                                  "#width-probe", {"width": value}, into="body",
                                  probe='<div id="width-probe" style="position:absolute;'
                                        'width: var(--document-content-width)"></div>')], "light")
    app.eval('document.documentElement.dataset.width = "normal"; return 1;')

    all_tokens(ctx, app, "theme light", "light")
    save(app, theme="dark")
    wait_for(app, 'document.documentElement.dataset.theme === "dark"')
    all_tokens(ctx, app, "theme dark", "dark")
    check_rows(ctx, app, ROOT_ROWS, "dark")
    app.eval('document.documentElement.dataset.theme = "unknown"; return 1;')
    settle(app)
    all_tokens(ctx, app, "an unknown theme", "light")
    save(app, theme="system")
    light_desktop = wait_for(app, 'document.documentElement.dataset.theme === "system"'
                                  ' && !matchMedia("(prefers-color-scheme: dark)").matches')
    ctx.check("a light desktop prefers the light scheme", light_desktop is not None)
    all_tokens(ctx, app, "theme system, light desktop", "light")
    save(app)
    app.quit()

    # A desktop that prefers dark: "system" takes the dark values.
    app = start_on_dark_desktop(ctx, doc, data, "theme-tokens-config")
    save(app, theme="system")
    dark_desktop = wait_for(app, 'document.documentElement.dataset.theme === "system"'
                                 ' && matchMedia("(prefers-color-scheme: dark)").matches')
    ctx.check("a dark desktop prefers the dark scheme", dark_desktop is not None)
    all_tokens(ctx, app, "theme system, dark desktop", "dark")
    save(app)
