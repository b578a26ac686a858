"""The global style sheet in the real engine, in the light and the dark theme: the computed styles of every element
its tables name (base rules and scrollbars, the window shell and workspace, the toolbar and its menu, the side
panels, the toast and the update notice, the settings window's controls) against the tables' values, measured on
the window's own elements where it has them (the three left panels, a real toast, the menu, the search field) and
on probes with the same classes elsewhere; hover and keyboard-focus states with the real pointer and focus.
Pictures of the side panels, the toast and the menus in both themes are kept."""
import pathlib
import shutil

from computed_styles import check_rows, start_on_dark_desktop, floating, mix, place, remove_probes, row, settle
from pngdiff import read_png
from waiting import wait_for

HELD_TOASTS = pathlib.Path(__file__).resolve().parents[1] / "init" / "held_toasts.js"
V = "var(%s)".__mod__
SURFACE, SUBTLE, BORDER, TEXT, MUTED, ACCENT, DANGER = (V(t) for t in (
    "--surface", "--surface-subtle", "--border", "--text", "--muted", "--accent", "--danger"))
CLEAR = "transparent"
NONE_BORDER = {"border-style": "none"}

DEFAULTS = {
    "language": "en", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": False, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}

# The laid-out box fills its parent's content box across.
FULL_WIDTH = ("Math.abs(rect(el).width - (el.parentElement.clientWidth - parseFloat(getComputedStyle(el.parentElement)"
              ".paddingLeft) - parseFloat(getComputedStyle(el.parentElement).paddingRight))) < 0.6")
# The font is the parent's.
INHERITED_FONT = ("['fontFamily', 'fontSize', 'fontWeight', 'fontStyle'].every((k) => cs[k] === "
                  "getComputedStyle(el.parentElement)[k])")


def grid_columns(*fixed):
    """The first tracks are the fixed widths, then one more track takes the rest."""
    return ("(() => { const t = cs.gridTemplateColumns.split(' '); return t.length === %d && %s; })()"
            % (len(fixed) + 1, " && ".join("t[%d] === '%s'" % (i, w) for i, w in enumerate(fixed))))


# --- base rules ------------------------------------------------------------------------------------------------
SCROLLER = floating('<div id="probe-scroller" style="width:120px;height:80px;overflow:scroll">'
                    '<div style="width:400px;height:400px"></div></div>')
FONT_PARENT = floating('<div id="probe-font" style="font: italic 600 19px serif">'
                       '<button id="probe-button" type="button">Probe</button>'
                       '<button id="probe-disabled" type="button" disabled>Off</button>'
                       '<input id="probe-input"><select id="probe-select"><option>a</option></select></div>')
EDGE_TRACK = {"box-shadow": "none", "margin": "var(--scrollbar-edge-gap)"}
BASE = [
    row("`*` uses border-box sizing", "#probe-scroller", {"box-sizing": "border-box", "scrollbar-width": "auto"},
        probe=SCROLLER),
    row("scrollbars are 14px both ways", "#probe-scroller",
        {"width": "var(--scrollbar-size)", "height": "var(--scrollbar-size)"}, pseudo="::-webkit-scrollbar",
        probe=SCROLLER, check="el.offsetWidth - el.clientWidth === 14 && el.offsetHeight - el.clientHeight === 14"),
    row("the scrollbar track is transparent, with the general shadow", "#probe-scroller",
        {"background-color": CLEAR, "box-shadow": "0 8px 18px #0f172a21, 0 1px 2px #0f172a14"},
        pseudo="::-webkit-scrollbar-track", probe=SCROLLER),
    row("the track piece is transparent, without border", "#probe-scroller",
        {"background-color": CLEAR, **NONE_BORDER}, pseudo="::-webkit-scrollbar-track-piece", probe=SCROLLER),
    row("the scrollbar corner is transparent, without border", "#probe-scroller",
        {"background-color": CLEAR, **NONE_BORDER}, pseudo="::-webkit-scrollbar-corner", probe=SCROLLER),
    row("the thumb: at least 42px, round, `--scrollbar-thumb` inside a 3px transparent border", "#probe-scroller",
        {"min-height": "42px", "border-radius": "999px", "background-color": V("--scrollbar-thumb"),
         "background-clip": "content-box", "border": "var(--scrollbar-padding) solid transparent"},
        pseudo="::-webkit-scrollbar-thumb", probe=SCROLLER),
    row("the scrollbar's arrow buttons take no room", "#probe-scroller", {"width": "0px", "height": "0px"},
        pseudo="::-webkit-scrollbar-button", probe=SCROLLER),
    row("`.editor-document-surface`: the track has no shadow and 4px at both ends", ".editor-document-surface",
        EDGE_TRACK, pseudo="::-webkit-scrollbar-track"),
    row("`.source-fallback-editor`: the track has no shadow and 4px at both ends", "#probe-fallback", EDGE_TRACK,
        pseudo="::-webkit-scrollbar-track",
        probe=floating('<textarea id="probe-fallback" class="source-fallback-editor">%s</textarea>' % ("line\n" * 80))),
    row("`.settings-content`: the track has no shadow and 4px at both ends", "#probe-settings-content", EDGE_TRACK,
        pseudo="::-webkit-scrollbar-track",
        probe=floating('<div id="probe-settings-content" class="settings-content" style="height:60px;overflow:auto">'
                       '<div style="height:300px"></div></div>')),
    row("`html` fills the window and hides overflow", "html", {"overflow": "hidden"},
        check="rect(el).width === innerWidth && rect(el).height === innerHeight"),
    row("`body`: no margin, the surface, text colour and size, smoothing and legibility", "body",
        {"margin": "0px", "background-color": SURFACE, "color": TEXT, "font-size": V("--body-font-size"),
         "-webkit-font-smoothing": "antialiased", "text-rendering": "optimizeLegibility", "width": "100%",
         "height": "100%", "overflow": "hidden"}),
    row("`#root` fills the window and hides overflow", "#root", {"width": "100%", "height": "100%", "overflow": "hidden"}),
    row("`button` inherits the font", "#probe-button", {}, probe=FONT_PARENT, check=INHERITED_FONT),
    row("`input` inherits the font", "#probe-input", {}, probe=FONT_PARENT, check=INHERITED_FONT),
    row("`select` inherits the font", "#probe-select", {}, probe=FONT_PARENT, check=INHERITED_FONT),
    row("a button: 1px border, radius 6px, the surface, text colour, at least 32px, padding 0 10px", "#probe-button",
        {"border": "1px solid " + BORDER, "border-radius": "6px", "background-color": SURFACE, "color": TEXT,
         "min-height": "32px", "padding": "0 10px"}, probe=FONT_PARENT),
    row("a hovered button's border turns accent", "#probe-button", {"border-color": ACCENT}, probe=FONT_PARENT,
        state="hover"),
    row("a disabled button: opacity 0.52, not-allowed cursor", "#probe-disabled",
        {"opacity": "0.52", "cursor": "not-allowed"}, probe=FONT_PARENT),
]

# --- window shell and workspace --------------------------------------------------------------------------------
PANEL_BOX = {"flex": "0 0 var(--toc-panel-width)", "width": V("--toc-panel-width"), "min-width": V("--toc-panel-width"),
             "overflow": "auto", "border-right": "1px solid " + BORDER, "background-color": SURFACE}
SHELL = [
    row("`.app-shell`: relative, the window's height, a row, overflow hidden, the surface", ".app-shell",
        {"position": "relative", "height": "100vh", "display": "flex", "flex-direction": "row", "overflow": "hidden",
         "background-color": SURFACE}),
    row("`.workspace`: relative, a full-width row packed to the end, overflow hidden", ".workspace",
        {"position": "relative", "min-height": "0px", "width": "100%", "flex": "1", "display": "flex",
         "flex-direction": "row", "justify-content": "flex-end", "overflow": "hidden"}),
    row("`.workspace-content` in rich mode: auto width, at least 450px, flex 1 1 the frame width",
        ".workspace-content", {"min-width": V("--editor-min-width"), "flex": "1 1 var(--document-frame-width)",
                               "min-height": "0px", "display": "flex", "flex-direction": "column",
                               "overflow": "hidden"}, check=FULL_WIDTH),
    row("`.document-pane`: relative, a row that fills, overflow hidden", ".document-pane",
        {"position": "relative", "min-width": "0px", "min-height": "0px", "flex": "1", "display": "flex",
         "flex-direction": "row", "overflow": "hidden"}),
    row("`.editor-loading-shell`", "#probe-loading",
        {"min-width": "0px", "min-height": "0px", "flex": "1", "overflow": "auto", "padding": "48px 24px 72px",
         "background-color": V("--reader-page"), "color": MUTED, "font-size": "13px"},
        probe=floating('<div style="display:flex;height:120px"><div id="probe-loading" class="editor-loading-shell">'
                       '</div></div>')),
]
# Measured with the workspace's mode set to another one than "rich" for the while.
SHELL_PLAIN = [
    row("`.workspace-content`: the frame width, neither growing nor shrinking", ".workspace-content",
        {"width": V("--document-frame-width"), "min-width": V("--document-frame-width"),
         "flex": "0 0 var(--document-frame-width)", "min-height": "0px", "display": "flex",
         "flex-direction": "column", "overflow": "hidden"}),
]
LEFT_PANEL_OPEN = [
    row("`.workspace[data-left-panel-open=true]` packs its content to the start", ".workspace",
        {"justify-content": "flex-start"}),
    row("with a left panel open `.workspace-content` may shrink to nothing and takes the rest", ".workspace-content",
        {"min-width": "0px", "flex": "1 1 0px"},
        check="Math.abs(rect(el).right - rect(el.parentElement).right) < 0.6"),
]
SOURCE_PANEL = [
    row("`.source-panel`", ".source-panel",
        {"position": "relative", "width": V("--source-panel-width"), "min-width": V("--source-panel-width"),
         "min-height": "0px", "flex-grow": "0", "flex-shrink": "0", "display": "flex", "flex-direction": "row",
         "overflow": "hidden", "border-right": "1px solid " + BORDER, "background-color": SURFACE,
         "padding": "10px 0 10px 10px"}, check="Math.abs(rect(el).width - parseFloat(cs.width)) < 0.6"),
    row("`.source-panel-resize-handle`: 10px straddling the edge, full height, bare, column-resize",
        ".source-panel-resize-handle",
        {"position": "absolute", "z-index": "2", "width": "10px", "right": "-5px", "top": "0px", **NONE_BORDER,
         "border-radius": "0px", "background-color": CLEAR, "background-image": "none", "cursor": "col-resize",
         "touch-action": "none"}, check="rect(el).height === rect(el.parentElement).height"),
]
RESIZING = [
    row("`:root[data-resizing-source-panel=true]` forces the column-resize cursor, no selection", "html",
        {"cursor": "col-resize", "user-select": "none"}),
    row("... and so do all its descendants", ".toolbar [data-control=openDocument]",
        {"cursor": "col-resize", "user-select": "none"}),
]
MAC = [
    row("macOS: the toolbar is at least 42px high and leaves 80px in rich mode", ".toolbar",
        {"min-height": "42px", "padding-left": "80px"}),
]
MAC_PLAIN = [row("macOS: the toolbar leaves 86px", ".toolbar", {"padding-left": "86px"})]
MAC_PANEL = [
    row("macOS: with a left panel open the toolbar leaves 10px", ".toolbar", {"padding-left": "10px"}),
    row("macOS: the contents' nav starts 42px down", ".toc-sidebar nav", {"padding-top": "42px"}),
]
MAC_RECENT = [row("macOS: the recent panel starts 42px down", ".recent-sidebar", {"padding-top": "42px"})]
MAC_FILES = [row("macOS: the file browser starts 42px down", ".file-browser-sidebar", {"padding-top": "42px"})]
MAC_SOURCE = [row("macOS: the source panel starts 40px down", ".source-panel", {"padding-top": "40px"})]
MAC_TITLE = [row("macOS: the heading title starts 7px down", ".toolbar-heading-title", {"padding-top": "7px"})]

# --- toolbar and app menu --------------------------------------------------------------------------------------
DISABLED_ACTION = '<button type="button" id="probe-action" class="icon-button toolbar-document-action" disabled>A</button>'
TOOLBAR = [
    row("`.toolbar`", ".toolbar",
        {"position": "relative", "z-index": "10", "min-height": "44px", "display": "flex", "flex-direction": "row",
         "align-items": "center", "gap": "10px", "padding": "6px 10px", "border-bottom": "1px solid transparent",
         "background-color": SURFACE, "box-shadow": "none",
         "transition": "border-color 0.14s ease, box-shadow 0.14s ease"}),
    row("`.toolbar-spacer`: fills, a row centred vertically", ".toolbar-spacer",
        {"min-width": "0px", "flex": "1", "display": "flex", "flex-direction": "row", "align-items": "center"}),
    row("`.toolbar-actions`: a row, centred, 5px apart", ".toolbar-actions",
        {"display": "flex", "flex-direction": "row", "align-items": "center", "gap": "5px"}),
    row("`.icon-button`: 30px wide, no padding, centred contents", ".toolbar [data-control=openDocument]",
        {"width": "30px", "padding": "0px", "display": "inline-grid", "align-items": "center",
         "justify-items": "center"}),
    row("`.toolbar button`: transparent border and background", ".toolbar [data-control=openDocument]",
        {"border-color": CLEAR, "background-color": CLEAR}),
    row("a hovered toolbar button has the subtle background", ".toolbar [data-control=openDocument]",
        {"background-color": SUBTLE}, state="hover"),
    row("the document actions are marked as such", ".toolbar-actions", {},
        check="['search', 'toc', 'recentDocuments', 'fileBrowser'].every((c) => el.querySelector("
              "`[data-control=${c}]`).classList.contains('toolbar-document-action')) && !el.querySelector("
              "'[data-control=openDocument]').classList.contains('toolbar-document-action')"),
    row("a disabled document action: muted, default cursor, full opacity", "#probe-action",
        {"color": MUTED, "cursor": "default", "opacity": "1", "background-color": CLEAR},
        probe=DISABLED_ACTION, into=".toolbar-actions"),
    row("a disabled document action has no hover background", "#probe-action", {"background-color": CLEAR},
        probe=DISABLED_ACTION, into=".toolbar-actions", state="hover"),
    row("`.toc-toolbar-icon`", ".toc-toolbar-icon", {"transform": "translateY(1px) scaleX(.94) scaleY(1.18)"}),
    row("`.app-menu-anchor`: relative, inline flex", ".app-menu-anchor",
        {"position": "relative", "display": "inline-flex"}),
    row("`.search-field`, closed", ".search-field",
        {"height": "30px", "width": "0px", "display": "flex", "flex-direction": "row", "align-items": "center",
         "margin-left": "-5px", "overflow": "hidden", "padding": "0px", "border-top-style": "none",
         "border-left-style": "none", "border-right-style": "none", "border-bottom": "1px solid transparent",
         "border-radius": "0px", "background-color": CLEAR, "opacity": "0", "transform": "scaleX(0.94)",
         "transition": "width 0.18s ease, margin 0.18s ease, padding 0.18s ease, border-color 0.18s ease, "
                       "opacity 0.14s ease, transform 0.18s ease"},
        check="cs.transformOrigin === el.offsetWidth + 'px ' + el.offsetHeight / 2 + 'px'"),
]
TOC_PRESSED = [
    row("a pressed toolbar button has the subtle background", ".toolbar [data-control=toc]",
        {"background-color": SUBTLE}),
]
SCROLLED = [
    row("`.toolbar.is-content-scrolled`: a bottom border and a shadow", ".toolbar.is-content-scrolled",
        {"border-bottom-color": mix("--border", 78, CLEAR), "box-shadow": "0 1px 3px #0f172a12"}),
    row("`.toolbar-heading-title`", ".toolbar-heading-title",
        {"max-width": "min(360px, 46vw)", "overflow": "hidden", "text-overflow": "ellipsis", "white-space": "nowrap",
         "padding-left": "4px", "color": TEXT, "font-size": "16px", "font-weight": "680", "line-height": "1.2"}),
]
SEARCH_OPEN = [
    row("`.search-field.is-open`", ".search-field.is-open",
        {"width": "170px", "margin-left": "0px", "padding": "0 2px", "border-bottom-color": mix("--border", 86, CLEAR),
         "opacity": "1", "transform": "none"}),
    row("`.search-field input`", ".search-field input",
        {"min-width": "0px", "border-style": "none", "outline-style": "none", "background-color": CLEAR, "color": TEXT,
         "font-size": "14px"}, check=FULL_WIDTH),
]
# The window cannot be made that narrow (its least width is 680px): a frame 600px wide takes the page's style
# sheets and shows an open search field.
NARROW = """(async () => {
  const d = el.contentDocument;
  d.documentElement.dataset.theme = document.documentElement.dataset.theme;
  const sheets = [...document.querySelectorAll('link[rel=stylesheet], style')];
  for (const n of sheets) d.head.append(d.importNode(n, true));
  for (let i = 0; i < 250 && d.styleSheets.length < sheets.length; i++) await new Promise((r) => setTimeout(r, 20));
  d.body.innerHTML = '<label class="search-field is-open" id="n"><input></label><div id="w"></div>';
  const w = d.getElementById('w');
  w.style.width = 'min(160px, 34vw)';
  const got = [d.defaultView.innerWidth, d.styleSheets.length, getComputedStyle(d.getElementById('n')).width, getComputedStyle(w).width];
  return (got[0] === 600 && got[2] === got[3] && got[3] === '160px') || JSON.stringify(got);
})()"""
SEARCH_NARROW = [row("a window at most 620px wide opens the search field to min(160px, 34vw)", "#probe-narrow", {},
                     probe=floating('<iframe id="probe-narrow" style="width:600px;height:80px;border:0"></iframe>'),
                     check=NARROW)]
MENU_PROBES = ('<button type="button" role="menuitem" id="probe-pressed" aria-pressed="true">P</button>'
               '<button type="button" role="menuitem" id="probe-menu-off" disabled>D</button>')
MENU = [
    row("`.app-menu`: 7px below its anchor, right-aligned", ".app-menu",
        {"position": "absolute", "z-index": "30", "width": "288px", "display": "grid", "gap": "2px", "padding": "6px",
         "border": "1px solid " + mix("--border", 70, CLEAR), "border-radius": "8px", "background-color": SURFACE,
         "box-shadow": "0 10px 30px #0f172a29"},
        check="Math.abs(rect(el).top - rect(el.parentElement).bottom - 7) < 0.6 && "
              "Math.abs(rect(el).right - rect(el.parentElement).right) < 0.6"),
    row("`.app-menu button`", ".app-menu button",
        {"min-height": "34px", "display": "grid", "align-items": "center", "gap": "10px", "padding": "6px 8px",
         **NONE_BORDER, "border-radius": "6px", "background-color": CLEAR, "color": TEXT, "text-align": "left"},
        check=FULL_WIDTH + " && " + grid_columns("20px").replace("=== 2", "=== 3")),
    row("a hovered menu button has the subtle background", ".app-menu button", {"background-color": SUBTLE},
        state="hover"),
    row("a pressed menu button has the subtle background", "#probe-pressed", {"background-color": SUBTLE},
        probe=MENU_PROBES, into=".app-menu"),
    row("a disabled menu button: opacity 0.45, not-allowed", "#probe-menu-off",
        {"opacity": "0.45", "cursor": "not-allowed"}, probe=MENU_PROBES, into=".app-menu"),
    row("`.app-menu-icon`: centred, muted", ".app-menu-icon",
        {"align-items": "center", "justify-items": "center", "color": MUTED}),
    row("`.app-menu-label`", ".app-menu-label",
        {"min-width": "0px", "overflow-wrap": "anywhere", "font-size": "13px", "line-height": "1.25"}),
    row("`.app-menu kbd`: muted, the inherited font at 12px", ".app-menu kbd", {"color": MUTED, "font-size": "12px"},
        check="cs.fontFamily === getComputedStyle(el.parentElement).fontFamily"),
]
CONFLICT = floating('<div class="conflict-bar" id="probe-conflict"><span>File not found</span>'
                    '<button type="button" id="probe-conflict-button">Keep Editing</button></div>')
CONFLICT_ROWS = [
    row("`.conflict-bar`", "#probe-conflict",
        {"display": "flex", "flex-direction": "row", "align-items": "center", "gap": "8px", "padding": "8px 12px",
         "color": DANGER, "font-size": "13px", "line-height": "1.25",
         "background-color": mix("--danger", 10, CLEAR),
         "border-bottom": "1px solid " + mix("--danger", 25, "--border")}, probe=CONFLICT),
    row("`.conflict-bar button`", "#probe-conflict-button",
        {"min-height": "28px", "padding": "0 9px", "font-size": "13px"}, probe=CONFLICT),
]

# --- side panels -----------------------------------------------------------------------------------------------
HEADER = {"display": "flex", "flex-direction": "row", "align-items": "center", "justify-content": "space-between",
          "gap": "10px", "padding": "0 7px 9px", "color": MUTED, "font-size": "13px", "font-weight": "560"}
TEXT_START = ("(() => { const r = document.createRange(); r.selectNodeContents(el); "
              "return Math.abs(r.getClientRects()[0].left - rect(el).left - 9) < 0.6; })()")
TOC = [
    row("`.toc-sidebar`", ".toc-sidebar", PANEL_BOX, box={"width": 240}),
    row("`.toc-sidebar`: the track has no shadow and 4px at both ends", ".toc-sidebar", EDGE_TRACK,
        pseudo="::-webkit-scrollbar-track"),
    row("`.toc-sidebar nav`", ".toc-sidebar nav", {"padding": "14px", "font-size": "13.5px", "line-height": "1.34"}),
    row("`.toc-item`: 2px above and below", ".toc-item", {"margin-top": "2px", "margin-bottom": "2px"}),
    row("`.toc-item summary`: no list marker, muted, padded, rounded, pointer", ".toc-item.level-2 > summary",
        {"cursor": "pointer", "list-style-type": "none", "color": MUTED, "padding": "5px 9px", "border-radius": "4px"},
        check=TEXT_START),
    row("a hovered contents entry: the subtle background and the text colour", ".toc-item.level-2 > summary",
        {"background-color": SUBTLE, "color": TEXT}, state="hover"),
    row("`.toc-item.level-2` to `.level-6`: 12px further in, adding up per level", ".toc-item.level-2", {"margin-left": "12px"},
        check="(() => { const s = (q) => rect(document.querySelector(q)).left; return "
              "Math.abs(s('.toc-item.level-2 > summary') - s('.toc-item.level-1 > summary') - 12) < 0.6 && "
              "Math.abs(s('.toc-item.level-3 > summary') - s('.toc-item.level-2 > summary') - 12) < 0.6; })()"),
]
TOC_ACTIVE = [
    row("`.toc-item summary.active`: text at 10 %, the text colour, weight 700", ".toc-item summary.active",
        {"background-color": mix("--text", 10, CLEAR), "color": TEXT, "font-weight": "700"}),
]
EMPTY_PROBE = '<div class="recent-empty" id="probe-empty">Open a Markdown file and it will appear here.</div>'
RECENT_ROW = ".recent-document-row:nth-child(2)"
RECENT = [
    row("`.recent-sidebar`", ".recent-sidebar", dict(PANEL_BOX, padding="12px 9px"), box={"width": 240}),
    row("`.recent-sidebar`: the track has no shadow and 4px at both ends", ".recent-sidebar", EDGE_TRACK,
        pseudo="::-webkit-scrollbar-track"),
    row("`.recent-sidebar-header`", ".recent-sidebar-header", HEADER),
    row("`.recent-sidebar-header span`: the count in a pill", ".recent-sidebar-header span",
        {"min-width": "22px", "border-radius": "999px", "padding": "1px 7px", "background-color": SUBTLE,
         "color": MUTED, "font-size": "11px", "font-weight": "650", "text-align": "center"}),
    row("`.recent-document-list`: a grid 2px apart", ".recent-document-list", {"display": "grid", "gap": "2px"}),
    row("`.recent-document-row`: relative", RECENT_ROW, {"position": "relative", "min-width": "0px"}),
    row("`.recent-document-button`", RECENT_ROW + " .recent-document-button",
        {"min-height": "48px", "display": "grid", "align-items": "center", "gap": "8px", "padding": "6px 34px 6px 8px",
         **NONE_BORDER, "border-radius": "6px", "background-color": CLEAR, "color": TEXT, "text-align": "left"},
        check=FULL_WIDTH + " && " + grid_columns("18px")),
    row("the recent document's icon is muted", RECENT_ROW + " .recent-document-button > svg", {"color": MUTED}),
    row("a hovered recent document has the subtle background", RECENT_ROW + " .recent-document-button",
        {"background-color": SUBTLE}, state="hover"),
    row("a recent document with the keyboard's focus has the subtle background", RECENT_ROW + " .recent-document-button",
        {"background-color": SUBTLE}, state="focus"),
    row("the current document: the subtle background, its title at 720", ".recent-document-button[aria-current=page]",
        {"background-color": SUBTLE},
        check="getComputedStyle(el.querySelector('.recent-document-title')).fontWeight === '720'"),
    row("`.recent-document-text`: a grid 2px apart", RECENT_ROW + " .recent-document-text",
        {"min-width": "0px", "display": "grid", "gap": "2px"}),
    row("`.recent-document-title`: 13px on one line", RECENT_ROW + " .recent-document-title",
        {"font-size": "13px", "line-height": "1.2", "overflow": "hidden", "text-overflow": "ellipsis",
         "white-space": "nowrap"}),
    row("`.recent-document-path`: muted, 11.5px on one line", RECENT_ROW + " .recent-document-path",
        {"color": MUTED, "font-size": "11.5px", "line-height": "1.25", "overflow": "hidden",
         "text-overflow": "ellipsis", "white-space": "nowrap"}),
    row("`.recent-document-remove`: 26px, 5px from the right, centred, invisible", RECENT_ROW + " .recent-document-remove",
        {"position": "absolute", "right": "5px", "padding": "0px", **NONE_BORDER, "border-radius": "6px",
         "background-color": CLEAR, "color": MUTED, "opacity": "0",
         "transition": "background 0.12s ease, color 0.12s ease, opacity 0.12s ease"},
        box={"width": 26, "height": 26},
        check="(() => { const b = rect(el), r = rect(el.parentElement), i = rect(el.querySelector('svg')); "
              "const mid = (x) => [(x.left + x.right) / 2, (x.top + x.bottom) / 2]; "
              "return Math.abs(mid(b)[1] - mid(r)[1]) < 0.6 && Math.abs(mid(i)[0] - mid(b)[0]) < 0.6 && "
              "Math.abs(mid(i)[1] - mid(b)[1]) < 0.6; })()"),
    row("a hovered row shows its remove button", RECENT_ROW + " .recent-document-remove", {"opacity": "1"},
        hover=RECENT_ROW + " .recent-document-button"),
    row("a hovered remove button: the danger colour on danger at 12 %", RECENT_ROW + " .recent-document-remove",
        {"opacity": "1", "background-color": mix("--danger", 12, CLEAR), "color": DANGER}, state="hover"),
    row("a remove button with the keyboard's focus shows, in the danger colour", RECENT_ROW + " .recent-document-remove",
        {"opacity": "1", "background-color": mix("--danger", 12, CLEAR), "color": DANGER}, state="focus"),
    row("`.recent-empty`", "#probe-empty",
        {"margin": "6px 7px", "color": MUTED, "font-size": "13px", "line-height": "1.35"},
        probe=EMPTY_PROBE, into=".recent-sidebar"),
]
FILE_ROW = ".file-browser-row[title$='other.md']"
CHOOSE = ".file-browser-actions .icon-button:last-child"
DISABLED_ICON = '<button type="button" id="probe-icon-off" class="icon-button" disabled>x</button>'
FILES = [
    row("`.file-browser-sidebar`: no text selection", ".file-browser-sidebar",
        dict(PANEL_BOX, padding="12px 9px", **{"user-select": "none"}), box={"width": 240}),
    row("`.file-browser-sidebar`: the track has no shadow and 4px at both ends", ".file-browser-sidebar", EDGE_TRACK,
        pseudo="::-webkit-scrollbar-track"),
    row("`.file-browser-header`", ".file-browser-header", HEADER),
    row("`.file-browser-title`: a grid 2px apart", ".file-browser-title",
        {"min-width": "0px", "display": "grid", "gap": "2px"}),
    row("`.file-browser-title strong`", ".file-browser-title strong",
        {"color": TEXT, "font-size": "12px", "font-weight": "680", "overflow": "hidden", "text-overflow": "ellipsis",
         "white-space": "nowrap"}),
    row("`.file-browser-actions`: a row that does not shrink, 2px apart", ".file-browser-actions",
        {"display": "flex", "flex-direction": "row", "flex-shrink": "0", "gap": "2px"}),
    row("its icon buttons: 24px, borderless, transparent, muted", CHOOSE,
        {**NONE_BORDER, "border-radius": "6px", "background-color": CLEAR, "color": MUTED},
        box={"width": 24, "height": 24}),
    row("a hovered icon button: the subtle background and the text colour", CHOOSE,
        {"background-color": SUBTLE, "color": TEXT}, state="hover"),
    row("an icon button with the keyboard's focus: the subtle background and the text colour", CHOOSE,
        {"background-color": SUBTLE, "color": TEXT}, state="focus"),
    row("a disabled icon button: opacity 0.42, default cursor", "#probe-icon-off",
        {"opacity": "0.42", "cursor": "default"}, probe=DISABLED_ICON, into=".file-browser-actions"),
    row("a disabled icon button has no hover background", "#probe-icon-off",
        {"background-color": CLEAR, "color": MUTED}, probe=DISABLED_ICON, into=".file-browser-actions", state="hover"),
    row("`.file-browser-list`: a grid 1px apart", ".file-browser-list", {"display": "grid", "gap": "1px"}),
    row("`.file-browser-row-group`: relative", ".file-browser-row-group", {"position": "relative", "min-width": "0px"}),
    row("`.file-browser-row`", FILE_ROW,
        {"min-height": "30px", "display": "grid", "align-items": "center", "gap": "5px", "padding-top": "4px",
         "padding-right": "8px", "padding-bottom": "4px", "padding-left": "8px", **NONE_BORDER,
         "border-radius": "5px", "background-color": CLEAR, "color": TEXT, "text-align": "left"},
        check=FULL_WIDTH + " && " + grid_columns("16px", "18px")),
    row("a row's icons are muted", FILE_ROW + " > svg", {"color": MUTED}),
    row("a row's name: 13px on one line", FILE_ROW + " > span:last-child",
        {"font-size": "13px", "line-height": "1.2", "overflow": "hidden", "text-overflow": "ellipsis",
         "white-space": "nowrap"}),
    row("a hovered row has the subtle background", FILE_ROW, {"background-color": SUBTLE}, state="hover"),
    row("a row with the keyboard's focus has the subtle background", FILE_ROW, {"background-color": SUBTLE},
        state="focus"),
    row("the current row: the subtle background, its name at 720", ".file-browser-row[aria-current=page]",
        {"background-color": SUBTLE},
        check="getComputedStyle(el.querySelector('span:last-child')).fontWeight === '720'"),
    row("`.file-browser-chevron`: turns over 0.12s, closed", ".file-browser-chevron[data-open=false]",
        {"transition": "transform 0.12s ease", "transform": "none"}),
]
FILES_OPEN = [
    row("an open folder's chevron is turned by 90°", ".file-browser-chevron[data-open=true]",
        {"transform": "rotate(90deg)"}),
    row("a child row is indented by 13px more", ".file-browser-children .file-browser-row", {"padding-left": "21px"}),
]
RENAME = [
    row("`.file-browser-rename-row input`, focused", ".file-browser-rename-row input",
        {"min-width": "0px", "height": "22px", "border": "1px solid " + BORDER, "border-radius": "4px",
         "background-color": SURFACE, "color": TEXT, "font-size": "13px", "line-height": "1.2",
         "padding": "1px 5px", "user-select": "text", "outline": "2px solid " + mix("--accent", 32, CLEAR),
         "outline-offset": "1px"}, check="document.activeElement === el && " + INHERITED_FONT.replace(
            "'fontSize', ", "")),
]
CONTEXT_MENU = [
    row("`.file-browser-context-menu`", ".file-browser-context-menu",
        {"position": "fixed", "z-index": "80", "min-width": "132px", "display": "grid", "gap": "2px", "padding": "5px",
         "border": "1px solid " + BORDER, "border-radius": "7px", "background-color": SURFACE,
         "box-shadow": "0 12px 28px #0f172a29", "user-select": "none"}),
    row("its buttons", ".file-browser-context-menu button",
        {"min-height": "28px", **NONE_BORDER, "border-radius": "5px", "background-color": CLEAR, "color": TEXT,
         "font-size": "12.5px", "text-align": "left", "padding": "4px 8px"},
        check="cs.fontFamily === getComputedStyle(el.parentElement).fontFamily"),
    row("a hovered menu button has the subtle background", ".file-browser-context-menu button",
        {"background-color": SUBTLE}, state="hover"),
    row("a menu button with the keyboard's focus has the subtle background",
        ".file-browser-context-menu button:last-child", {"background-color": SUBTLE}, state="focus"),
]

# --- toast and update notice -----------------------------------------------------------------------------------
TOAST_KEYFRAMES = ("JSON.stringify(el.getAnimations()[0].effect.getKeyframes().map((k) => [k.offset, k.opacity])) "
                   "=== JSON.stringify([[0, '1'], [0.8, '1'], [1, '0']])")
TOAST = [
    row("`.toast`: the surface with a border, the text colour, fading out over 3s", ".toast",
        {"position": "fixed", "right": "18px", "bottom": "18px", "padding": "10px 12px", "border-radius": "6px",
         "background-color": SURFACE, "border": "1px solid " + BORDER, "color": TEXT, "font-size": "13px",
         "line-height": "1.35", "box-shadow": "0 8px 24px #0f172a24", "animation-name": "toast",
         "animation-duration": "3s", "animation-timing-function": "ease-in", "animation-fill-mode": "forwards"}),
    row("keyframes `toast`: opacity 1 until 80 %, then 0", ".toast", {}, check=TOAST_KEYFRAMES),
]
NOTICE = floating(
    '<aside class="update-notice" id="pn"><div class="update-notice-body" id="pn-body">'
    '<div class="update-notice-title" id="pn-title">Update Available</div>'
    '<div class="update-notice-message" id="pn-message">Version 9.9.9 is ready to install.</div></div>'
    '<button type="button" class="update-notice-action" id="pn-action">Install Update</button>'
    '<div class="update-progress is-indeterminate" id="pn-progress"><span id="pn-bar"></span></div></aside>'
    '<div style="width:300px"><div class="update-progress" id="pp"><span id="pp-bar" style="width: 30%"></span></div>'
    '<div class="update-progress" id="pq"><span id="pq-bar"></span></div></div>')
# The engine writes a translation along x as translate().
ACTIVITY = ("JSON.stringify(el.getAnimations()[0].effect.getKeyframes().map((k) => [k.offset, k.transform])) === "
            "JSON.stringify([[0, 'translateX(-110%)'], [0.52, 'translateX(92%)'], [1, 'translateX(245%)']]"
            ".map(([o, t]) => [o, t.replace('translateX(', 'translate(')]))")
UPDATE = [
    row("`.update-notice`", "#pn",
        {"position": "fixed", "right": "16px", "bottom": "16px", "z-index": "80", "display": "grid",
         "align-items": "center", "row-gap": "8px", "column-gap": "9px", "width": "min(304px, calc(100vw - 32px))",
         "padding": "9px 10px", "border": "1px solid " + mix("--border", 58, CLEAR), "border-radius": "8px",
         "color": TEXT, "box-shadow": "0 14px 34px #0f172a1a"}, probe=NOTICE,
        check="cs.gridTemplateColumns.split(' ').length === 2"),
    row("`.update-notice` is white in the light theme", "#pn", {"background-color": "#fff"}, probe=NOTICE,
        theme="light"),
    row("`.update-notice` is the surface mixed 96 % with white in the dark theme", "#pn",
        {"background-color": mix("--surface", 96, "#fff")}, probe=NOTICE, theme="dark"),
    row("`.update-notice-body`: a grid 4px apart", "#pn-body", {"display": "grid", "gap": "4px", "min-width": "0px"},
        probe=NOTICE),
    row("`.update-notice-title`", "#pn-title", {"font-size": "12px", "font-weight": "650", "line-height": "1.25"},
        probe=NOTICE),
    row("`.update-notice-message`", "#pn-message",
        {"color": MUTED, "font-size": "10.5px", "line-height": "1.35", "overflow-wrap": "anywhere"}, probe=NOTICE),
    row("`.update-notice-action`", "#pn-action",
        {"display": "inline-flex", "align-items": "center", "justify-content": "center", "gap": "6px",
         "min-height": "28px", "max-width": "138px", "padding": "0 8px", "border-color": ACCENT,
         "background-color": ACCENT, "border-radius": "7px", "color": "#fff", "font-size": "11.5px",
         "font-weight": "560", "white-space": "nowrap"}, probe=NOTICE),
    row("`.update-progress`", "#pp",
        {"position": "relative", "width": "min(220px, 100%)", "height": "3px", "overflow": "hidden",
         "border-radius": "999px", "background-color": mix("--accent", 16, CLEAR)}, probe=NOTICE),
    row("in the notice the progress spans both columns at full width", "#pn-progress",
        {"grid-column-start": "1", "grid-column-end": "-1"}, probe=NOTICE, check=FULL_WIDTH),
    row("`.update-progress span`: from the left edge, full height, the accent, its width animated", "#pq-bar",
        {"position": "absolute", "left": "0px", "background-color": ACCENT, "border-radius": "999px",
         "transition": "width 0.18s ease"}, probe=NOTICE,
        check="rect(el).height === 3 && rect(el).width === rect(el.parentElement).width && "
              "rect(el).left === rect(el.parentElement).left"),
    row("a progress set inline keeps its width", "#pp-bar", {}, probe=NOTICE,
        check="Math.abs(rect(el).width - 0.3 * rect(el.parentElement).width) < 0.6"),
    row("`.update-progress.is-indeterminate span`", "#pn-bar",
        {"animation": "update-progress-activity 0.98s ease-in-out infinite"}, probe=NOTICE,
        check="Math.abs(el.offsetWidth - 0.42 * el.parentElement.offsetWidth) < 0.6"),
    row("keyframes `update-progress-activity`", "#pn-bar", {}, probe=NOTICE, check=ACTIVITY),
]

# --- settings window controls ----------------------------------------------------------------------------------
SELECT = floating(
    '<div class="form-control setting-control" id="c-control"><span class="form-control-label setting-label" id="c-label">'
    'Theme</span><div class="custom-select" id="c-select"><button type="button" class="custom-select-trigger" id="c-trigger">'
    '<span>Light</span><svg id="c-chevron" width="12" height="12"></svg></button>'
    '<div class="custom-select-menu" id="c-menu"><button type="button" id="c-option">Dark</button>'
    '<button type="button" class="is-selected" id="c-selected">Light</button></div></div></div>')
COMPACT = floating('<label class="form-control is-compact" id="c-compact"><span class="form-control-label" '
                   'id="c-compact-label">Name</span><input class="setting-input" id="c-compact-input"></label>')
SLIDER = floating('<div class="setting-slider-control" id="c-slider-control"><input type="range" class="custom-slider" '
                  'id="c-slider"><span class="setting-value" id="c-value">16</span></div>')
# The menu is fixed: placed beside its trigger for the while, as the picker's script places it.
PICKER = floating(
    '<div class="font-picker setting-control" id="c-picker"><button type="button" class="custom-select-trigger '
    'font-picker-trigger" id="c-picker-trigger"><span id="c-picker-first">A family with a long name, longer than the '
    'trigger</span><span class="font-picker-missing" id="c-missing">Not installed</span></button>'
    '<div class="font-picker-menu" id="c-picker-menu" style="left:320px;top:70px;width:240px">'
    '<input class="setting-input font-picker-search" id="c-search">'
    '<div class="font-picker-options" id="c-options"><div class="font-picker-group-label" id="c-group">Built-in</div>'
    '<button type="button" id="c-font">Serif</button><button type="button" class="is-selected" id="c-font-selected">'
    'Sans</button><button type="button" disabled id="c-font-off">Missing</button>'
    '<div class="font-picker-status" id="c-status">Loading</div></div></div></div>')
TOGGLES = floating(
    '<button type="button" class="setting-toggle" aria-pressed="false" id="c-toggle"><span class="toggle-track" '
    'id="c-track"><span class="toggle-thumb" id="c-thumb"></span></span></button>'
    '<button type="button" class="setting-toggle" aria-pressed="true" id="c-toggle-on"><span class="toggle-track" '
    'id="c-track-on"><span class="toggle-thumb" id="c-thumb-on"></span></span></button>')
SEGMENTED = floating(
    '<div class="setting-segmented" id="c-segmented"><button type="button" id="c-seg">Narrow</button>'
    '<button type="button" class="is-selected" id="c-seg-on">Normal</button>'
    '<button type="button" aria-checked="true" id="c-seg-checked">Wide</button></div>')
INPUT = floating('<input class="setting-input" id="c-input">')
HIDDEN_LABEL = {"position": "absolute", "width": "1px", "height": "1px", "overflow": "hidden"}
TRIGGER = {"display": "inline-flex", "align-items": "center", "justify-content": "space-between", "gap": "10px",
           "padding": "0 10px", "border-color": mix("--border", 62, CLEAR),
           "background-color": mix("--surface", 94, "--surface-subtle"), "box-shadow": "0 1px #0f172a08",
           "transition": "background 0.14s ease, border-color 0.14s ease, box-shadow 0.14s ease"}
MENU_BUTTON = {"display": "flex", "min-height": "28px", "justify-content": "flex-start", **NONE_BORDER,
               "background-color": CLEAR, "font-size": "13px"}
CHOSEN = {"background-color": mix("--accent", 9, CLEAR), "color": ACCENT}
SETTINGS = [
    row("`.setting-control`", "#c-control", {"width": "min(260px, 100%)", "min-width": "0px"}, probe=SELECT),
    row("its label is visually hidden", "#c-label", HIDDEN_LABEL, probe=SELECT,
        check="rect(el).width <= 1 && rect(el).height <= 1 && cs.clipPath !== 'none'"),
    row("`.form-control.is-compact`", "#c-compact",
        {"position": "relative", "display": "inline-grid", "align-items": "center", "gap": "7px", "min-width": "150px"},
        probe=COMPACT, check="cs.gridTemplateColumns.split(' ').length === 2"),
    row("its label: muted, 12px, no wrapping", "#c-compact-label",
        {"color": MUTED, "font-size": "12px", "white-space": "nowrap"}, probe=COMPACT),
    row("its text input", "#c-compact-input",
        {"min-height": "30px", "border-color": mix("--border", 62, CLEAR),
         "background-color": mix("--surface", 94, "--surface-subtle"), "font-size": "13px"}, probe=COMPACT),
    row("`.setting-value`", "#c-value",
        {"min-width": "32px", "border": "1px solid " + BORDER, "border-radius": "999px", "padding": "1px 8px",
         "color": MUTED, "font-size": "11px", "text-align": "center"}, probe=SLIDER),
    row("`.setting-slider-control`", "#c-slider-control",
        {"display": "grid", "align-items": "center", "gap": "10px", "width": "min(250px, 100%)"}, probe=SLIDER),
    row("`.custom-select`", "#c-select", {"position": "relative", "width": "100%"}, probe=SELECT),
    row("`.custom-select-trigger`", "#c-trigger", TRIGGER, probe=SELECT, check=FULL_WIDTH),
    row("its icon is muted", "#c-chevron", {"color": MUTED}, probe=SELECT),
    row("a hovered trigger: accent-tinted border, the surface", "#c-trigger",
        {"border-color": mix("--accent", 30, "--border"), "background-color": SURFACE}, probe=SELECT, state="hover"),
    row("a trigger with the keyboard's focus: no outline, an accent ring", "#c-trigger",
        {"outline-style": "none", "border-color": mix("--accent", 42, "--border"),
         "box-shadow": "0 0 0 3px " + mix("--accent", 16, CLEAR)}, probe=SELECT, state="focus"),
    row("`.custom-select-menu`: 4px below, as wide as the trigger", "#c-menu",
        {"position": "absolute", "z-index": "20", "display": "grid", "gap": "4px", "padding": "5px",
         "border": "1px solid " + BORDER, "border-radius": "8px", "background-color": SURFACE,
         "box-shadow": "0 12px 28px #0f172a29"}, probe=SELECT,
        check="Math.abs(rect(el).top - rect(document.getElementById('c-trigger')).bottom - 4) < 0.6 && "
              "Math.abs(rect(el).width - rect(document.getElementById('c-trigger')).width) < 0.6"),
    row("its buttons", "#c-option", MENU_BUTTON, probe=SELECT),
    row("a hovered option", "#c-option", CHOSEN, probe=SELECT, state="hover"),
    row("the selected option", "#c-selected", CHOSEN, probe=SELECT),
    row("`.font-picker`: its trigger at least 34px", "#c-picker-trigger", {"min-height": "34px"}, probe=PICKER),
    row("`.font-picker`: relative", "#c-picker", {"position": "relative"}, probe=PICKER),
    row("the picker's first text on one line with an ellipsis", "#c-picker-first",
        {"overflow": "hidden", "text-overflow": "ellipsis", "white-space": "nowrap"}, probe=PICKER),
    row("`.font-picker-missing`: pushed right, muted, 11px", "#c-missing",
        {"margin-left": "auto", "color": MUTED, "font-size": "11px", "white-space": "nowrap"}, probe=PICKER,
        check="Math.abs(rect(el).right - (rect(el.parentElement).right - 11)) < 0.6"),
    row("`.font-picker-menu`", "#c-picker-menu",
        {"position": "fixed", "z-index": "100", "display": "grid", "gap": "6px", "padding": "7px",
         "overflow": "hidden", "border": "1px solid " + BORDER, "border-radius": "8px", "background-color": SURFACE,
         "box-shadow": "0 12px 28px #0f172a29"}, probe=PICKER,
        check="cs.gridTemplateRows.split(' ').length === 2"),
    row("`.font-picker-search`: full width, 13px", "#c-search", {"font-size": "13px"}, probe=PICKER,
        check=FULL_WIDTH),
    row("`.font-picker-options`", "#c-options",
        {"display": "grid", "gap": "3px", "min-height": "0px", "max-height": "292px", "overflow": "auto",
         "padding-right": "2px"}, probe=PICKER),
    row("its buttons", "#c-font", dict(MENU_BUTTON, **{"min-height": "30px"}), probe=PICKER),
    row("a hovered font", "#c-font", CHOSEN, probe=PICKER, state="hover"),
    row("the selected font", "#c-font-selected", CHOSEN, probe=PICKER),
    row("a disabled font: muted, default cursor", "#c-font-off", {"color": MUTED, "cursor": "default"},
        probe=PICKER),
    row("`.font-picker-group-label`", "#c-group",
        {"padding": "7px 8px 3px", "color": MUTED, "font-size": "11px", "font-weight": "620"}, probe=PICKER),
    row("`.font-picker-status`", "#c-status",
        {"padding": "7px 8px 3px", "color": MUTED, "font-size": "11px", "font-weight": "520"}, probe=PICKER),
    row("`.setting-toggle`", "#c-toggle",
        {"display": "inline-flex", "align-items": "center", "justify-content": "center", "min-height": "28px",
         **NONE_BORDER, "padding": "3px", "background-color": CLEAR}, probe=TOGGLES,
        check="rect(el).width === 38 + 6"),
    row("a hovered toggle turns accent", "#c-toggle", {"color": ACCENT}, probe=TOGGLES, state="hover"),
    row("`.toggle-track`", "#c-track",
        {"flex-shrink": "0", "border": "1px solid " + BORDER, "border-radius": "999px", "padding": "2px",
         "background-color": SUBTLE, "transition": "background 0.16s ease, border-color 0.16s ease"},
        probe=TOGGLES, box={"width": 38, "height": 22}),
    row("a pressed toggle's track is accent", "#c-track-on", {"border-color": ACCENT, "background-color": ACCENT},
        probe=TOGGLES),
    row("`.toggle-thumb`: a 16px circle on the surface", "#c-thumb",
        {"display": "block", "border-radius": "50%", "background-color": SURFACE, "box-shadow": "0 1px 3px #0f172a38",
         "transition": "transform 0.16s ease", "transform": "none"}, probe=TOGGLES, box={"width": 16, "height": 16}),
    row("a pressed toggle's thumb moves 16px to the right", "#c-thumb-on", {"transform": "translateX(16px)"},
        probe=TOGGLES),
    row("`.setting-segmented`", "#c-segmented",
        {"display": "inline-grid", "grid-auto-flow": "column", "grid-auto-columns": "1fr", "gap": "2px",
         "width": "min(270px, 100%)", "padding": "3px", "border": "1px solid " + mix("--border", 72, CLEAR),
         "border-radius": "8px", "background-color": SUBTLE}, probe=SEGMENTED),
    row("its buttons", "#c-seg",
        {"min-height": "28px", **NONE_BORDER, "border-radius": "6px", "padding": "0 9px", "background-color": CLEAR,
         "color": MUTED, "font-size": "12px", "white-space": "nowrap"}, probe=SEGMENTED),
    row("a hovered segment takes the text colour", "#c-seg", {"color": TEXT}, probe=SEGMENTED, state="hover"),
    row("the selected segment (`is-selected`)", "#c-seg-on",
        {"background-color": SURFACE, "color": TEXT, "box-shadow": "0 1px 4px #0f172a1f"}, probe=SEGMENTED),
    row("the selected segment (`aria-checked`)", "#c-seg-checked",
        {"background-color": SURFACE, "color": TEXT, "box-shadow": "0 1px 4px #0f172a1f"}, probe=SEGMENTED),
    row("`.custom-slider`: 24px high, no native look", "#c-slider",
        {"height": "24px", "margin": "0px", "appearance": "none", "background-color": CLEAR}, probe=SLIDER,
        check="Math.abs(rect(el).width - parseFloat(getComputedStyle(el.parentElement).gridTemplateColumns)) < 0.6"),
    row("`.setting-input`", "#c-input",
        {"min-height": "34px", "border": "1px solid " + BORDER, "border-radius": "6px", "padding": "0 10px",
         "background-color": SURFACE, "color": TEXT, "width": "100%"}, probe=INPUT),
]
SETTINGS_WINDOW = [
    row("the settings window's body is #f4f5f7", "body", {"background-color": "#f4f5f7"}, theme="light"),
    row("the settings window's body is #1f2326 in the dark theme", "body", {"background-color": "#1f2326"},
        theme="dark"),
]


# The engine gives no computed style for a slider's track and thumb: they are read from a picture, on a
# background that is none of the tokens' colours.
SLIDER_PICTURE = floating('<div style="background:#ff00ff;padding:20px;width:300px"><input type="range" min="0" '
                          'max="100" value="0" class="custom-slider" id="c-slider-shot"></div>')
SLIDER_COLOURS = """(() => {
  const c = (v) => { const s = document.createElement('span'); s.style.color = v; document.body.append(s);
    const m = getComputedStyle(s).color.match(/[\\d.]+/g).slice(0, 3).map(Number); s.remove(); return m; };
  const r = document.getElementById('c-slider-shot').getBoundingClientRect();
  return { accent: c('var(--accent)'), surface: c('var(--surface)'), subtle: c('var(--surface-subtle)'),
           border: c('var(--border)'), box: [r.left, r.top, r.width, r.height] };
})()"""


def near(px, colour, fuzz=10):
    return all(abs(a - b) <= fuzz for a, b in zip(px, colour))


def slider_pixels(ctx, app, theme, shots):
    """The thumb: 18px across, a 2px surface ring round the accent, centred on the track; the track: 6px high,
    subtle inside a 1px border line."""
    place(app, SLIDER_PICTURE, "body")
    settle(app)
    c = app.value(SLIDER_COLOURS)
    path = shots / ("slider-%s.png" % theme)
    app.snapshot(str(path))
    remove_probes(app)
    width, height, channels, rows = read_png(str(path))
    px = lambda x, y: tuple(rows[y][x * channels:x * channels + 3])  # noqa: E731
    left, top, w, h = (round(v) for v in c["box"])
    mid = top + h // 2
    # Across the thumb's middle (at the slider's start, for the value 0): ring, fill, ring.
    line = [px(x, mid) for x in range(left, left + 18)]
    accent = sum(1 for p in line[2:16] if near(p, c["accent"], 24))
    ring = sum(1 for p in line[:2] + line[16:] if near(p, c["surface"], 16))
    beyond = not near(px(left + 18, mid), c["accent"], 24)
    column = [px(left + w - 20, y) for y in range(top, top + h)]
    painted = [i for i, p in enumerate(column) if not near(p, (255, 0, 255), 24)]
    track = (len(painted), painted and near(column[painted[0]], c["border"], 16),
             painted and near(column[painted[len(painted) // 2]], c["subtle"], 16))
    ctx.check("%s: the slider's thumb is an 18px accent circle in a 2px surface ring" % theme,
              accent == 14 and ring == 4 and beyond, (accent, ring, beyond, line))
    ctx.check("%s: the slider's track is 6px high, subtle inside a 1px border line" % theme,
              track == (6, True, True), (track, column))
    thumb_rows = [y for y in range(top, top + h) if near(px(left + 9, y), c["accent"])]
    centre = (thumb_rows[0] + thumb_rows[-1]) / 2 if thumb_rows else None
    ctx.check("%s: the thumb is centred on the track" % theme,
              centre is not None and painted and abs(centre - (top + (painted[0] + painted[-1]) / 2)) <= 1,
              (thumb_rows, painted))


def save(app, **changes):
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });',
             s=dict(DEFAULTS, **changes))


def center(app, selector):
    return app.eval("const r = document.querySelector(args.s).getBoundingClientRect();"
                    " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];", s=selector)


def click(app, selector, button=1):
    app.click(*center(app, selector), button=button)


def set_attr(app, selector, name, value):
    app.eval("const el = document.querySelector(args.s); if (args.v === null) el.removeAttribute(args.n);"
             " else el.setAttribute(args.n, args.v); return 1;", s=selector, n=name, v=value)
    settle(app)


def open_panel(app, keys, panel):
    app.key(keys)
    return wait_for(app, "document.querySelector(args.p)", p=panel)


def close_panels(app):
    for keys, panel in (("ctrl+shift+o", ".toc-sidebar"), ("ctrl+shift+r", ".recent-sidebar"),
                        ("ctrl+shift+f", ".file-browser-sidebar"), ("ctrl+e", ".source-panel")):
        if app.value("!!document.querySelector(args.p)", p=panel):
            app.key(keys)
            wait_for(app, "!document.querySelector(args.p)", p=panel)


def mac(app, rows, theme):
    set_attr(app, ".app-shell", "data-window-platform", "macos")
    failed = check_rows(app.ctx, app, rows, theme)
    set_attr(app, ".app-shell", "data-window-platform", "default")
    return failed


def one_theme(ctx, app, theme):
    shots = ctx.art / "global-styles"
    app.ctx = ctx
    close_panels(app)
    app.eval("document.querySelector('.editor-document-surface').scrollTop = 0; return 1;")
    wait_for(app, "!document.querySelector('.toolbar.is-content-scrolled')")
    check_rows(ctx, app, BASE + SHELL + TOOLBAR + CONFLICT_ROWS + UPDATE + SETTINGS, theme)
    slider_pixels(ctx, app, theme, shots)
    set_attr(app, ".workspace", "data-workspace-mode", "plain")
    check_rows(ctx, app, SHELL_PLAIN, theme)
    mac(app, MAC_PLAIN, theme)
    set_attr(app, ".workspace", "data-workspace-mode", "rich")
    mac(app, MAC, theme)

    # Scrolled: the toolbar's border and the heading under it.
    app.eval("document.querySelector('.editor-document-surface').scrollTop = 400; return 1;")
    wait_for(app, "document.querySelector('.toolbar.is-content-scrolled .toolbar-heading-title')")
    check_rows(ctx, app, SCROLLED, theme)
    mac(app, MAC_TITLE, theme)

    # The search field, opened with its key; in a narrow window too.
    app.key("ctrl+f")
    wait_for(app, "document.querySelector('.search-field.is-open') && document.activeElement?.id === 'document-search'")
    check_rows(ctx, app, SEARCH_OPEN, theme)
    check_rows(ctx, app, SEARCH_NARROW, theme)
    app.key("Escape")
    app.eval("document.getElementById('document-search').blur(); return 1;")
    wait_for(app, "!document.querySelector('.search-field.is-open')")

    # The menu, opened with a real click.
    click(app, "[data-control=moreActions]")
    wait_for(app, "document.querySelector('.app-menu')")
    check_rows(ctx, app, MENU, theme)
    app.move(2, 2)
    app.snapshot(str(shots / ("menu-%s.png" % theme)))
    app.key("Escape")
    wait_for(app, "!document.querySelector('.app-menu')")

    # The contents: an entry made active by a real click.
    open_panel(app, "ctrl+shift+o", ".toc-sidebar")
    check_rows(ctx, app, TOC + LEFT_PANEL_OPEN + TOC_PRESSED, theme)
    mac(app, MAC_PANEL, theme)
    click(app, ".toc-item.level-2:nth-of-type(3) > summary")
    wait_for(app, "document.querySelector('.toc-item summary.active')")
    check_rows(ctx, app, TOC_ACTIVE, theme)
    app.move(2, 2)
    app.snapshot(str(shots / ("contents-%s.png" % theme)))

    # The recent documents, and a toast from opening one that is gone.
    open_panel(app, "ctrl+shift+r", ".recent-sidebar")
    wait_for(app, "document.querySelectorAll('.recent-document-row').length >= 3")
    check_rows(ctx, app, RECENT, theme)
    mac(app, MAC_RECENT, theme)
    click(app, ".recent-document-button[title$='gone.md']")
    toast = wait_for(app, "document.querySelector('.toast')?.textContent")
    ctx.check("%s: opening a recent document that is gone shows a toast" % theme,
              toast == "Could not open that recent document.", toast)
    check_rows(ctx, app, TOAST, theme)
    app.move(2, 2)
    app.snapshot(str(shots / ("recent-and-toast-%s.png" % theme)))
    app.eval("window.__releaseToasts(); return 1;")
    wait_for(app, "!document.querySelector('.toast')")

    # The file browser: the document's folder; a folder opened, a rename field and the context menu.
    open_panel(app, "ctrl+shift+f", ".file-browser-sidebar")
    wait_for(app, "document.querySelector(args.r)", r=FILE_ROW)
    check_rows(ctx, app, FILES, theme)
    mac(app, MAC_FILES, theme)
    click(app, ".file-browser-row[aria-expanded]")
    wait_for(app, "document.querySelector('.file-browser-children .file-browser-row')")
    check_rows(ctx, app, FILES_OPEN, theme)
    app.move(2, 2)
    app.snapshot(str(shots / ("file-browser-%s.png" % theme)))
    click(app, FILE_ROW, button=3)
    wait_for(app, "document.querySelectorAll('.file-browser-context-menu button').length === 2")
    check_rows(ctx, app, CONTEXT_MENU, theme)
    app.move(*center(app, ".file-browser-context-menu button"))
    wait_for(app, "document.querySelector('.file-browser-context-menu button').matches(':hover')")
    app.snapshot(str(shots / ("file-browser-menu-%s.png" % theme)))
    click(app, ".file-browser-context-menu button")
    wait_for(app, "document.activeElement?.matches('.file-browser-rename-row input')")
    check_rows(ctx, app, RENAME, theme)
    app.key("Escape")
    wait_for(app, "!document.querySelector('.file-browser-rename-row')")

    # The source panel, and the page while it is being resized.
    open_panel(app, "ctrl+e", ".source-panel")
    check_rows(ctx, app, SOURCE_PANEL, theme)
    mac(app, MAC_SOURCE, theme)
    set_attr(app, "html", "data-resizing-source-panel", "true")
    check_rows(ctx, app, RESIZING, theme)
    set_attr(app, "html", "data-resizing-source-panel", None)
    close_panels(app)

    # The settings window's own body.
    label = app.open("settings", section="general")
    app.wait_window(label)
    wait_for(app, "document.documentElement.dataset.theme === args.t && document.querySelector('.settings-content')",
             label=label, t=theme)
    check_rows(ctx, app, SETTINGS_WINDOW + [
        row("`.settings-content`: the track has no shadow and 4px at both ends", ".settings-content", EDGE_TRACK,
            pseudo="::-webkit-scrollbar-track")], theme, label=label)
    app.close_window(label)


def run(ctx):
    docs = (ctx.art / "docs" / "global-styles").resolve()
    shutil.rmtree(docs, ignore_errors=True)
    (docs / "folder").mkdir(parents=True)
    (docs / "folder" / "inside.md").write_text("# Inside\n")
    body = "".join("## Part %d\n\n%s\n\n### Detail %d\n\n%s\n\n" % (i, "Words of the part. " * 30, i, "More. " * 20)
                   for i in range(1, 9))
    doc = docs / "global.md"
    doc.write_text("# Global\n\n" + body)
    (docs / "other.md").write_text("# Other\n")
    gone = docs / "gone.md"
    gone.write_text("# Gone\n")
    (ctx.art / "global-styles").mkdir(parents=True, exist_ok=True)
    data = (ctx.art / "global-styles-data").resolve()
    shutil.rmtree(data, ignore_errors=True)
    data.mkdir(parents=True)
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)}, init_script=str(HELD_TOASTS))
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    save(app)
    wait_for(app, 'document.documentElement.dataset.theme === "light"')
    # Three recent documents, two of them dropped on the recent panel; one then goes from the disk.
    open_panel(app, "ctrl+shift+r", ".recent-sidebar")
    wait_for(app, "document.querySelectorAll('.recent-document-row').length === 1")
    app.drop([gone, docs / "other.md"], *center(app, ".recent-sidebar"))
    listed = wait_for(app, "document.querySelectorAll('.recent-document-row').length === 3")
    ctx.check("documents dropped on the recent panel are listed", listed is not None,
              app.value("document.querySelectorAll('.recent-document-row').length"))
    gone.unlink()

    one_theme(ctx, app, "light")
    save(app, theme="dark")
    wait_for(app, 'document.documentElement.dataset.theme === "dark"')
    one_theme(ctx, app, "dark")
    save(app)
    app.quit()

    # "system" on a desktop that prefers dark takes the dark rules.
    app = start_on_dark_desktop(ctx, doc, data, "global-styles-config")
    save(app, theme="system")
    wait_for(app, 'document.documentElement.dataset.theme === "system" && matchMedia("(prefers-color-scheme: dark)").matches')
    check_rows(ctx, app, UPDATE, "dark", shown="system, dark desktop")
    label = app.open("settings", section="general")
    app.wait_window(label)
    wait_for(app, "document.documentElement.dataset.theme === 'system' && document.querySelector('.settings-content')",
             label=label)
    check_rows(ctx, app, SETTINGS_WINDOW, "dark", label=label, shown="system, dark desktop")
    save(app)
