"""The side panels in the real engine: the four panel keys leave at most one panel open, a real click in the
contents panel scrolls the document to the heading, and the file browser lists folders first and opens a file
(pictures of each panel kept)."""
import shutil

from tolv_driver import DriverError
from waiting import PATIENCE

CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
PANELS = """(() => ["toc-sidebar", "recent-sidebar", "file-browser-sidebar", "source-panel"]
  .filter((c) => document.querySelector("." + c)))()"""


def wait_for(app, condition, timeout=PATIENCE, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


def click(app, selector):
    app.click(*app.eval(CENTER, selector=selector))


def run(ctx):
    docs = (ctx.art / "docs" / "side-panels").resolve()
    shutil.rmtree(docs, ignore_errors=True)  # a run before this one left its files here
    (docs / "zfolder").mkdir(parents=True, exist_ok=True)
    body = "".join("## Section %d\n\n%s\n\n" % (i, "Some text of the section. " * 40) for i in range(1, 31))
    main = docs / "panels.md"
    main.write_text("# Panels\n\n" + body)
    (docs / "another.md").write_text("# Another\n\nOpened from the file browser.\n")
    data = (ctx.art / "side-panels-data").resolve()
    data.mkdir(parents=True, exist_ok=True)
    app = ctx.start([main], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    wait_for(app, 'document.documentElement.dataset.theme')

    # Each panel key opens its panel and closes the others.
    seen = []
    for keys, panel in [("ctrl+shift+o", "toc-sidebar"), ("ctrl+shift+r", "recent-sidebar"),
                        ("ctrl+shift+f", "file-browser-sidebar"), ("ctrl+e", "source-panel"),
                        ("ctrl+shift+o", "toc-sidebar")]:
        app.key(keys)
        wait_for(app, 'document.querySelector("." + args.panel)', panel=panel)
        seen.append(app.value(PANELS))
        app.snapshot(ctx.art / ("side-panels-%s.png" % panel))
    expected = [["toc-sidebar"], ["recent-sidebar"], ["file-browser-sidebar"], ["source-panel"], ["toc-sidebar"]]
    ctx.check("the panel keys leave exactly their own panel open", seen == expected, seen)
    app.key("ctrl+shift+o")
    wait_for(app, '!document.querySelector(".toc-sidebar")')
    ctx.check("the contents key closes its panel again", app.value(PANELS) == [], app.value(PANELS))

    # A real click on the toolbar button opens the contents; a click on a heading scrolls the document to it.
    click(app, '[data-control="toc"]')
    wait_for(app, 'document.querySelector(".toc-sidebar summary")')
    titles = app.value('[...document.querySelectorAll(".toc-sidebar summary")].map((s) => s.textContent)')
    ctx.check("the contents list every heading", len(titles) == 31 and titles[0] == "Panels", titles[:3])
    app.eval('const s = [...document.querySelectorAll(".toc-sidebar summary")].find((x) => x.textContent === "Section 20");'
             ' s.scrollIntoView({ block: "center" }); return 1;')
    before = app.value('document.querySelectorAll(".editor-document-surface h2")[19].getBoundingClientRect().top')
    click(app, '.toc-sidebar details.level-1 > details:nth-of-type(20) > summary')
    moved = wait_for(app, 'Math.abs(document.querySelectorAll(".editor-document-surface h2")[19].getBoundingClientRect().top'
                          ' - document.querySelector(".editor-document-surface").parentElement.getBoundingClientRect().top) < 80'
                          ' && document.querySelectorAll(".editor-document-surface h2")[19].getBoundingClientRect().top')
    ctx.check("a click on a heading scrolls the document to it", moved is not None and before > 1000, [before, moved])
    active = wait_for(app, 'document.querySelector(".toc-sidebar summary.active")?.textContent')
    ctx.check("the contents mark the active heading", active is not None and active.startswith("Section"), active)
    app.snapshot(ctx.art / "side-panels-toc-scrolled.png")

    # The file browser: the document's folder, folders first; a click opens a file.
    click(app, '[data-control="fileBrowser"]')
    wait_for(app, 'document.querySelectorAll(".file-browser-row").length >= 3')
    names = app.value('[...document.querySelectorAll(".file-browser-list > .file-browser-row-group > .file-browser-row")]'
                      '.map((b) => b.textContent)')
    ctx.check("the file browser lists folders first", names[:1] == ["zfolder"] and "panels.md" in names, names)
    current = app.value('document.querySelector(".file-browser-row[aria-current=page]")?.textContent ?? null')
    ctx.check("the file browser marks the open document", current == "panels.md", current)
    click(app, '.file-browser-row[title$="another.md"]')
    opened = wait_for(app, 'document.querySelector(".editor-document-surface h1")?.textContent === "Another"')
    ctx.check("a click in the file browser opens the file", opened is not None,
              app.value('document.querySelector(".editor-document-surface h1")?.textContent ?? null'))
    ctx.check("the file browser stays open on the same folder",
              app.value('document.querySelector(".file-browser-row[aria-current=page]")?.textContent ?? null') == "another.md")
    app.snapshot(ctx.art / "side-panels-file-browser-opened.png")

    # New File twice from the panel's own menu (a real right click below the rows): numbered names, each in rename mode.
    made = []
    for _ in range(2):
        x, y = app.eval('const r = document.querySelector(".file-browser-sidebar").getBoundingClientRect();'
                        ' return [Math.round(r.x + r.width / 2), Math.round(r.bottom - 40)];')
        app.click(x, y, button=3)
        wait_for(app, 'document.querySelector(".file-browser-context-menu [role=menuitem]")')
        click(app, '.file-browser-context-menu [role=menuitem]')
        made.append(wait_for(app, 'document.activeElement?.matches(".file-browser-rename-row input") && document.activeElement.value'))
        app.key("Escape")
        wait_for(app, '!document.querySelector(".file-browser-rename-row")')
    ctx.check("New File twice gives numbered names in rename mode", made == ["Untitled.md", "Untitled 2.md"], made)
    ctx.check("the new files are on disk", (docs / "Untitled.md").exists() and (docs / "Untitled 2.md").exists())

    # Renaming the open document through the row's menu retitles the window.
    x, y = app.eval(CENTER, selector='.file-browser-row[title$="another.md"]')
    app.click(x, y, button=3)
    wait_for(app, 'document.querySelectorAll(".file-browser-context-menu [role=menuitem]").length === 2')
    click(app, '.file-browser-context-menu [role=menuitem]')
    wait_for(app, 'document.activeElement?.matches(".file-browser-rename-row input")')
    app.eval('document.activeElement.select(); return 1;')
    app.type("renamed.md")
    app.key("Return")
    title = wait_for(app, 'document.title.endsWith("renamed.md") && document.title')
    ctx.check("renaming the open document retitles the window", title is not None and (docs / "renamed.md").exists(),
              app.value("document.title"))
    app.snapshot(ctx.art / "side-panels-file-browser-renamed.png")
    app.quit()
