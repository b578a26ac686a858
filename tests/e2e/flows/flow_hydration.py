"""The page-side finishing of a rendered document in the real engine, with the program's own content policy on:
formulas are typeset near the viewport and far ones only after scrolling, flowcharts and sequence diagrams come out
in the theme's colours, a callout gets its title and icon, a wide table its scroll shadows, page breaks their labels;
and diagram sources that try to smuggle script through their labels leave nothing in the page that runs."""
import pathlib
import time

from waiting import PATIENCE

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "policy_violations.js"
ARTICLE = "article.document-preview-surface"

FILLER = "\n\n".join("Filler paragraph %d keeps the far formula well below the window." % i for i in range(160))
WIDE = "| " + " | ".join("Column %02d heading" % i for i in range(24)) + " |\n" + "|---" * 24 + "|\n" + \
       "| " + " | ".join("cell %02d" % i for i in range(24)) + " |\n"

# Labels, click targets and directives that try to get script or outside links into the diagram.
SMUGGLED = [
    'graph TD\n  A["<script>window.__pwned = 1</script>start"] --> B["<img src=x onerror=window.__pwned=2>"]',
    'graph TD\n  C[Click me] --> D[There]\n  click C "javascript:window.__pwned=3"\n  click D href "javascript:window.__pwned=4"',
    'graph TD\n  E["<foreignObject><div onmouseover=window.__pwned=5>x</div></foreignObject>"]',
    'sequenceDiagram\n  Alice->>Bob: <svg onload="window.__pwned=6">hi</svg>\n'
    '  Note over Alice: <a href="javascript:window.__pwned=7">link</a>\n  link Alice: Evil @ javascript:window.__pwned=8',
    '%%{init: {"securityLevel": "loose", "flowchart": {"htmlLabels": true}}}%%\n'
    'graph TD\n  F["<img src=x onerror=window.__pwned=9>"] --> G["<a href=\'https://example.com/\'>away</a>"]',
]

DOCUMENT = """# Hydration

Near the top: $E = mc^2$ inline.

> [!WARNING] Mind the gap when the train arrives.

%s
<!-- pagebreak -->

```mermaid
graph LR
  Start[Open] --> Read{Read it?}
  Read -->|yes| Done[Finish]
  Read -->|no| Start
```

```Mermaid 
sequenceDiagram
  participant Alice
  participant Bob
  Alice->>Bob: Hello Bob
  Bob-->>Alice: Hi Alice
```

```mermaid
pie title Reading time
  "Opening" : 40
  "Reading" : 35
  "Editing" : 25
```

%s

$$
\\int_0^1 x^2 \\, dx = \\frac{1}{3}
$$

<!-- pagebreak -->

%s
""" % (WIDE, FILLER, "\n\n".join("```mermaid\n%s\n```" % s for s in SMUGGLED))

STATE = """(() => {
  const a = document.querySelector(args.sel);
  const math = (q) => Array.from(a.querySelectorAll(q)).map((e) => e.textContent.slice(0, 12));
  return {
    rendered: a.querySelectorAll(".tolv-math-rendered .katex").length,
    sources: math(".tolv-math-source"),
    diagrams: a.querySelectorAll(".mermaid-rendered:not(.mermaid-loading) > svg").length,
    loading: a.querySelectorAll(".mermaid-loading").length,
    errors: a.querySelectorAll(".mermaid-error").length,
  };
})()"""

# Resource timing leaves the program's own scheme out, so the chunks are read from the scripts themselves: every
# chunk reachable from the entry, which of them hold the typesetter and the diagram renderer, and which load at once.
CHUNKS = r"""
const text = async (u) => (await fetch(u)).text();
const entry = document.querySelector('script[type="module"]').src.split("/").pop();
const seen = new Map();
const queue = [entry];
while (queue.length > 0 && seen.size < 400) {
  const name = queue.shift();
  if (seen.has(name)) continue;
  const body = await text("/assets/" + name);
  const refs = [...body.matchAll(/([\w.-]+-[\w-]{8}\.js)/g)].map((m) => m[1]);
  const statics = [...body.matchAll(/(?:from|import)\s*"\.\/([\w.-]+\.js)"/g)].map((m) => m[1]);
  seen.set(name, { statics, katex: body.includes("KaTeX parse error"), mermaid: body.includes("No diagram type detected") });
  queue.push(...refs);
}
const eager = new Set();
const walk = (n) => { if (eager.has(n) || !seen.has(n)) return; eager.add(n); seen.get(n).statics.forEach(walk); };
walk(entry);
for (const l of document.querySelectorAll('link[rel="modulepreload"]')) walk(l.href.split("/").pop());
const stem = (n) => n.replace(/-[\w-]{8}\.js$/, "");
const holding = (k) => [...seen].filter(([, v]) => v[k]).map(([n]) => stem(n));
return {
  typesetterIn: holding("katex"),
  diagramsIn: holding("mermaid"),
  loadedAtOnce: [...eager].filter((n) => seen.get(n).katex || seen.get(n).mermaid).map(stem),
  styleLink: document.querySelectorAll("link[data-tolv-math-style]").length,
};
"""

DANGER = """(() => {
  const a = document.querySelector(args.sel);
  const diagrams = Array.from(a.querySelectorAll(".document-code-preview-block .preview"));
  const found = [];
  for (const d of diagrams) {
    for (const el of d.querySelectorAll("script, foreignObject, iframe, object, embed")) found.push(el.localName);
    for (const el of [d, ...d.querySelectorAll("*")]) {
      for (const at of el.attributes) {
        const v = at.value.trim().toLowerCase();
        if (at.name.toLowerCase().startsWith("on") || v.startsWith("javascript:") ||
            (at.name.endsWith("href") && at.value !== "" && !at.value.startsWith("#"))) found.push(el.localName + "@" + at.name);
      }
    }
  }
  return found;
})()"""

POKE = """
const a = document.querySelector(args.sel);
for (const el of a.querySelectorAll(".document-code-preview-block .preview *")) {
  for (const type of ["click", "mouseover", "load", "focus"]) el.dispatchEvent(new MouseEvent(type, { bubbles: true }));
}
await new Promise((r) => setTimeout(r, 300));
return { pwned: window.__pwned ?? null, violations: window.__tolvPolicyViolations };
"""

THEME = """(() => {
  const css = getComputedStyle(document.documentElement);
  const want = (n) => css.getPropertyValue(n).trim().toLowerCase();
  const svgs = Array.from(document.querySelectorAll(args.sel + " .mermaid-rendered > svg")).slice(0, 2);
  return svgs.map((svg) => {
    const style = (svg.querySelector("style")?.textContent ?? "").toLowerCase();
    return { kind: svg.getAttribute("aria-roledescription"), subtle: want("--reader-subtle"), text: want("--reader-text"),
             hasSubtle: want("--reader-subtle") !== "" && style.includes(want("--reader-subtle")),
             hasText: want("--reader-text") !== "" && style.includes(want("--reader-text")) };
  });
})()"""

# The pie's slices in drawing order, with the series colours of the theme they should take.
PIE = """(() => {
  const css = getComputedStyle(document.documentElement);
  const want = (n) => css.getPropertyValue(n).trim().toLowerCase();
  const svg = document.querySelector(args.sel + ' .mermaid-rendered > svg[aria-roledescription="pie"]');
  return svg && { fills: [...svg.querySelectorAll("path.pieCircle")].map((p) => (p.getAttribute("fill") ?? "").toLowerCase()),
    want: ["--accent", "--syntax-keyword", "--syntax-string"].map(want) };
})()"""

TABLE = """(() => {
  const f = document.querySelector(args.sel + " .markdown-table-frame");
  const shadows = Array.from(document.querySelectorAll(args.sel + " > .markdown-table-scroll-shadow"))
    .map((s) => (s.classList.contains("is-left") ? "L" : "R") + getComputedStyle(s).opacity);
  return { cls: ["has-horizontal-overflow", "can-scroll-left", "can-scroll-right"].filter((c) => f.classList.contains(c)),
           shadows, wide: f.scrollWidth > f.clientWidth };
})()"""


def wait_for(app, expression, check, timeout=PATIENCE, **args):
    end = time.monotonic() + timeout
    got = None
    while time.monotonic() < end:
        got = app.value(expression, **args)
        if check(got):
            return True, got
        time.sleep(0.1)
    return False, got


def frames(app):
    """Two frames drawn since the last step: for the pictures."""
    app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;")


def run(ctx):
    doc = ctx.art / "docs" / "hydration.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(DOCUMENT)
    # A plain document first: nothing is loaded for it. Then the document is dropped on the window and shown in
    # preview mode, whose surface finishes its article itself.
    plain = doc.parent / "plain.md"
    plain.write_text("# Plain\n\nNo formulas here.\n")
    app = ctx.start([plain], init_script=str(INIT))
    app.wait_window("main")
    app.wait("document.querySelector('.rich-editor-live-surface.is-ready h1')?.textContent === 'Plain'")

    policy = app.eval("""const r = await fetch(location.href); return r.headers.get("content-security-policy") || "";""")
    ctx.check("the page runs under the program's content policy", "script-src 'self'" in policy and "unsafe-eval" not in policy, policy)
    chunks = app.eval(CHUNKS)
    ctx.check("the typesetter and the diagram renderer sit in chunks of their own, loaded on first use",
              chunks == {"typesetterIn": ["katex"], "diagramsIn": ["mermaid.core"], "loadedAtOnce": [], "styleLink": 0}, chunks)

    app.drop([doc], 40, 60)
    app.wait("document.querySelector('.rich-editor-live-surface.is-ready h1')?.textContent === 'Hydration'")
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)
    app.wait("document.querySelector(args.sel) !== null && !document.querySelector('.rich-editor-live-surface')", sel=ARTICLE)
    ok, got = wait_for(app, STATE, lambda s: s["rendered"] >= 1 and s["loading"] == 0 and s["diagrams"] >= 2, sel=ARTICLE)
    far = app.value("""(() => { const s = Array.from(document.querySelectorAll(args.sel + " .tolv-math-source"))
        .find((e) => e.textContent.includes("int_0")); const top = document.querySelector(args.sel + " .tolv-math-rendered");
        return s && top ? Math.round(s.getBoundingClientRect().top - top.getBoundingClientRect().top) : null; })()""", sel=ARTICLE)
    ctx.check("the formula near the top is typeset, the one %s px below is not yet" % far,
              ok and got["sources"] and "\\int_0" in got["sources"][0] and far is not None and far >= 3000, got)
    ctx.check("the typesetter's style sheet is added once math is shown",
              app.value("document.querySelectorAll('link[data-tolv-math-style]').length") == 1)
    shot = app.snapshot(ctx.art / "hydration-top.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)

    theme = app.value(THEME, sel=ARTICLE)
    ctx.check("the flowchart and the sequence diagram are drawn in the theme's colours",
              [t["kind"] for t in theme] == ["flowchart-v2", "sequence"] and all(t["hasSubtle"] and t["hasText"] for t in theme), theme)
    ok, pie = wait_for(app, PIE, lambda p: p is not None and len(p["fills"]) == 3, sel=ARTICLE)
    ctx.check("a pie chart's slices take the theme's series colours, one each",
              ok and pie["fills"] == pie["want"] and len(set(pie["fills"])) == 3, pie)
    callout = app.value("""(() => { const q = document.querySelector(args.sel + " blockquote.markdown-callout-warning");
        return q && { title: q.querySelector(":scope > .markdown-callout-title")?.textContent,
          icon: !!q.querySelector(".markdown-callout-title > svg.markdown-callout-icon"),
          body: q.querySelector(":scope > .markdown-callout-content")?.textContent.trim() }; })()""", sel=ARTICLE)
    ctx.check("the callout has its title, icon and body",
              callout == {"title": "Warning", "icon": True, "body": "Mind the gap when the train arrives."}, callout)
    labels = app.value("Array.from(document.querySelectorAll(args.sel + ' .rich-page-break-marker')).map((e) => e.dataset.pageBreakLabel)", sel=ARTICLE)
    ctx.check("page breaks are labelled in order", labels == ["1/2", "2/2"], labels)

    ok, table = wait_for(app, TABLE, lambda t: t["shadows"] == ["L0", "R1"], sel=ARTICLE)
    ctx.check("the wide table shows its right shadow only", ok and table["cls"] == ["has-horizontal-overflow", "can-scroll-right"], table)
    app.eval("const f = document.querySelector(args.sel + ' .markdown-table-frame'); f.scrollIntoView({ block: 'center' }); f.scrollLeft = f.scrollWidth; return true;", sel=ARTICLE)
    ok, table = wait_for(app, TABLE, lambda t: t["shadows"] == ["L1", "R0"], sel=ARTICLE)
    ctx.check("scrolled to the end, the left shadow shows and the right one fades", ok and table["cls"] == ["has-horizontal-overflow", "can-scroll-left"], table)
    shot = app.snapshot(ctx.art / "hydration-table.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)
    app.eval("document.querySelector(args.sel + ' .document-code-preview-block').scrollIntoView({ block: 'start' }); return true;", sel=ARTICLE)
    frames(app)
    shot = app.snapshot(ctx.art / "hydration-diagrams.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)

    app.eval("""const s = Array.from(document.querySelectorAll(args.sel + " .tolv-math-source")).find((e) => e.textContent.includes("int_0"));
        s.scrollIntoView({ block: "center" }); return true;""", sel=ARTICLE)
    ok, got = wait_for(app, STATE, lambda s: not any("int_0" in x for x in s["sources"]), sel=ARTICLE)
    ctx.check("scrolling to the far formula typesets it", ok and got["rendered"] >= 2, got)
    frames(app)
    shot = app.snapshot(ctx.art / "hydration-far-formula.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)

    app.eval("await document.querySelector(args.sel).__tolvMaterializeDeferredContent(); return true;", sel=ARTICLE)
    got = app.value(STATE, sel=ARTICLE)
    total = 3 + len(SMUGGLED)  # the flowchart, the sequence diagram and the pie, then the smuggling ones
    ctx.check("materialising finishes every diagram (%d drawn, %d refused)" % (got["diagrams"], got["errors"]),
              got["loading"] == 0 and got["diagrams"] + got["errors"] == total and got["diagrams"] >= 2, got)
    danger = app.value(DANGER, sel=ARTICLE)
    ctx.check("no diagram in the page carries script, handlers, foreign content or outside links", danger == [], danger)
    poked = app.eval(POKE, sel=ARTICLE)
    ctx.check("events on every diagram element run nothing, and the policy had nothing to block",
              poked["pwned"] is None and poked["violations"] == [], poked)
    app.eval("document.querySelectorAll(args.sel + ' .document-code-preview-block')[2].scrollIntoView({ block: 'start' }); return true;", sel=ARTICLE)
    frames(app)
    shot = app.snapshot(ctx.art / "hydration-smuggled.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)
