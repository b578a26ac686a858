"""Mount the rich editor on the page through the test hook, type into it with real keys, and read back the
Markdown it reports: the constructs survive, the typed text lands where the cursor was, and a picture is kept."""
import pathlib

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "rich_editor.js"

DOC = """# Rich editor

> [!NOTE]
> A callout body.

* one
* two

![logo](logo.png){width=120}

<!-- hidden note -->

<!-- pagebreak -->

Last line
"""

CURSOR_AT_END = """
const view = document.querySelector("#tolv-rich-editor-test .ProseMirror");
view.focus();
const sel = window.getSelection();
sel.selectAllChildren(view.lastElementChild);
sel.collapseToEnd();
return true;
"""


def run(ctx):
    doc = ctx.art / "docs" / "rich.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Rich\n")
    app = ctx.start([doc], init_script=str(INIT))
    app.wait_window("main")
    app.wait("window.__tolvRichEditor !== undefined")
    # The page's entry script names the editor's chunk but holds none of the editor's code.
    entry = app.eval("""const src = document.querySelector('script[type="module"]').src;
        const text = await (await fetch(src)).text();
        return { chunk: /richEditorAdapter-[\\w-]+\\.js/.test(text), editor: text.includes("ProseMirror") };""")
    ctx.check("the page's first load leaves the editor's module out", entry == {"chunk": True, "editor": False}, entry)
    app.eval("return await window.__tolvRichEditor.mount(args.doc);", doc=DOC)
    app.wait('document.querySelector("#tolv-rich-editor-test .ProseMirror") !== null')
    ctx.check("the editor mounts", True)
    start = app.value("window.__tolvRichEditor.adapter().getMarkdown()")
    ctx.check("the document comes back unchanged", start == DOC, repr(start))
    dom = app.value("""(() => { const r = document.getElementById("tolv-rich-editor-test"); return {
        callout: r.querySelector("blockquote.markdown-callout-note .markdown-callout-title")?.textContent,
        comment: r.querySelectorAll("div.tolv-html-comment[aria-hidden=true]").length,
        pagebreak: r.querySelectorAll("div.tolv-page-break").length,
        width: r.querySelector("img:not(.ProseMirror-separator)")?.getAttribute("width"),
        imageBlock: r.querySelectorAll("p.markdown-image-block").length }; })()""")
    ctx.check("the constructs are drawn as their elements",
              dom == {"callout": "Note", "comment": 1, "pagebreak": 1, "width": "120", "imageBlock": 1}, dom)

    app.eval(CURSOR_AT_END)
    app.type(" typed", delay_ms=15)
    # Enter makes a line break first; a second one starts the new paragraph.
    app.key("Return")
    app.key("Return")
    app.type("New **para**", delay_ms=15)
    want = DOC[:-1] + " typed\n\nNew **para**\n"
    try:
        app.wait("window.__tolvRichEditor.changes.at(-1) === args.want", want=want)
        ok = True
    except Exception:
        ok = False
    got = app.value("window.__tolvRichEditor.changes.at(-1) ?? null")
    ctx.check("real typing is reported as Markdown, nothing else changed", ok, repr(got))
    shot = app.snapshot(ctx.art / "rich-editor.png")
    ctx.check("picture saved: %s" % shot["path"], shot["width"] > 0)

    # Documents that would hang the page or overflow its stack are refused by the rules before any editor exists.
    for name, text in (("50,000 list items", "* item\n" * 50_000), ("10,000 nested quotes", "> " * 10_000 + "x\n")):
        got = app.eval("return await window.__tolvRichEditor.check(args.text);", text=text)
        ctx.check("%s are refused as too large, quickly (%.1f ms)" % (name, got["ms"]),
                  got["eligible"] is False and got["reason"] == "tooLarge" and got["ms"] < 1000, got)
