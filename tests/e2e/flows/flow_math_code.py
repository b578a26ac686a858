"""Formulas and code blocks in the rich editor, with real keys and clicks: typed math becomes a typeset formula,
a formula is edited in place (Escape leaves it unchanged, Enter saves), the language picker writes the fence's
info string and the editor colours code as the rendered view does, and a diagram far down renders only once it
comes near the viewport. Pictures are kept."""
import pathlib
import time

from waiting import PATIENCE

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "rich_editor.js"

FAR = "\n".join("Filler paragraph %d pushes the rest far down." % i for i in range(1, 121)).replace("\n", "\n\n")
DOC = ("Type here\n\n"
       "```\nconst answer: number = 42; // the answer\nfunction twice(n: number): number { return n * 2; }\n```\n\n"
       "$$\na+b\n$$\n\n"
       "```mermaid\ngraph TD\n  A --> B\n```\n\n"
       + FAR + "\n\n"
       "```mermaid\ngraph LR\n  C --> D\n```\n")

ROOT = 'document.getElementById("tolv-rich-editor-test")'
CENTER = """const el = %s.querySelector(args.selector);
const r = el.getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];""" % ROOT
CURSOR_AFTER_FIRST = """
const view = %s.querySelector(".ProseMirror");
view.focus();
const sel = window.getSelection();
sel.selectAllChildren(view.querySelector("p"));
sel.collapseToEnd();
return true;
""" % ROOT
EDITOR_STATE = """(() => { const n = %s.querySelector(args.selector); const t = n.querySelector("textarea");
  return { editing: n.classList.contains("is-editing"), visible: !t.hidden, focused: document.activeElement === t,
           value: t.value, selected: t.selectionStart === 0 && t.selectionEnd === t.value.length }; })()""" % ROOT
# [classes, text] of every coloured piece of the first code block: the editor's decorations, and the host's spans.
EDITOR_TOKENS = """[...%s.querySelector("code.syntax-highlighting").querySelectorAll("span[class]")]
  .map((s) => [s.className, s.textContent])""" % ROOT
HOST_TOKENS = """
const doc = new DOMParser().parseFromString(args.html, "text/html");
const code = doc.querySelector("pre.syntax-highlighting > code");
const out = [];
const walk = (node, classes) => {
  for (const c of node.childNodes) {
    if (c.nodeType === 3) { if (classes.length && c.nodeValue) out.push([classes.join(" "), c.nodeValue]); }
    else walk(c, [...classes, ...[...c.classList].filter((k) => !classes.includes(k))]);
  }
};
walk(code, []);
// The host's copy of the code ends with the fence's newline, which the editor's block does not hold.
const last = out.at(-1);
if (last && last[1].endsWith("\\n")) { last[1] = last[1].slice(0, -1); if (last[1] === "") out.pop(); }
return out;
"""


def markdown(app):
    return app.value("window.__tolvRichEditor.adapter().getMarkdown()")


def wait_true(app, condition, timeout=PATIENCE, **args):
    try:
        app.wait(condition, timeout=timeout, **args)
        return True
    except Exception:
        return False


def double_click(app, selector):
    # Clicks closer to the last ones than the double-click interval would count as a triple click.
    time.sleep(0.6)
    x, y = app.eval(CENTER, selector=selector)
    app.click(x, y, count=2)


def run(ctx):
    doc = ctx.art / "docs" / "math-code.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Math\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvRichEditor !== undefined")
    html = app.eval("return await window.__tolvRichEditor.render(args.doc);", doc=DOC)
    app.eval("return await window.__tolvRichEditor.mount(args.doc, { highlightedCodeHtml: args.html });", doc=DOC, html=html)
    app.wait('%s.querySelector(".ProseMirror") !== null' % ROOT)
    ctx.check("the document comes back unchanged", markdown(app) == DOC, repr(markdown(app)[:200]))
    ctx.check("the display formula is typeset",
              wait_true(app, '%s.querySelector(".rich-math-block .tolv-math-rendered .katex-display") !== null' % ROOT))

    # Real keys: `$x^2$` typed after the first paragraph's text becomes a formula at once.
    app.eval(CURSOR_AFTER_FIRST)
    app.type(" $x^2", delay_ms=30)
    app.wait('%s.querySelector("p").textContent.endsWith("$x^2")' % ROOT)
    ctx.check("half-typed math stays text", app.value('%s.querySelectorAll(".rich-math-inline").length' % ROOT) == 0)
    app.type("$", delay_ms=30)
    ok = wait_true(app, '%s.querySelector("p .rich-math-inline .tolv-math-rendered .katex") !== null' % ROOT)
    ctx.check("typing the closing `$` turns the text into a typeset formula", ok)
    ctx.check("the formula is written back with its dollars", markdown(app).startswith("Type here $x^2$\n"),
              repr(markdown(app)[:40]))
    app.snapshot(ctx.art / "math-typed.png")

    # Double click opens the source with all of it selected; Escape leaves it unchanged.
    double_click(app, ".rich-math-inline")
    ok = wait_true(app, "(%s).focused" % EDITOR_STATE, selector=".rich-math-inline")
    state = app.value(EDITOR_STATE, selector=".rich-math-inline")
    ctx.check("a double click opens the formula's source, all of it selected",
              ok and state == {"editing": True, "visible": True, "focused": True, "value": "x^2", "selected": True}, state)
    app.snapshot(ctx.art / "math-editing.png")
    app.type("zz", delay_ms=30)
    app.key("Escape")
    ok = wait_true(app, "!(%s).editing" % EDITOR_STATE, selector=".rich-math-inline")
    ctx.check("Escape leaves the formula as it was", ok and markdown(app).startswith("Type here $x^2$\n"),
              repr(markdown(app)[:40]))
    ctx.check("Escape gives the focus back to the editor",
              app.value('%s.querySelector(".ProseMirror").contains(document.activeElement)' % ROOT) is True)

    double_click(app, ".rich-math-inline")
    ok = wait_true(app, "(%s).focused" % EDITOR_STATE, selector=".rich-math-inline")
    state = app.value(EDITOR_STATE, selector=".rich-math-inline")
    ctx.check("a second double click opens it again", ok, state)
    app.type("y^3", delay_ms=30)
    app.key("Return")
    ok = wait_true(app, '%s.querySelector(".rich-math-inline:not(.is-editing) .tolv-math-rendered .katex") !== null' % ROOT)
    ctx.check("Enter saves the changed formula", ok and markdown(app).startswith("Type here $y^3$\n"),
              repr(markdown(app)[:40]))

    # In a display formula Enter adds a line and Ctrl+Enter saves.
    double_click(app, ".rich-math-block")
    wait_true(app, "(%s).focused" % EDITOR_STATE, selector=".rich-math-block")
    app.key("End")
    app.key("Return")
    app.type("c", delay_ms=30)
    state = app.value(EDITOR_STATE, selector=".rich-math-block")
    ctx.check("Enter adds a line in a display formula", state["editing"] and state["value"] == "a+b\nc", state)
    app.key("ctrl+Return")
    ok = wait_true(app, "!(%s).editing" % EDITOR_STATE, selector=".rich-math-block")
    ctx.check("Ctrl+Enter saves the display formula", ok and "\n\n$$\na+b\nc\n$$\n\n" in markdown(app))

    # The picker writes `TypeScript`; the host's colours for the new fence are the editor's colours.
    app.click(*app.eval(CENTER, selector=".rich-code-block .language-button"))
    app.wait('%s.querySelector(".language-picker") !== null' % ROOT)
    app.snapshot(ctx.art / "code-picker.png")
    app.click(*app.eval(CENTER, selector='.language-list-item[data-language="TypeScript"]'))
    ok = wait_true(app, '%s.querySelector(".language-picker") === null' % ROOT)
    ctx.check("picking TypeScript writes it after the opening fence",
              ok and "\n\n```TypeScript\nconst answer" in markdown(app), repr(markdown(app)[:120]))
    label = app.value('%s.querySelector(".rich-code-block .language-button").textContent' % ROOT)
    ctx.check("the language button shows TypeScript", label == "TypeScript", label)
    rendered = app.eval("return await window.__tolvRichEditor.render(args.doc);", doc=markdown(app))
    app.eval("window.__tolvRichEditor.adapter().setCodeHighlightHtml(args.html); return true;", html=rendered)
    host_tokens = app.eval(HOST_TOKENS, html=rendered)
    editor_tokens = app.value(EDITOR_TOKENS)
    ctx.check("the rendered view colours the TypeScript block", len(host_tokens) >= 5, host_tokens)
    first = next((i for i, (a, b) in enumerate(zip(editor_tokens, host_tokens)) if a != b), None)
    ctx.check("the editor colours it with the rendered view's classes, piece by piece",
              editor_tokens == host_tokens,
              {"first difference": first, "editor": editor_tokens[first or 0:][:3], "host": host_tokens[first or 0:][:3],
               "lengths": [len(editor_tokens), len(host_tokens)]})
    app.snapshot(ctx.art / "code-typescript.png")

    # Diagram previews: the one near the top renders, the one far below waits until it is scrolled near.
    previews = ('[...%s.querySelectorAll(".rich-code-block")].filter((b) => b.querySelector(".language-button")'
                '.textContent === "mermaid").map((b) => b.querySelector(".preview svg") !== null)' % ROOT)
    ok = wait_true(app, "(%s)[0] === true" % previews)
    ctx.check("a diagram near the viewport renders", ok, app.value(previews))
    ctx.check("a diagram far below has not rendered", app.value(previews)[1] is False, app.value(previews))
    app.eval("""const root = %s; const blocks = root.querySelectorAll(".rich-code-block");
        blocks[blocks.length - 1].scrollIntoView({ block: "center" }); return true;""" % ROOT)
    ok = wait_true(app, "(%s)[1] === true" % previews)
    ctx.check("the far diagram renders once scrolled near", ok, app.value(previews))
    app.snapshot(ctx.art / "mermaid-scrolled.png")
    ctx.check("the document kept every edit and nothing else",
              markdown(app) == DOC.replace("Type here", "Type here $y^3$", 1).replace("a+b\n", "a+b\nc\n", 1)
              .replace("```\nconst", "```TypeScript\nconst", 1), repr(markdown(app)[:300]))

    # The same constructs in a document window: the editing surface hands the editor the host's rendering.
    window_doc = ctx.art / "docs" / "math-code-window.md"
    window_doc.write_text("# Window\n\nInline $x^2$ here.\n\n```TypeScript\nconst answer: number = 42;\n```\n")
    app.quit()
    app2 = ctx.start([window_doc], init_script=str(INIT))
    app2.wait_window("main")
    live = ".rich-editor-live-surface.is-ready .ProseMirror"
    ok = wait_true(app2, "document.querySelector(args.live + ' .rich-math-inline .tolv-math-rendered .katex') !== null",
                   live=live)
    ctx.check("a document window's editor shows the formula typeset", ok)
    pieces = ('[...(document.querySelector(args.live + " code.syntax-highlighting")?.querySelectorAll("span[class]") ?? [])]'
              '.map((s) => [s.className, s.textContent])')
    ok = wait_true(app2, "(%s).some(([c]) => c.split(' ').includes('source'))" % pieces, live=live)
    got = app2.value(pieces, live=live)
    ctx.check("a document window's editor colours code with the host's classes", ok and len(got) >= 3, got[:4])
    # The colours the user sees: each piece in the editor against the same piece of the host's HTML drawn with the
    # document's style sheet.
    colours = app2.eval("""
        const html = await window.__tolvRichEditor.render(args.source);
        const box = document.createElement("div");
        box.className = "markdown-body document-content";
        box.style.cssText = "position:fixed;left:-5000px;top:0;width:600px";
        box.innerHTML = html;
        document.body.append(box);
        // The colour of every character, in runs of one colour.
        const colour = (root) => {
          const runs = [];
          const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
          for (let t = walker.nextNode(); t; t = walker.nextNode()) {
            const c = getComputedStyle(t.parentElement).color;
            for (const ch of t.nodeValue.replace(/\\n$/, "")) {
              if (runs.length && runs.at(-1)[1] === c) runs.at(-1)[0] += ch; else runs.push([ch, c]);
            }
          }
          return runs.map(([text, c]) => text + "=" + c);
        };
        const editor = colour(document.querySelector(args.live + " code.syntax-highlighting"));
        const host = colour(box.querySelector("pre.syntax-highlighting > code"));
        box.remove();
        return { editor, host };""", source=window_doc.read_text(), live=live)
    distinct = len(set(c.split("=")[1] for c in colours["host"]))
    ctx.check("the editor's code shows the rendered view's colours, piece by piece",
              colours["editor"] == colours["host"] and distinct >= 2, colours)
    app2.snapshot(ctx.art / "math-code-window.png")
