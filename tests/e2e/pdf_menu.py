"""An entry of the More Actions menu (Export PDF by default), clicked as a user does: a page script answering
whether it could. The click comes in a task after the answer, so a dialog it opens never holds the answer back."""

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


def menu_script(action, before_click=""):
    """The script for the entry `action`, with `before_click` run once it is found and just before it is clicked."""
    return _SCRIPT.replace("/* ACTION */", action).replace("/* BEFORE_CLICK */\n", before_click)


def export_script(before_click=""):
    return menu_script("exportPdf", before_click)


EXPORT_FROM_MENU = export_script()
