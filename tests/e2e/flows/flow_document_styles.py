"""The document style sheet in the real engine: the values a reader would notice (line height per setting, heading
sizes that ignore the font size, the content width, the code font, tables, callouts, image blocks, page-break
markers, the dark theme), measured on a probe article beside the window's document; pictures of the document with
every construct in the light and the dark theme are kept as artifacts."""
import pathlib

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "all_constructs.md"

# A probe article built as the surfaces build theirs, inside a frame as wide as the document's.
PROBE = """
document.getElementById("style-probe")?.remove();
const frame = document.createElement("div");
frame.id = "style-probe";
frame.style.cssText = "position:fixed;left:0;top:0;width:var(--document-frame-width);padding:0 60px;" +
  "box-sizing:border-box;visibility:hidden;pointer-events:none";
const cols = Array.from({ length: 12 }, (_, i) => "<th>Column " + i + "</th>").join("");
const cells = Array.from({ length: 12 }, (_, i) => "<td>v" + i + "</td>").join("");
frame.innerHTML = `<article class="document-preview-surface markdown-body document-content">
  <h1 id="p-h1">Heading</h1><p id="p-text">Body text</p><h4 id="p-h4">Small</h4>
  <pre><code id="p-code">code</code></pre>
  <div class="markdown-table-frame" id="p-wide"><table><thead><tr>${cols}</tr></thead><tbody><tr>${cells}</tr></tbody></table></div>
  <div class="markdown-table-frame"><table id="p-zebra"><tbody>
    <tr><th>h</th><th>h</th></tr><tr><td>a</td><td>a</td></tr><tr><td>b</td><td>b</td></tr><tr><td>c</td><td>c</td></tr>
  </tbody></table></div>
  <div class="markdown-table-frame"><table id="p-head"><thead><tr><th>h</th></tr></thead><tbody>
    <tr><td>a</td></tr><tr><td>b</td></tr></tbody></table></div>
  <blockquote id="p-quote"><p>quote</p></blockquote>
  <blockquote id="p-generic" class="markdown-callout markdown-callout-generic"><div class="markdown-callout-title">Odd</div>
    <div class="markdown-callout-content"><p>body</p></div></blockquote>
  <blockquote id="p-note" class="markdown-callout markdown-callout-note"><div class="markdown-callout-title">Note</div>
    <div class="markdown-callout-content"><p>body</p></div></blockquote>
  <p id="p-image" class="markdown-image-block"><img id="p-img" width="40" height="30" src="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='40' height='30'/%3E"></p>
  <div id="p-break" class="tolv-page-break" data-tolv-page-break="true"></div>
  <div id="p-marker" class="tolv-page-break rich-page-break-marker" data-tolv-page-break="true" data-page-break-label="2/3"></div>
  <ul class="contains-task-list"><li class="task-list-item" id="p-task"><input type="checkbox" checked disabled> done</li></ul>
</article>`;
document.body.append(frame);
return true;
"""

MEASURE = """
const $ = (id) => document.getElementById(id);
const cs = (el, pseudo) => getComputedStyle(el, pseudo || null);
const colour = (value) => { const p = document.createElement("span"); p.style.color = value; $("style-probe").append(p);
  const c = getComputedStyle(p).color; p.remove(); return c; };
const bg = (el) => cs(el).backgroundColor;
const article = document.querySelector("#style-probe article");
const zebra = $("p-zebra").rows;
const head = $("p-head").rows;
const wide = $("p-wide");
const probeFont = document.createElement("span");
probeFont.style.fontFamily = "var(--tolv-code-font-family)";
article.append(probeFont);
const out = {
  lineHeight: parseFloat(cs($("p-text")).lineHeight) / parseFloat(cs($("p-text")).fontSize),
  text: parseFloat(cs($("p-text")).fontSize),
  h1: parseFloat(cs($("p-h1")).fontSize),
  h4: parseFloat(cs($("p-h4")).fontSize),
  width: article.getBoundingClientRect().width,
  contentWidth: parseFloat(cs(document.documentElement).getPropertyValue("--document-content-width")),
  left: article.getBoundingClientRect().left - article.parentElement.getBoundingClientRect().left - 60,
  right: article.parentElement.getBoundingClientRect().right - 60 - article.getBoundingClientRect().right,
  codeFont: cs($("p-code")).fontFamily === cs(probeFont).fontFamily && cs(probeFont).fontFamily !== "",
  wideWidth: wide.getBoundingClientRect().width,
  wideScrolls: wide.scrollWidth > wide.clientWidth + 10,
  page: colour("var(--reader-page)"),
  zebra: [bg(zebra[0].cells[0]), bg(zebra[1].cells[0]), bg(zebra[2].cells[0]), bg(zebra[3].cells[0])],
  head: [bg(head[0].cells[0]), bg(head[1].cells[0]), bg(head[2].cells[0])],
  quoteBar: cs($("p-quote"), "::before").backgroundColor,
  genericBar: cs($("p-generic"), "::before").backgroundColor,
  genericWidth: cs($("p-generic"), "::before").width,
  noteBar: cs($("p-note"), "::before").backgroundColor,
  imageBlock: [$("p-image").getBoundingClientRect().height, $("p-img").getBoundingClientRect().height],
  breakShown: cs($("p-break")).display,
  marker: [cs($("p-marker")).display, $("p-marker").getBoundingClientRect().height,
           cs($("p-marker"), "::before").borderTopLeftRadius, cs($("p-marker"), "::after").height],
  taskBorder: cs($("p-task").querySelector("input")).borderTopColor,
  taskFill: colour("var(--reader-task-fill)"),
  text_colour: cs($("p-text")).color,
  codeBg: bg(document.querySelector("#style-probe pre")),
};
probeFont.remove();
return out;
"""


def settle(app):
    app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;")


def drawn(app):
    """No diagram still loading, and a frame drawn since: for the pictures."""
    app.wait("!document.querySelector('.mermaid-loading')")
    settle(app)


def set_root(app, name, value):
    app.eval("document.documentElement.setAttribute(args.name, args.value); return 1;", name=name, value=value)
    settle(app)


def pictures(ctx, app, theme):
    """Pictures of the document from top to bottom in one theme."""
    scroller = """(() => { let el = document.querySelector('.rich-editor-root, .document-preview-surface');
        while (el && !(el.scrollHeight > el.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(el).overflowY)))
          el = el.parentElement; if (el) el.id = el.id || 'style-scroller'; return el ? el.id : null; })()"""
    scroller_id = app.value(scroller)
    shots = 0
    for page in range(8):
        if scroller_id:
            at = app.eval("const el = document.getElementById(args.id); el.scrollTop = args.page * el.clientHeight * 0.9;"
                          "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                          " return el.scrollTop;",
                          id=scroller_id, page=page)
        app.snapshot(str(ctx.art / ("document-styles-%s-%d.png" % (theme, page))))
        shots += 1
        if not scroller_id or app.value("(() => { const el = document.getElementById(%r);"
                                        " return el.scrollTop + el.clientHeight >= el.scrollHeight - 1; })()"
                                        % scroller_id):
            break
    if scroller_id:
        app.eval("document.getElementById(args.id).scrollTop = 0; return 1;", id=scroller_id)
    return shots


def both_surfaces(ctx, app, theme):
    """Pictures of the surface the window opened with and, through the preview toggle, of the other one."""
    shots = pictures(ctx, app, theme)
    live = ".rich-editor-live-surface.is-ready"
    if app.value("!!document.querySelector(%r)" % live):
        app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
        app.wait("!document.querySelector(%r)" % live)
        drawn(app)  # formulas, diagrams and highlighting near the viewport
        shots += pictures(ctx, app, theme + "-preview")
        app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
        app.wait("!!document.querySelector(%r)" % live)
    return shots


def run(ctx):
    doc = ctx.art / "docs" / "all-constructs.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(FIXTURE.read_text())
    app = ctx.start([doc])
    app.wait_window("main")
    app.wait("!!document.querySelector('.document-preview-surface h1, .rich-editor-root h1')")
    drawn(app)
    set_root(app, "data-theme", "light")
    ctx.check("pictures of the light theme are kept", both_surfaces(ctx, app, "light") > 0)

    app.eval(PROBE)
    settle(app)
    results = {}
    for setting, want in (("compact", 1.52), ("relaxed", 1.9), ("normal", 1.76), ("bogus", 1.76)):
        set_root(app, "data-line-height", setting)
        results[setting] = app.eval(MEASURE)["lineHeight"]
    ctx.check("the body line height follows the setting",
              all(abs(results[s] - w) < 0.01 for s, w in (("compact", 1.52), ("relaxed", 1.9), ("normal", 1.76),
                                                           ("bogus", 1.76))), results)
    set_root(app, "data-line-height", "normal")

    widths = {}
    for width, want in (("narrow", 560), ("normal", 655), ("wide", 840)):
        set_root(app, "data-width", width)
        m = app.eval(MEASURE)
        widths[width] = (m["width"], m["wideWidth"], round(m["left"]), round(m["right"]))
    ctx.check("the body is as wide as the content width and centred",
              all(abs(widths[w][0] - want) < 0.5 and abs(widths[w][2] - widths[w][3]) <= 1
                  for w, want in (("narrow", 560), ("normal", 655), ("wide", 840))), widths)
    ctx.check("a wide table scrolls inside a frame no wider than the content",
              all(widths[w][1] <= widths[w][0] + 0.5 for w in widths) and app.eval(MEASURE)["wideScrolls"], widths)
    set_root(app, "data-width", "normal")

    app.eval("document.documentElement.style.setProperty('--body-font-size', '24px'); return 1;")
    settle(app)
    m = app.eval(MEASURE)
    ctx.check("at font size 24 the text grows while h1 and h4 keep their rem sizes",
              (m["text"], round(m["h1"], 2), m["h4"]) == (24, 33.28, 16), (m["text"], m["h1"], m["h4"]))
    app.eval("document.documentElement.style.removeProperty('--body-font-size'); return 1;")
    settle(app)
    m = app.eval(MEASURE)
    ctx.check("code uses the code font", m["codeFont"] is True)
    z = m["zebra"]
    # Counted in the body, the header row is row 1: the rows after it alternate as they do under a thead.
    ctx.check("a body that starts with header cells tints its odd rows and leaves the even ones",
              z[1] == m["page"] and z[2] == z[0] and z[3] == m["page"] and z[0] != m["page"], (z, m["page"]))
    h = m["head"]
    ctx.check("a table with a header tints its even body rows", h[1] == m["page"] and h[2] == h[0] != m["page"],
              (h, m["page"]))
    ctx.check("a callout of unknown type keeps the quote bar colour in a square 3px bar",
              m["genericBar"] == m["quoteBar"] and m["genericWidth"] == "3px", (m["genericBar"], m["quoteBar"]))
    ctx.check("a note callout draws its bar in its accent", m["noteBar"] == "rgb(59, 130, 246)", m["noteBar"])
    ctx.check("an image-only paragraph leaves no gap under the image",
              abs(m["imageBlock"][0] - m["imageBlock"][1]) < 0.5, m["imageBlock"])
    ctx.check("a bare page break does not show on screen", m["breakShown"] == "none", m["breakShown"])
    ctx.check("a labelled page break shows as a row with a pill and a line",
              m["marker"][0] == "flex" and m["marker"][1] >= 32 and m["marker"][2] != "0px"
              and m["marker"][3] == "1px", m["marker"])
    ctx.check("a checked task box takes the fill colour", m["taskBorder"] == m["taskFill"], (m["taskBorder"], m["taskFill"]))
    light = m

    set_root(app, "data-theme", "dark")
    dark = app.eval(MEASURE)
    ctx.check("the dark theme swaps the reader colours",
              dark["text_colour"] == "rgb(231, 232, 234)" and dark["codeBg"] == "rgb(36, 38, 40)"
              and dark["page"] != light["page"] and dark["zebra"][0] != light["zebra"][0],
              (dark["text_colour"], dark["codeBg"]))
    app.eval('document.getElementById("style-probe").remove(); return 1;')
    settle(app)
    ctx.check("pictures of the dark theme are kept", both_surfaces(ctx, app, "dark") > 0)
    set_root(app, "data-theme", "light")
