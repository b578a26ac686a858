"""Real-engine figures of the document style sheet, printed as "name: value" lines.

style_recalc_ms_180k: the style and layout pass of a 180,000-character document's rendered HTML put into the
window's document area: from inserting the already parsed content to the forced layout after it (the HTML is
parsed into a template beforehand, so the parse is not counted). Five kinds of documents (prose, tables, code,
lists with tasks, mixed with callouts and quotes); median of 5 after one warm-up for each; the typical figure is
the median over the kinds, `_worst` the slowest kind's median, `_<kind>` each kind's own.
style_recalc_ms_180k_theme: the same documents shown, switching the theme (every reader colour changes) to the
forced layout after it; typical and worst as above. Goal of both: under 50 ms.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402
import figures  # noqa: E402

SIZE = 180_000

BLOCKS = {
    "prose": """## Section {n}

A paragraph with *emphasis*, **strong text**, `inline code` and a [link](https://example.com/{n}). It runs on for a
while so that the line wraps in the window, as prose does in a real document with several sentences in it, and a
second sentence keeps going past the end of the line with some <kbd>Ctrl</kbd> keys and ~~struck~~ words.

""",
    "tables": """| name | value | note | more |
|------|------:|:----:|------|
| a{n} | {n} | plain | text |
| b{n} | {n}.5 | *styled* | `code` |
| c{n} | {n}.7 | plain | text |

""",
    "code": """```python
# block {n}
def f{n}(x, y="text"):
    return x * {n} + len(y)  # done
```

""",
    "lists": """- [x] done item {n}
- [ ] open item with `code`
- a plain item
  - a nested item
1. first
2. second

""",
    "mixed": """> [!NOTE]
> A callout {n} with **strong** text.

> A quotation, with a second sentence in it.

| k | v |
|---|---|
| {n} | x |

Math $x^{n}$ inline and a footnote.[^f{n}]

[^f{n}]: Footnote {n}.

""",
}


def document(kind):
    parts, n, total = ["# Bench document\n\n"], 0, 0
    while total < SIZE:
        block = BLOCKS[kind].format(n=n)
        parts.append(block)
        total += len(block)
        n += 1
    return "".join(parts)[:SIZE]


# An article as the preview builds it, beside the live editor in the same shell (the window's own preview is
# replaced once the editor is ready), so it takes the window's width, sheets and theme.
SURFACE = """
let surface = document.getElementById("bench-style-surface");
if (!surface) {
  const root = document.querySelector(".rich-editor-root");
  surface = document.createElement("article");
  surface.className = "document-preview-surface markdown-body document-content";
  surface.id = "bench-style-surface";
  (root ? root.parentElement : document.querySelector(".editor-document-surface") || document.body).append(surface);
}
window.__benchTemplate = document.createElement("template");
window.__benchTemplate.innerHTML = args.html;
return surface.tagName;
"""

INSERT = """
const surface = document.getElementById("bench-style-surface");
surface.replaceChildren();
void surface.getBoundingClientRect().height;
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const content = window.__benchTemplate.content.cloneNode(true);
const start = performance.now();
surface.append(content);
void surface.getBoundingClientRect().height;
void document.documentElement.offsetHeight;
return performance.now() - start;
"""

THEME = """
const root = document.documentElement;
await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const start = performance.now();
root.setAttribute("data-theme", root.getAttribute("data-theme") === "dark" ? "light" : "dark");
void document.getElementById("bench-style-surface").getBoundingClientRect().height;
void root.offsetHeight;
return performance.now() - start;
"""


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    doc = work / "bench-styles.md"
    doc.write_text("# Styles\n\nA short document.\n")
    wait_bus_released()
    app = Tolv(program, [str(doc)], log_path=str(work / "bench-styles.log"))
    try:
        app.wait_window("main")
        app.wait("!!document.querySelector('.rich-editor-live-surface.is-ready .ProseMirror h1, .source-fallback-shell')",
                 timeout=30)
        app.eval('document.documentElement.setAttribute("data-theme", "light"); return 1;')
        inserts, themes = {}, {}
        for kind in BLOCKS:
            rendered = app.eval('return await window.__TOLV_BRIDGE__.invoke("render_markdown", '
                                '{ source: args.source, path: null });', source=document(kind), timeout=60)
            app.eval(SURFACE, html=rendered["html"])
            app.eval(INSERT)  # warm-up
            inserts[kind] = statistics.median([app.eval(INSERT) for _ in range(5)])
            app.eval(THEME)
            themes[kind] = statistics.median([app.eval(THEME) for _ in range(5)])
        print("style_recalc_ms_180k: %.1f" % statistics.median(inserts.values()))
        print("style_recalc_ms_180k_worst: %.1f" % max(inserts.values()))
        for kind, value in inserts.items():
            print("style_recalc_ms_180k_%s: %.1f" % (kind, value))
        print("style_recalc_ms_180k_theme: %.1f" % statistics.median(themes.values()))
        print("style_recalc_ms_180k_theme_worst: %.1f" % max(themes.values()))
    finally:
        app.quit()
    sys.stdout.flush()


figures.measure(main, ["style_recalc_ms_180k", "style_recalc_ms_180k_worst", "style_recalc_ms_180k_theme",
                      "style_recalc_ms_180k_theme_worst"] + ["style_recalc_ms_180k_" + kind for kind in BLOCKS])
figures.done()
