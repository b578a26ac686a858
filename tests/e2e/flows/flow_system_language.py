"""The "system" language follows the locale: the web view reports it as its language, and a document window with
the default settings shows its texts in it."""
import shutil

from tolv_driver import DriverError


def run(ctx):
    data = ctx.art / "system-language-data"
    shutil.rmtree(data, ignore_errors=True)
    data.mkdir(parents=True)
    doc = ctx.art / "docs" / "system-language.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# System\n")
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data), "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "",
                                "LANG": "ja_JP.UTF-8"})
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    ctx.check("the web view's language comes from the locale", app.value("navigator.language") == "ja-JP",
              app.value("navigator.languages"))
    label_of = 'document.querySelector(\'[data-message="openDocument"]\').getAttribute("aria-label")'
    try:
        label = app.wait("(%s) === \"文書を開く\" && \"文書を開く\"" % label_of)
    except DriverError:
        label = app.value(label_of)
    ctx.check("a window on the default settings shows Japanese", label == "文書を開く", label)
