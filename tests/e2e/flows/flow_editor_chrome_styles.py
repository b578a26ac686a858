"""The editor's chrome in the real engine, in the light and the dark theme: the computed styles of everything the
editing area draws around and on top of the document (surfaces, loading and error states, the editing element, raw
HTML chips, comments and breaks, math editing, code-block tools and the language picker, the image resize handle,
the selection toolbar and its submenus, the link popovers, the AI panel, the AI card and the AI decorations)
against the values the chrome's rules give them; on the window's own elements where a real click, selection or key
brings them up, on probes with the same classes elsewhere. Pictures of the menus in both themes are kept."""
import pathlib
import shutil

from computed_styles import check_rows, exact, floating, mix, row, settle
from images import png_bytes
from waiting import wait_for

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "rich_editor.js"
V = "var(%s)".__mod__
SURFACE, SUBTLE, BORDER, TEXT, MUTED, ACCENT, DANGER = (V(t) for t in (
    "--surface", "--surface-subtle", "--border", "--text", "--muted", "--accent", "--danger"))
CLEAR = "transparent"
NO_BORDER = {"border-style": "none"}

DOC = """# Chrome

A line with a <kbd>Ctrl</kbd> key, a [link](https://example.org) and a word to select.
A hard break follows\\
after it.

<!-- a comment -->

![picture](pic.png)

| Species | Count |
|---|---|
| Tern | 40 |

```js
let count = 40;
```

Inline $x^2$ math.

Closing words.
"""
# Rich editing refuses a preserved line break in raw HTML: this one opens in the plain source editor.
FALLBACK = 'A line<br data-tolv-preserve="true">\n'

DEFAULTS = {
    "language": "en", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": False, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}

GLASS = {"background-color": mix("--surface", 96, CLEAR), "backdrop-filter": "blur(16px)",
         "box-shadow": "0 8px 18px #0f172a21,0 1px 2px #0f172a14", **NO_BORDER}
MENU_BUTTON = {"border-color": CLEAR, "background-color": CLEAR, "color": TEXT}
MENU_HOVER = {"background-color": mix("--accent", 11, CLEAR), "color": ACCENT}
FULL_WIDTH = ("Math.abs(rect(el).width - (el.parentElement.clientWidth - parseFloat(getComputedStyle(el.parentElement)"
              ".paddingLeft) - parseFloat(getComputedStyle(el.parentElement).paddingRight))) < 0.6")
CENTRED = ("Math.abs((rect(el).left + rect(el).right) / 2 - (rect(el.parentElement).left + rect(el.parentElement).right) / 2)"
           " < 0.6")
NOTHING = {"width": "0px", "height": "0px", "overflow": "hidden", "padding": "0px", **NO_BORDER,
           "background-color": CLEAR, "background-image": "none", "color": CLEAR, "font-size": "0px"}


def spin(name):
    """The one turn of a spinner's keyframes."""
    return ("(() => { const a = el.getAnimations().find((x) => x.animationName === %r); if (!a) return 'no %s';"
            " const k = a.effect.getKeyframes(); const end = k[k.length - 1].transform;"
            " return /rotate\\(360deg\\)|rotate\\(1turn\\)/.test(end) || JSON.stringify(k); })()" % (name, name))


# --- layout, loading and error states ---------------------------------------------------------------------------
PREPARING = ('<div class="rich-editor-stack" id="p-stack" style="height:60px"><div class="rich-editor-preview-surface">'
             '</div><div class="rich-editor-live-surface is-preparing" id="p-preparing"></div></div>')
LOADING = floating('<div style="position:relative;height:80px"><div class="rich-editor-loading-overlay" id="p-overlay">'
                   '<div class="rich-editor-loading-spinner" id="p-spinner"></div></div></div>'
                   '<div class="rich-editor-error" id="p-error">The editor could not start.</div>'
                   '<div class="rich-editor-root" data-ready="false" id="p-unready"></div>')
LAYOUT = [
    row("`editor-screen`: a column filling its parent", ".editor-screen",
        {"display": "flex", "flex-direction": "column", "height": "100%", "min-width": "0px", "min-height": "0px"}),
    row("`editor-document-surface`: flex, the page, vertical scrolling only, a stable gutter", ".editor-document-surface",
        {"display": "flex", "background-color": V("--reader-page"), "overflow-x": "hidden", "overflow-y": "auto",
         "scrollbar-gutter": "stable", "min-width": V("--editor-min-width"), "flex-grow": "1"}),
    row("`rich-editor-stack`: a column at least 450px wide", ".rich-editor-stack",
        {"display": "flex", "flex-direction": "column", "min-width": V("--editor-min-width")}),
    row("`rich-editor-live-surface`, ready: a visible column at least 450px wide", ".rich-editor-live-surface.is-ready",
        {"display": "flex", "flex-direction": "column", "min-width": V("--editor-min-width"), "opacity": "1",
         "visibility": "visible", "pointer-events": "auto"}),
    row("a live surface being prepared lies over the preview, invisible and ignoring the pointer", "#p-preparing",
        {"position": "absolute", "top": "0px", "right": "0px", "bottom": "0px", "left": "0px",
         "pointer-events": "none"}, probe=PREPARING, into=".editor-document-surface",
        check="cs.visibility === 'hidden' || cs.opacity === '0'"),
    row("`rich-editor-shell`: full width, the side padding both sides, at least 450px, growing", ".rich-editor-shell",
        {"padding-left": V("--document-side-padding"), "padding-right": V("--document-side-padding"),
         "min-width": V("--editor-min-width"), "flex-grow": "1"}, check=FULL_WIDTH),
    row("`rich-editor-root`: at least the whole height, no outline", ".rich-editor-root",
        {"min-height": "100%", "outline-style": "none"}),
    row("`rich-editor-root` with `data-ready` false is transparent", "#p-unready", {"opacity": "0"}, probe=LOADING),
    row("the loading overlay covers the surface, centres its spinner, ignores the pointer", "#p-overlay",
        {"position": "absolute", "top": "0px", "right": "0px", "bottom": "0px", "left": "0px", "z-index": "1",
         "display": "flex", "align-items": "center", "justify-content": "center", "pointer-events": "none"},
        probe=LOADING),
    row("the loading spinner: a 28px circle, a 3px muted ring, an accent top, one turn per .8s", "#p-spinner",
        {"border-right": "3px solid " + mix("--muted", 22, CLEAR), "border-bottom": "3px solid " + mix("--muted", 22, CLEAR),
         "border-left": "3px solid " + mix("--muted", 22, CLEAR), "border-top": "3px solid " + ACCENT,
         "border-radius": "50%", "animation": "rich-editor-spin 0.8s linear infinite"},
        probe=LOADING, check="el.offsetWidth === 28 && el.offsetHeight === 28 && " + spin("rich-editor-spin")),
    row("`rich-editor-error`: at most the content width, centred, 12px below, 13px, danger", "#p-error",
        {"max-width": V("--document-content-width"), "margin-bottom": "12px", "font-size": "13px", "color": DANGER},
        probe=floating('<div class="rich-editor-error" id="p-error" style="width:900px">x</div>', "width:1000px"),
        check=CENTRED),
]
PREVIEW_ROWS = [
    row("`rich-editor-preview-surface`: a column at least 450px wide", ".rich-editor-preview-surface",
        {"display": "flex", "flex-direction": "column", "min-width": V("--editor-min-width")}),
    row("`document-preview-surface`: the editor's bottom padding", ".rich-editor-preview-surface .document-preview-surface",
        {"padding-bottom": V("--rich-editor-bottom-padding")}),
    row("its first child has no top margin or padding",
        ".rich-editor-preview-surface .document-preview-surface > :first-child",
        {"margin-top": "0px", "padding-top": "0px"}),
]
FALLBACK_ROWS = [
    row("`source-fallback-shell`: at least 450px wide, growing", ".source-fallback-shell",
        {"min-width": V("--editor-min-width"), "flex-grow": "1"}),
    row("`source-fallback-note`: a centred row, 7px apart, at most the content width, 12px below", ".source-fallback-note",
        {"display": "flex", "flex-direction": "row", "justify-content": "center", "gap": "7px", "line-height": "1.5",
         "max-width": V("--document-content-width"), "margin-bottom": "12px", "font-size": "13px"}, check=CENTRED),
    row("the note's icon: 2px lower, in the reader text at 62 %", ".source-fallback-note > svg",
        {"position": "relative", "top": "2px", "color": mix("--reader-text", 62, CLEAR)}),
    row("`source-fallback-error-detail`: a block 4px below, danger, keeping line breaks", "#p-detail",
        {"display": "block", "margin-top": "4px", "color": DANGER, "white-space": "pre-wrap"},
        probe='<span class="source-fallback-error-detail" id="p-detail">line 1</span>', into=".source-fallback-note"),
]

# --- the editing element ----------------------------------------------------------------------------------------
PM = ".rich-editor-root .ProseMirror"
CHIPS = ('<span data-type="html" id="p-br" data-value="&lt;br data-tolv-preserve=&quot;true&quot;&gt;">&lt;br&gt;</span>'
         '<span data-type="html" id="p-comment" data-tolv-html-comment="true">&lt;!-- c --&gt;</span>')
EDITING = [
    row("the editing element: full width, the bottom padding, at least the window less 160px, no outline", PM,
        {"min-width": "0px", "margin": "0px", "padding-bottom": V("--rich-editor-bottom-padding"),
         "min-height": "calc(100vh - 160px)", "outline-style": "none"}, check=FULL_WIDTH),
    row("the editing element's font and caret", PM,
        {"font-family": V("--tolv-body-font-family"), "font-size": V("--body-font-size"),
         "font-feature-settings": '"kern" 1, "calt" 1, "ss03" 1, "ss05" 1', "font-kerning": "normal",
         "font-variant-ligatures": "normal", "letter-spacing": "0", "white-space": "pre-wrap",
         "overflow-wrap": "break-word", "caret-color": V("--reader-accent")},
        check="cs.lineHeight === getComputedStyle(el.parentElement).lineHeight"),
    # Text blocks keep their white space as the element does (kept deliberately: where it collapses, the engine
    # types a no-break space for a space that would not show, and the saved file would change).
    row("paragraphs keep the element's white space", PM + " > p", {"white-space": "pre-wrap"}),
    row("its first child has no top margin", PM + " > :first-child", {"margin-top": "0px"}),
    row("its last child has no bottom margin", PM + " > :last-child", {"margin-bottom": "0px"}),
    row("raw inline HTML shows as a chip with its source", PM + ' span[data-type="html"]',
        {"display": "inline-block", "padding": ".04em .34em",
         "border": "1px solid " + mix("--reader-border", 70, CLEAR), "border-radius": "4px",
         "background-color": mix("--reader-subtle", 76, "--reader-page"), "color": V("--reader-muted"),
         "font-family": V("--tolv-code-font-family"), "font-size": ".84em", "line-height": "1.45"}),
    row("a preserved line break collapses to nothing, as a block", "#p-br", dict(NOTHING, display="block"),
        probe=CHIPS, into=".rich-editor-root", box={"width": 0, "height": 0}),
    row("an HTML-comment chip collapses to nothing, inline", "#p-comment", NOTHING, probe=CHIPS,
        into=".rich-editor-root", box={"width": 0, "height": 0}, check="cs.display.startsWith('inline')"),
    row("an HTML-comment block collapses, ignores the pointer and cannot be selected", PM + " .tolv-html-comment",
        dict(NOTHING, display="block", **{"pointer-events": "none", "user-select": "none"}),
        box={"width": 0, "height": 0}),
    row("an inline hard break stays inline, keeps white space and shows a line feed", PM + ' span[data-type="hardbreak"][data-is-inline="true"]',
        {"display": "inline", "white-space": "pre"}),
    row("... its line feed", PM + ' span[data-type="hardbreak"][data-is-inline="true"]', {"content": exact('"\\a "')},
        pseudo="::after"),
]
TASK_CURSOR = [row("over a task checkbox the editing element shows the pointer", PM, {"cursor": "pointer"})]
SELECTED_IMAGE = [
    row("a selected node: a 1px outline in the reader accent at 20 %, 2px away, radius 3px",
        PM + " .ProseMirror-selectednode",
        {"outline": "1px solid " + mix("--reader-accent", 20, CLEAR), "outline-offset": "2px",
         "border-radius": "3px"}),
    row("the image resize overlay: absolute, over the image, no border, click-through but its handle",
        ".rich-image-resize-overlay",
        {"position": "absolute", "z-index": "12", "pointer-events": "none", **NO_BORDER},
        check="(() => { const i = rect(document.querySelector('.ProseMirror-selectednode')), o = rect(el); "
              "return Math.abs(i.left - o.left) < 1 && Math.abs(i.top - o.top) < 1 && Math.abs(i.width - o.width) < 1; })()"),
    row("the resize handle: a transparent 38px square 4px inside the corner, nwse cursor", ".rich-image-resize-handle",
        {"position": "absolute", "right": "4px", "bottom": "4px", "border-radius": "6px", "background-color": CLEAR,
         **NO_BORDER, "cursor": "nwse-resize", "pointer-events": "auto"}, box={"width": 38, "height": 38}),
    row("its glyph: 30px, 2px inside the corner, the reader text at 48 %, the rounded triangle, a soft shadow",
        ".rich-image-resize-handle",
        {"width": "30px", "height": "30px", "right": "2px", "bottom": "2px", "position": "absolute",
         "background-color": mix("--reader-text", 48, CLEAR)}, pseudo="::before",
        check="decodeURIComponent(cs.webkitMaskImage || cs.maskImage).replace(/\\s+/g, ' ')"
              ".includes('M32 9 Q32 0 25.64 6.36 L6.36 25.64 Q0 32 9 32 H28 Q32 32 32 28 Z') && "
              "/drop-shadow\\(.*0px 1px 3px/.test(cs.filter)"),
    # The outline's colour is the implementer's.
    row("with keyboard focus the handle shows a 2px outline 2px away", ".rich-image-resize-handle",
        {"outline-offset": "2px"}, state="focus", check="cs.outlineStyle === 'solid' && cs.outlineWidth === '2px'"),
]
MATH = ('<span class="rich-math-node rich-math-inline is-editing" id="p-math-inline"><span class="rich-math-render-target" '
        'id="p-target-inline">x</span><textarea class="rich-math-source-editor" id="p-source-inline">x^2</textarea></span>'
        '<div class="rich-math-node rich-math-block" id="p-math-block"><div class="rich-math-render-target" id="p-target-block">'
        'y</div><textarea class="rich-math-source-editor" id="p-source-block">y = 1</textarea></div>')
MATH_ROWS = [
    row("a math node has the default cursor", PM + " .rich-math-node", {"cursor": "default"}),
    row("an inline formula's render target is inline", "#p-target-inline", {"display": "inline"}, probe=MATH,
        into=".rich-editor-root"),
    row("a block formula's render target is a block", "#p-target-block", {"display": "block"}, probe=MATH,
        into=".rich-editor-root"),
    row("while editing the math node's overflow is visible", "#p-math-inline", {"overflow": "visible"}, probe=MATH,
        into=".rich-editor-root"),
    row("the math source editor", "#p-source-block",
        {"width": "min(100%,42rem)", "min-height": "2.2rem", "padding": ".38rem .5rem",
         "border": "1px solid " + mix("--reader-accent", 45, "--reader-border"), "border-radius": "5px",
         "background-color": mix("--reader-page", 92, "--reader-subtle"), "color": V("--reader-text"),
         "font-family": V("--tolv-code-font-family"), "font-size": ".88em", "line-height": "1.45",
         "resize": "vertical", "outline-style": "none"}, probe=MATH, into=".rich-editor-root"),
    row("the inline math source editor", "#p-source-inline",
        {"width": "min(26rem,100%)", "min-height": "1.9rem", "resize": "none", "vertical-align": "middle"},
        probe=MATH, into=".rich-editor-root"),
]

# --- code-block tools -------------------------------------------------------------------------------------------
BLOCK = PM + " .tolv-lightweight-code-block"
TOOLS = BLOCK + " > .tools"
CODE_BUTTON = {"display": "inline-flex", "gap": "4px", "min-height": "25px", "max-width": "128px", "padding": "0 8px",
               "text-overflow": "ellipsis", **NO_BORDER, "border-radius": "5px",
               "background-color": mix("--reader-code-bg", 72, "--reader-page"), "color": V("--reader-code-muted"),
               "font-size": ".68rem", "font-weight": "500"}
CODE_HOVER = {"background-color": mix("--reader-code-bg", 58, "--reader-page"), "color": V("--reader-code-text")}
SHOWN_PREVIEWS = "".join(
    '<div class="rich-code-block tolv-lightweight-code-block" id="p-%s"><div class="tools" id="p-%s-tools">'
    '<div class="tools-button-group"></div></div><div class="preview-panel"><div class="preview">'
    '<div class="%s"></div></div></div></div>' % (kind, kind, kind)
    for kind in ("mermaid-rendered", "mermaid-error", "tolv-math-rendered", "tolv-math-error"))
PLAIN_TOOLS = '<div class="tools" id="p-plain-tools"><div class="tools-button-group" id="p-plain-group"></div></div>'
WARNING = ('<div class="rich-code-block tolv-lightweight-code-block has-rich-syntax-warning"><div class="rich-syntax-warning" '
           'id="p-warning">The fence is not closed.\nSecond line.</div></div>')
CODE = [
    row("the tool bar: 8px from the corner, invisible and click-through until hovered", TOOLS,
        {"position": "absolute", "top": "8px", "right": "8px", "z-index": "5", "opacity": "0",
         "pointer-events": "none", "transition": "opacity .12s"}),
    row("the tool bar shows on a hovered block", TOOLS, {"opacity": "1", "pointer-events": "auto"}, hover=BLOCK + " pre"),
    row("its button group: a row 4px apart", TOOLS + " > .tools-button-group", {"display": "flex", "gap": "4px"}),
    row("outside the lightweight block the button group does not show", "#p-plain-group", {"display": "none"},
        probe=PLAIN_TOOLS, into=".rich-editor-root"),
    row("the language button", TOOLS + " .language-button", CODE_BUTTON, check="cs.overflow === 'hidden' && cs.whiteSpace === 'nowrap'"),
    row("the copy button", TOOLS + " .copy-button", CODE_BUTTON),
    row("a hovered language button", TOOLS + " .language-button", CODE_HOVER, hover=[BLOCK + " pre", TOOLS + " .language-button"]),
    row("a copy button with the keyboard's focus", TOOLS + " .copy-button", CODE_HOVER, state="focus"),
    row("the warning box of a malformed fence", "#p-warning",
        {"margin": "12px 14px 0", "padding": "10px 12px", "border": "1px solid " + mix("--danger", 36, CLEAR),
         "border-radius": "6px", "background-color": mix("--danger", 10, CLEAR), "color": DANGER,
         "font-size": ".84rem", "line-height": "1.45", "white-space": "pre-wrap"}, probe=WARNING,
        into=".rich-editor-root"),
] + [row("no tool bar on a block whose preview shows %s" % kind, "#p-%s-tools" % kind, {"display": "none"},
         probe=SHOWN_PREVIEWS, into=".rich-editor-root")
     for kind in ("mermaid-rendered", "mermaid-error", "tolv-math-rendered", "tolv-math-error")]
PICKER = TOOLS + " .language-picker"
PICKER_ROWS = [
    row("the language picker: below the button, aligned to the right edge", PICKER,
        {"position": "absolute", "right": "0px", "z-index": "20"},
        check="Math.abs(rect(el).top - rect(el.parentElement).bottom - 4) < 0.6 && "
              "Math.abs(rect(el).right - rect(el.parentElement).right) < 0.6"),
    row("its list box", PICKER + " .list-wrapper",
        {"width": "176px", "max-height": "226px", "overflow": "hidden", "border": "1px solid " + V("--reader-border"),
         "border-radius": "6px", "background-color": V("--reader-page"),
         "box-shadow": "0 10px 30px color-mix(in srgb, #000 16%, transparent)"}),
    row("its options", PICKER + " .language-list",
        {"max-height": "184px", "padding": "3px", "overflow-y": "auto", "list-style-type": "none"}),
    row("an option", PICKER + " .language-list-item:nth-child(2)",
        {"padding": "5px 7px", "border-radius": "4px", "color": V("--reader-text"), "font-size": ".76rem",
         "font-weight": "400", "line-height": "1.25", "cursor": "default"}),
    row("a hovered option", PICKER + " .language-list-item:nth-child(2)",
        {"background-color": mix("--reader-accent", 14, CLEAR)}, state="hover"),
]

# --- floating menus ---------------------------------------------------------------------------------------------
BUBBLE = ".editor-bubble-menu"
BUBBLE_HIDDEN = [
    row("the bubble menu is there but invisible and click-through until placed", BUBBLE + "[aria-hidden=true]",
        {"opacity": "0", "pointer-events": "none"}),
]
BUBBLE_ROWS = [
    row("the bubble menu: fixed, a row 2px apart, scrolling beyond the window less 16px, floating glass", BUBBLE,
        {"position": "fixed", "z-index": "68", "display": "flex", "flex-direction": "row", "gap": "2px",
         "max-width": "calc(100vw - 16px)", "overflow-x": "auto", "padding": "4px", "border-radius": "12px",
         "opacity": "1", **GLASS}),
    row("its command groups: rows 2px apart", BUBBLE + " .editor-bubble-command-group",
        {"display": "flex", "flex-direction": "row", "gap": "2px"}),
    row("its buttons: 30px squares, radius 8px", BUBBLE + " button[aria-label=Bold]",
        dict(MENU_BUTTON, padding="0px", **{"border-radius": "8px"}), box={"width": 30, "height": 30}),
    row("a hovered menu button", BUBBLE + " button[aria-label=Bold]", MENU_HOVER, state="hover"),
    row("the heading button: 13px, weight 700, line height 1", BUBBLE + " .editor-bubble-heading-button",
        {"font-size": "13px", "font-weight": "700", "line-height": "1"}),
    row("its icon text: 13px, weight 700, line height 1", BUBBLE + " .editor-bubble-heading-icon",
        {"font-size": "13px", "font-weight": "700", "line-height": "1"}),
]
ACTION_MENU = {"position": "fixed", "z-index": "68", "display": "grid", "gap": "2px", "padding": "6px",
               "border-radius": "8px", "background-color": mix("--surface", 96, CLEAR), "backdrop-filter": "blur(16px)",
               "box-shadow": "0 16px 36px #0f172a29"}
ACTION_BUTTON = dict(MENU_BUTTON, **{"min-height": "32px", "padding": "0 9px", "display": "flex", "gap": "8px",
                                     "border-radius": "7px", "font-size": "12px", "text-align": "left"})
HEADING_MENU = [
    row("the heading menu", ".editor-heading-action-menu", dict(ACTION_MENU, **{"min-width": "112px"})),
    row("its buttons: weight 600, from the left", ".editor-heading-action-menu button",
        dict(ACTION_BUTTON, **{"font-weight": "600", "justify-content": "flex-start"})),
    row("a hovered heading menu button", ".editor-heading-action-menu button", MENU_HOVER, state="hover"),
]
IMAGE_MENU = [
    row("the image menu", ".editor-image-action-menu", dict(ACTION_MENU, **{"min-width": "164px"})),
    row("its buttons", ".editor-image-action-menu button", ACTION_BUTTON),
    row("a hovered image menu button", ".editor-image-action-menu button", MENU_HOVER, state="hover"),
]
BADGE = {"position": "absolute", "right": "-1px", "bottom": "-1px", "border-radius": "50%",
         "background-color": SURFACE, "color": MUTED, "box-shadow": "0 0 0 1px " + mix("--surface", 80, "--border")}
TABLE_ICONS = [
    row("a table action icon: a 22px square with the glyph centred", BUBBLE + " button[aria-label='Add Row Above'] .editor-table-action-icon",
        {"display": "inline-flex", "align-items": "center", "justify-content": "center"}, box={"width": 22, "height": 22}),
    row("its badge: 11px, round, 1px outside the corner, muted on the surface", BUBBLE + " button[aria-label='Add Row Above'] .editor-table-action-badge",
        BADGE, box={"width": 11, "height": 11}),
    row("the danger variant keeps the muted badge and the button's own colour", BUBBLE + " button[aria-label='Delete Table'] .editor-table-action-icon.is-danger",
        {"color": TEXT}, check="getComputedStyle(el.querySelector('.editor-table-action-badge')).color === "
                              "getComputedStyle(document.querySelector(\".editor-bubble-menu button[aria-label='Add Row Above'] .editor-table-action-badge\")).color"),
]

# --- link popovers ----------------------------------------------------------------------------------------------
LINK_EDITOR_PROBE = ('<form class="link-editor-popover" id="p-link-editor"><label class="form-control is-compact '
                     'link-editor-field"><span class="form-control-label setting-label">URL</span>'
                     '<input class="setting-input"></label><span class="link-editor-actions"><button type="submit">'
                     'a</button></span></form>')
LINK_HOVER = ('<div class="editor-link-popover" id="p-link-hover"><span class="editor-link-popover-text">'
              '<span class="editor-link-popover-url" id="p-link-url">https://example.org/a/long/address/that/runs/on</span>'
              '<span class="editor-link-popover-hint" id="p-link-hint">Ctrl+click to open the link in the browser</span>'
              '</span><button type="button" id="p-link-open">o</button></div>')
LINK_EDITOR = ".link-editor-popover"
LINK_ROWS = [
    row("the link editor's place by default", "#p-link-editor",
        {"position": "fixed", "top": "44px", "left": "max(8px,min(150px,calc(100vw - 310px)))"},
        probe=LINK_EDITOR_PROBE, into=".editor-screen"),
    row("the link hover popover", "#p-link-hover",
        {"position": "fixed", "display": "flex", "flex-direction": "row", "gap": "6px",
         "width": "min(280px,calc(100vw - 16px))", "min-height": "34px", "padding": "4px 5px 4px 10px",
         "border-radius": "10px", **GLASS}, probe=LINK_HOVER, into=".editor-screen"),
    row("its address", "#p-link-url",
        {"font-family": V("--tolv-code-font-family"), "font-size": "12px", "line-height": "1.35",
         "color": mix("--text", 80, "--muted"), "white-space": "nowrap", "overflow": "hidden",
         "text-overflow": "ellipsis"}, probe=LINK_HOVER, into=".editor-screen"),
    row("its hint", "#p-link-hint",
        {"font-size": "10px", "line-height": "1.2", "color": mix("--muted", 78, CLEAR), "white-space": "nowrap",
         "overflow": "hidden", "text-overflow": "ellipsis"}, probe=LINK_HOVER, into=".editor-screen"),
    row("its buttons: 28px squares, radius 8px", "#p-link-open", dict(MENU_BUTTON, **{"border-radius": "8px"}),
        probe=LINK_HOVER, into=".editor-screen", box={"width": 28, "height": 28}),
    row("a hovered popover button", "#p-link-open", MENU_HOVER, probe=LINK_HOVER, into=".editor-screen",
        state="hover"),
    row("a popover button with the keyboard's focus", "#p-link-open", MENU_HOVER, probe=LINK_HOVER,
        into=".editor-screen", state="focus"),
]
LINK_EDITOR_ROWS = [
    row("the link editor: a row 5px apart, at most the window less 16px, floating glass", LINK_EDITOR,
        {"position": "fixed", "z-index": "68", "display": "flex", "flex-direction": "row", "gap": "5px",
         "max-width": "calc(100vw - 16px)", "padding": "4px", "border-radius": "12px", **GLASS}),
    row("its address field is at least min(280px, 48vw) wide", LINK_EDITOR + " .link-editor-field",
        {"min-width": "min(280px,48vw)"}),
    row("the field's label is visually hidden", LINK_EDITOR + " .form-control-label",
        {"position": "absolute", "width": "1px", "height": "1px", "overflow": "hidden"}),
    row("the address input: at least 30px, borderless, transparent, 13px", LINK_EDITOR + " input",
        {"min-height": "30px", **NO_BORDER, "background-color": CLEAR, "padding": "0 10px", "font-size": "13px",
         "outline-style": "none"}),
    row("its action buttons: 30px squares, radius 8px", LINK_EDITOR + " .link-editor-actions button",
        dict(MENU_BUTTON, **{"border-radius": "8px"}), box={"width": 30, "height": 30}),
    row("a hovered action button", LINK_EDITOR + " .link-editor-actions button", MENU_HOVER, state="hover"),
]

# --- AI panel, card and decorations -----------------------------------------------------------------------------
PANEL = ".ai-assistant-panel"
PANEL_PROBE = ('<div class="ai-assistant-panel" id="p-panel"><div class="ai-assistant-row has-output" id="p-row-output">'
               '<img class="ai-assistant-logo" id="p-logo-output" alt=""><div class="ai-assistant-output" id="p-output">'
               '<span class="ai-assistant-working" id="p-working"><span class="ai-assistant-spinner" id="p-spin"></span>'
               '</span><span class="ai-assistant-status" id="p-status">Working</span></div>'
               '<div class="ai-assistant-actions" id="p-actions"><button type="button" class="ai-assistant-icon-button" '
               'disabled id="p-off">x</button><button type="button" class="ai-assistant-icon-button" id="p-cancel">'
               'y</button></div></div><div class="ai-assistant-error" id="p-panel-error">Failed.</div></div>')
AI_PANEL = [
    row("the AI panel's place and width by default", "#p-panel",
        {"position": "fixed", "top": "44px", "left": "max(8px,min(384px,calc(100vw - 476px)))",
         "width": "min(460px,calc(100vw - 16px))"}, probe=PANEL_PROBE, into=".editor-screen"),
    row("the AI panel: a grid 6px apart, padded, radius 12px, floating glass", PANEL,
        {"position": "fixed", "z-index": "68", "display": "grid", "gap": "6px", "padding": "6px 9px",
         "border-radius": "12px", **GLASS}),
    row("its row: 9px apart, at least 32px, centred", PANEL + " .ai-assistant-row",
        {"display": "flex", "gap": "9px", "min-height": "32px", "align-items": "center"}),
    row("a row with output is top-aligned", "#p-row-output", {"align-items": "flex-start"}, probe=PANEL_PROBE,
        into=".editor-screen"),
    row("... with the logo 2px lower", "#p-logo-output", {"margin-top": "2px"}, probe=PANEL_PROBE,
        into=".editor-screen"),
    row("the logo: a 28px square, radius 7px", PANEL + " .ai-assistant-logo", {"border-radius": "7px"},
        box={"width": 28, "height": 28}),
    row("the prompt input", PANEL + " .ai-assistant-input",
        {"border-style": "none", "background-color": CLEAR, "font-size": "15px", "line-height": "20px",
         "min-height": "28px", "max-height": "118px", "overflow-y": "auto", "padding": "4px 0", "resize": "none",
         "outline-style": "none", "box-shadow": "none"},
        check="cs.fontFamily === getComputedStyle(el.parentElement).fontFamily"),
    row("the output: at most 64px high, scrolling", "#p-output",
        {"border-style": "none", "background-color": CLEAR, "font-size": "15px", "max-height": "64px",
         "overflow-y": "auto", "padding": "6px 0", "line-height": "1.45"}, probe=PANEL_PROBE, into=".editor-screen"),
    row("the working state: inline flex 8px apart, muted", "#p-working",
        {"display": "inline-flex", "gap": "8px", "color": MUTED}, probe=PANEL_PROBE, into=".editor-screen"),
    row("its spinner: a 14px circle, a 2px muted ring, a muted top, one turn per .8s", "#p-spin",
        {"border-right": "2px solid " + mix("--muted", 24, CLEAR), "border-top": "2px solid " + MUTED,
         "border-radius": "50%", "animation": "ai-assistant-spin 0.8s linear infinite"},
        probe=PANEL_PROBE, into=".editor-screen",
        check="el.offsetWidth === 14 && el.offsetHeight === 14 && " + spin("ai-assistant-spin")),
    row("the status text", "#p-status", {"color": mix("--muted", 88, CLEAR), "font-size": "15px"},
        probe=PANEL_PROBE, into=".editor-screen"),
    row("the panel's error", "#p-panel-error",
        {"font-size": "12px", "line-height": "1.35", "color": DANGER, "padding": "0 4px 2px 39px"},
        probe=PANEL_PROBE, into=".editor-screen"),
    row("the credit pill: 8px below the panel at its right", PANEL + " .ai-assistant-credit",
        {"position": "absolute", "right": "2px", "padding": "2px 7px", "border-radius": "999px",
         "background-color": mix("--surface", 88, CLEAR), "color": mix("--muted", 78, CLEAR), "font-size": "11px",
         "font-weight": "400", "line-height": "14px", "box-shadow": "0 1px 4px #0f172a14",
         "backdrop-filter": "blur(10px)", "pointer-events": "none", "user-select": "none"},
        check="Math.abs(rect(el).top - rect(el.offsetParent).bottom - 8) < 0.6"),
    row("the action buttons sit in a row 4px apart, 2px lower", "#p-actions",
        {"display": "flex", "gap": "4px", "margin-top": "2px"}, probe=PANEL_PROBE, into=".editor-screen"),
    row("an action button: a 24px circle, muted on muted at 18 %", "#p-cancel",
        {"padding": "0px", "border-radius": "50%", "background-color": mix("--muted", 18, CLEAR), "color": MUTED},
        probe=PANEL_PROBE, into=".editor-screen", box={"width": 24, "height": 24}),
    row("a hovered action button: the accent on accent at 13 %", "#p-cancel",
        {"background-color": mix("--accent", 13, CLEAR), "color": ACCENT}, probe=PANEL_PROBE, into=".editor-screen",
        state="hover"),
    row("a disabled action button: full opacity, #eee, icon #c7c7c7, not-allowed", "#p-off",
        {"opacity": "1", "background-color": "#eee", "color": "#c7c7c7", "cursor": "not-allowed"},
        probe=PANEL_PROBE, into=".editor-screen"),
    row("the send button stays disabled without a prompt", PANEL + " .ai-assistant-icon-button.is-primary:disabled",
        {"background-color": "#eee", "color": "#c7c7c7"}, box={"width": 24, "height": 24}),
]
AI_PROMPTED = [
    row("the primary button: #111 with a white icon", PANEL + " .ai-assistant-icon-button.is-primary",
        {"padding": "0px", "border-radius": "50%", "background-color": "#111", "color": "#fff"},
        box={"width": 24, "height": 24}),
    row("a hovered primary button turns #000", PANEL + " .ai-assistant-icon-button.is-primary",
        {"background-color": "#000", "color": "#fff"}, state="hover"),
]
CARD = ('<div class="ai-inline-suggestion has-body" id="p-card"><div class="ai-inline-suggestion-bar" id="p-bar">'
        '<span id="p-bar-text">Suggestion</span><div class="ai-inline-suggestion-actions" id="p-card-actions">'
        '<button type="button" class="ai-assistant-icon-button">a</button></div></div>'
        '<div class="ai-inline-suggestion-diff" id="p-diff"><span class="ai-inline-suggestion-token is-same" id="p-same">'
        'kept </span><span class="ai-inline-suggestion-token is-removed" id="p-removed">old</span>'
        '<span class="ai-inline-suggestion-token is-added" id="p-added">new</span></div>'
        '<div class="ai-inline-suggestion-error" id="p-card-error">Failed.</div></div>'
        '<div class="ai-inline-suggestion" id="p-card-plain"><div class="ai-inline-suggestion-bar">x</div></div>'
        '<div class="ai-inline-suggestion is-waiting" id="p-waiting"><div class="ai-inline-suggestion-bar" id="p-waiting-bar">'
        'Generating</div></div>')
CARD_ROWS = [
    row("the AI card: at the panel's place, scrolling beyond min(52vh, 460px)", "#p-card-plain",
        {"position": "fixed", "z-index": "67", "top": "44px", "left": "max(8px,min(384px,calc(100vw - 476px)))",
         "width": "min(460px,calc(100vw - 16px))", "max-height": "min(52vh,460px)", "overflow-y": "auto",
         "padding": "7px 13px", "border": "1px solid " + mix("--border", 78, CLEAR), "border-radius": "10px",
         "background-color": mix("--surface", 96, CLEAR),
         "box-shadow": "0 10px 24px #0f172a1f,0 1px 2px #0f172a14", "backdrop-filter": "blur(12px)"},
        probe=CARD, into=".editor-document-surface"),
    row("the card with a body", "#p-card", {"padding": "9px 14px 14px"}, probe=CARD, into=".editor-document-surface"),
    row("the waiting card", "#p-waiting", {"padding": "7px 14px"}, probe=CARD, into=".editor-document-surface"),
    row("the card's bar", "#p-bar",
        {"display": "flex", "justify-content": "space-between", "gap": "14px", "min-height": "30px",
         "color": mix("--muted", 88, CLEAR), "font-size": "14px", "line-height": "20px"},
        probe=CARD, into=".editor-document-surface"),
    row("the bar's first text is 1px in", "#p-bar-text", {"margin-left": "1px"}, probe=CARD,
        into=".editor-document-surface"),
    row("the waiting bar is at least 32px", "#p-waiting-bar", {"min-height": "32px"}, probe=CARD,
        into=".editor-document-surface"),
    row("the card's actions: a row 5px apart", "#p-card-actions", {"display": "flex", "gap": "5px"}, probe=CARD,
        into=".editor-document-surface"),
    row("the difference view", "#p-diff",
        {"margin-top": "8px", "color": V("--reader-text"), "font-family": V("--tolv-body-font-family"),
         "font-size": "16.5px", "font-feature-settings": '"kern" 1, "calt" 1, "ss03" 1, "ss05" 1',
         "line-height": "1.76", "white-space": "pre-wrap", "text-wrap-style": "pretty"},
        probe=CARD, into=".editor-document-surface"),
    row("an unchanged piece has no style of its own", "#p-same", {}, probe=CARD, into=".editor-document-surface",
        check="cs.color === getComputedStyle(el.parentElement).color && cs.backgroundColor === 'rgba(0, 0, 0, 0)' && "
              "cs.textDecorationLine === 'none' && cs.borderTopLeftRadius === '0px'"),
    row("a removed piece: muted at 82 %, struck through", "#p-removed",
        {"color": mix("--muted", 82, CLEAR), "text-decoration-line": "line-through",
         "text-decoration-thickness": "1px"}, probe=CARD, into=".editor-document-surface"),
    row("an added piece: the accent on accent at 10 %, radius 3px", "#p-added",
        {"color": ACCENT, "background-color": mix("--accent", 10, CLEAR), "border-radius": "3px"},
        probe=CARD, into=".editor-document-surface"),
    row("the card's error", "#p-card-error",
        {"margin-top": "6px", "color": DANGER, "font-size": "12px", "line-height": "1.35"},
        probe=CARD, into=".editor-document-surface"),
]
LINE_HEIGHTS = [("compact", "1.52"), ("relaxed", "1.9")]
DECORATIONS = ('<div class="markdown-body" id="p-body" style="width:500px"><p class="ai-editor-suggestion-replaced" '
               'id="p-replaced">old words</p><ul><li class="task-list-item ai-editor-suggestion-replaced" id="p-task">'
               '<input type="checkbox" id="p-task-box"> task</li></ul>'
               '<div class="ai-editor-suggestion-preview is-replacement" id="p-preview"><p id="p-first">a</p><p id="p-last">'
               'b</p></div><div class="ai-editor-suggestion-preview is-insertion" id="p-insertion"><p>c</p></div>'
               '<ul><li><div class="ai-editor-suggestion-preview is-list-item" id="p-list-preview"><p>d</p></div></li></ul>'
               '<p>text <span class="ai-editor-suggestion-inline" id="p-inline"><strong id="p-inline-child">new</strong>'
               '</span></p></div>')
DECORATION_ROWS = [
    row("text to be replaced: the reader text at 42 %, struck through at 36 %", "#p-replaced",
        {"color": mix("--reader-text", 42, CLEAR), "text-decoration-line": "line-through",
         "text-decoration-thickness": "1px", "text-decoration-color": mix("--reader-text", 36, CLEAR)},
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("a replaced list item's checkbox at opacity .45", "#p-task-box", {"opacity": ".45"},
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("a replaced list item's box at opacity .45", "#p-task", {"opacity": ".45"}, pseudo="::before",
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("the preview block", "#p-preview",
        {"margin": ".45rem 0 .55rem", "padding": ".45rem .72rem", "max-width": "100%", "overflow-x": "auto",
         "border-left": "2px solid " + mix("--accent", 64, CLEAR), "border-radius": "0 7px 7px 0",
         "background-color": mix("--accent", 8, CLEAR), "color": V("--reader-text"), "user-select": "text"},
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("the preview's first child has no top margin", "#p-first", {"margin-top": "0px"},
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("the preview's last child has no bottom margin", "#p-last", {"margin-bottom": "0px"},
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("an insertion preview is only .2rem below the text above", "#p-insertion", {"margin-top": ".2rem"},
        probe=floating(DECORATIONS), into=".editor-screen"),
    row("a list-item preview reaches 2.25rem further left", "#p-list-preview",
        {"margin-left": "-2.25rem", "padding-left": "2.25rem"}, probe=floating(DECORATIONS), into=".editor-screen",
        # Measured against the list item's content box; the padding is the 2.25rem, as the row's values show.
        check="((p, pcs) => { const inner = rect(p).left + parseFloat(pcs.paddingLeft) + parseFloat(pcs.borderLeftWidth); "
              "const width = rect(p).width - parseFloat(pcs.paddingLeft) - parseFloat(pcs.paddingRight) "
              "- parseFloat(pcs.borderLeftWidth) - parseFloat(pcs.borderRightWidth); const reach = parseFloat(cs.paddingLeft); "
              "return Math.abs(rect(el).left - (inner - reach)) < 0.6 && Math.abs(rect(el).width - (width + reach)) < 0.6; })"
              "(el.parentElement, getComputedStyle(el.parentElement))"),
    row("the inline preview", "#p-inline",
        {"display": "inline", "padding": "0 .1em", "border-radius": "4px",
         "background-color": mix("--accent", 10, CLEAR), "color": ACCENT, "text-decoration-line": "none",
         "user-select": "text"}, probe=floating(DECORATIONS), into=".editor-screen"),
    row("its outer children have no margin", "#p-inline-child", {"margin": "0px"}, probe=floating(DECORATIONS),
        into=".editor-screen"),
]


def save(app, **changes):
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });',
             s=dict(DEFAULTS, **changes))


def center(app, selector):
    return app.eval("const el = document.querySelector(args.s); el.scrollIntoView({ block: 'nearest' });"
                    " const r = el.getBoundingClientRect();"
                    " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];", s=selector)


def click(app, selector, **kw):
    app.click(*center(app, selector), **kw)


WORD = """const p = [...document.querySelectorAll(args.pm + " > p")].find((x) => x.textContent.includes("select"));
const w = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
let n;
while ((n = w.nextNode()) && !n.data.includes("select"));
const at = n.data.indexOf("select");
const r = document.createRange();
r.setStart(n, at + 1);
r.setEnd(n, at + 3);
const b = r.getBoundingClientRect();
return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];"""
SHOWN = "document.querySelector('.editor-bubble-menu:not([aria-hidden])') && " \
        "getComputedStyle(document.querySelector('.editor-bubble-menu')).opacity === '1'"
READY = "document.querySelector('.rich-editor-root[data-ready=true] .ProseMirror') !== null"


def away(app):
    app.move(2, 300)


def open_rich(ctx, app, doc):
    app.drop([doc], 400, 300)
    return wait_for(app, READY + " && document.querySelector('.ProseMirror h1')?.textContent === 'Chrome'")


LINE_END = """const p = document.querySelector(args.pm + " > p:last-child");
const r = document.createRange();
r.selectNodeContents(p);
const b = [...r.getClientRects()].pop();
return [Math.round(b.right), Math.round(b.top + b.height / 2)];"""
BUBBLE_BOX = "(() => { const b = document.querySelector('.editor-bubble-menu'); if (!(%s)) return null; " \
             "const r = b.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()"


def generate_from_right_click(ctx, app):
    """A right click well past the end of a short line anchors the toolbar at the pointer; Generate Image from its
    image menu opens the panel in the toolbar's place, and once the panel closes the toolbar does not come back at
    the spent pointer position."""
    x, y = app.eval(LINE_END, pm=PM)
    x += 160
    app.click(x, y, button=3)
    anchored = wait_for(app, BUBBLE_BOX % SHOWN)
    ctx.check("a right click past a line's end shows the toolbar centred at the pointer",
              anchored is not None and abs((anchored[0] + anchored[2]) / 2 - x) < 1.5, (anchored, x))
    click(app, BUBBLE + " button[aria-label='Insert Image']")
    wait_for(app, "document.querySelector('.editor-image-action-menu')")
    click(app, ".editor-image-action-menu button:last-child")
    ctx.check("Generate Image opens the image panel",
              wait_for(app, "document.activeElement?.classList.contains('ai-assistant-input')") is not None)
    app.key("Escape")
    wait_for(app, "!document.querySelector('.ai-assistant-panel')")
    # The toolbar places itself in the first frame after the panel has gone.
    settle(app)
    back = app.value(BUBBLE_BOX % SHOWN.replace("opacity === '1'", "opacity !== '0'"))
    ctx.check("after the panel the toolbar does not come back at the right-click point",
              back is None or abs((back[0] + back[2]) / 2 - x) > 100, (back, x))
    away(app)
    app.key("Escape")


def one_theme(ctx, app, theme, doc, fallback, shots):
    away(app)
    # The rendered view, shown in place of the editor by its key.
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    wait_for(app, "document.querySelector('.rich-editor-preview-surface') && !document.querySelector('.rich-editor-live-surface')")
    check_rows(ctx, app, PREVIEW_ROWS, theme)
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    wait_for(app, READY + " && document.querySelector('.rich-editor-live-surface.is-ready') !== null")
    check_rows(ctx, app, LAYOUT + EDITING + MATH_ROWS + CODE + BUBBLE_HIDDEN + LINK_ROWS + AI_PANEL[:1] + CARD_ROWS
               + DECORATION_ROWS, theme)
    for setting, value in LINE_HEIGHTS:
        app.eval("document.documentElement.dataset.lineHeight = args.v; return 1;", v=setting)
        settle(app)
        check_rows(ctx, app, [row("the difference view follows the %s line height" % setting, "#p-diff",
                                  {"line-height": value}, probe=CARD, into=".editor-document-surface")], theme)
    app.eval('document.documentElement.dataset.lineHeight = "normal"; return 1;')
    app.eval("document.querySelector('.rich-editor-root').dataset.taskCheckboxCursor = 'true'; return 1;")
    check_rows(ctx, app, TASK_CURSOR, theme)
    app.eval("delete document.querySelector('.rich-editor-root').dataset.taskCheckboxCursor; return 1;")

    # The language picker, opened with a real click on the hovered block's button.
    app.move(*center(app, ".tolv-lightweight-code-block pre"))
    wait_for(app, "getComputedStyle(document.querySelector('.tolv-lightweight-code-block > .tools')).opacity === '1'")
    click(app, ".tolv-lightweight-code-block .language-button")
    wait_for(app, "document.querySelector('.tolv-lightweight-code-block .language-picker')")
    check_rows(ctx, app, PICKER_ROWS, theme)
    click(app, ".tolv-lightweight-code-block .language-button")
    wait_for(app, "!document.querySelector('.tolv-lightweight-code-block .language-picker')")

    # A word selected with a double click: the bubble menu; its heading and image submenus.
    x, y = app.eval(WORD, pm=PM)
    app.click(x, y, count=2)
    wait_for(app, SHOWN)
    check_rows(ctx, app, BUBBLE_ROWS, theme)
    away(app)
    app.snapshot(str(shots / ("bubble-menu-%s.png" % theme)))
    click(app, BUBBLE + " .editor-bubble-heading-button")
    wait_for(app, "document.querySelector('.editor-heading-action-menu')")
    check_rows(ctx, app, HEADING_MENU, theme)
    away(app)
    app.snapshot(str(shots / ("heading-menu-%s.png" % theme)))
    app.key("Escape")
    wait_for(app, "!document.querySelector('.editor-heading-action-menu')")
    click(app, BUBBLE + " button[aria-label='Insert Image']")
    wait_for(app, "document.querySelector('.editor-image-action-menu')")
    check_rows(ctx, app, IMAGE_MENU, theme)
    away(app)
    app.snapshot(str(shots / ("image-menu-%s.png" % theme)))
    app.key("Escape")
    wait_for(app, "!document.querySelector('.editor-image-action-menu')")

    # The link editor from the bubble menu's button.
    x, y = app.eval(WORD, pm=PM)
    app.click(x, y, count=2)
    wait_for(app, SHOWN)
    click(app, BUBBLE + " button[aria-label=Link]")
    wait_for(app, "document.activeElement?.closest('.link-editor-popover')")
    check_rows(ctx, app, LINK_EDITOR_ROWS, theme)
    away(app)
    app.snapshot(str(shots / ("link-editor-%s.png" % theme)))
    app.key("Escape")
    wait_for(app, "!document.querySelector('.link-editor-popover')")

    # A click in the table: its commands.
    click(app, PM + " td")
    wait_for(app, SHOWN + " && document.querySelector('.editor-table-action-icon')")
    check_rows(ctx, app, TABLE_ICONS, theme)
    away(app)
    app.snapshot(str(shots / ("table-menu-%s.png" % theme)))

    # A click on the image: the selected node and its resize handle.
    click(app, PM + " img:not(.ProseMirror-separator)")
    wait_for(app, "document.querySelector('.rich-image-resize-overlay') && document.querySelector('.ProseMirror-selectednode')")
    check_rows(ctx, app, SELECTED_IMAGE, theme)

    # The AI panel, opened as the bubble menu's button does.
    click(app, PM + " > p:last-child")
    app.eval("window.__tolvAi.openAiPanel(null); return 1;")
    wait_for(app, "document.activeElement?.classList.contains('ai-assistant-input')")
    check_rows(ctx, app, AI_PANEL[1:], theme)
    app.type("Shorter")
    wait_for(app, "document.querySelector('.ai-assistant-icon-button.is-primary:not(:disabled)')")
    check_rows(ctx, app, AI_PROMPTED, theme)
    away(app)
    app.snapshot(str(shots / ("ai-panel-%s.png" % theme)))
    app.key("Escape")
    wait_for(app, "!document.querySelector('.ai-assistant-panel')")
    if theme == "light":
        generate_from_right_click(ctx, app)

    # The plain source editor of a document rich editing refuses.
    app.drop([fallback], 400, 300)
    wait_for(app, "document.querySelector('.source-fallback-note') && !document.querySelector('.rich-editor-root')")
    check_rows(ctx, app, FALLBACK_ROWS, theme)
    ctx.check("%s: the rich document opens again" % theme, open_rich(ctx, app, doc) is not None)


def run(ctx):
    docs = (ctx.art / "docs" / "editor-chrome").resolve()
    shutil.rmtree(docs, ignore_errors=True)
    docs.mkdir(parents=True)
    (docs / "pic.png").write_bytes(png_bytes(120, 80))
    doc = docs / "chrome.md"
    doc.write_text(DOC)
    fallback = docs / "fallback.md"
    fallback.write_text(FALLBACK)
    shots = ctx.art / "editor-chrome"
    shots.mkdir(parents=True, exist_ok=True)
    data = (ctx.art / "editor-chrome-data").resolve()
    shutil.rmtree(data, ignore_errors=True)
    data.mkdir(parents=True)
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)}, init_script=str(INIT))
    app.wait_window("main")
    ctx.check("the document opens in the rich editor", wait_for(app, READY + " && window.__tolvAi !== undefined") is not None)
    save(app)
    wait_for(app, 'document.documentElement.dataset.theme === "light"')
    one_theme(ctx, app, "light", doc, fallback, shots)
    save(app, theme="dark")
    wait_for(app, 'document.documentElement.dataset.theme === "dark"')
    one_theme(ctx, app, "dark", doc, fallback, shots)
    save(app)
