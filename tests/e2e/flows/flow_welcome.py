"""The program as `make run` starts it, on samples/welcome.md: its rendered text is in the window, and a picture of
it is kept."""
import pathlib

from tolv_driver import DriverError

ROOT = pathlib.Path(__file__).resolve().parents[3]
WELCOME = ROOT / "samples" / "welcome.md"


def run(ctx):
    app = ctx.start([WELCOME])
    app.wait_window("main")
    heading = next(line[2:].strip() for line in WELCOME.read_text().splitlines() if line.startswith("# "))
    try:
        shown = app.wait('document.querySelector(".editor-document-surface h1")?.textContent')
    except DriverError as error:
        shown = str(error)
    ctx.check("the window shows the welcome document rendered", shown == heading, (shown, heading))
    app.wait("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
    app.snapshot(str(ctx.art / "welcome.png"))
    ctx.check("the picture is kept", (ctx.art / "welcome.png").stat().st_size > 0)
