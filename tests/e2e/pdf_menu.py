"""An entry of the More Actions menu, clicked as a user does: a page script answering whether it could."""

_SCRIPT = """
document.querySelector("[data-control=moreActions]").click();
// The menu draws in a later frame: wait for the entry (the bound only stops a hung page).
let button = null;
for (const end = performance.now() + 60000; !button && performance.now() < end;) {
  await new Promise((r) => setTimeout(r, 20));
  button = document.querySelector('.app-menu [data-action="/* ACTION */"]');
}
if (!button || button.disabled) return false;
/* BEFORE_CLICK */
setTimeout(() => button.click(), 0);
return true;
"""


def export_script(before_click=""):
    """The script for Export PDF, with `before_click` run once the entry is found and just before it is clicked."""
    return _SCRIPT.replace("/* ACTION */", "exportPdf").replace("/* BEFORE_CLICK */\n", before_click)


# Print opens a dialog that holds the page until it is answered, so the click must not come before the driver has
# this script's answer: the page clicks when the host's event comes, which the driver sends after its answer.
_ON_EVENT = """let fired = false;
await window.__TOLV_BRIDGE__.listen("e2e_go", () => { if (!fired) { fired = true; setTimeout(() => button.click(), 0); } });
return true;
"""


def print_from_menu(app, label="main"):
    """Print from the More Actions menu; answers whether the entry was there to click."""
    script = _SCRIPT.replace("/* ACTION */", "printDocument").replace("/* BEFORE_CLICK */\n", "")
    ready = app.eval(script.replace("setTimeout(() => button.click(), 0);\nreturn true;\n", _ON_EVENT), label=label)
    if ready:
        app.emit("e2e_go", label=label)
    return ready


def print_page(app, label="main"):
    """The page's own window.print(), on the same terms."""
    button = 'const button = { click: () => window.print() };\n'
    app.eval(button + _ON_EVENT, label=label)
    app.emit("e2e_go", label=label)


EXPORT_FROM_MENU = export_script()
