"""The Export PDF entry of the More Actions menu, clicked as a user does: a page script answering whether it could."""

_SCRIPT = """
document.querySelector("[data-control=moreActions]").click();
// The menu draws in a later frame: wait for the entry (the bound only stops a hung page).
let button = null;
for (const end = performance.now() + 20000; !button && performance.now() < end;) {
  await new Promise((r) => setTimeout(r, 20));
  button = document.querySelector('.app-menu [data-action="exportPdf"]');
}
if (!button || button.disabled) return false;
/* BEFORE_CLICK */
setTimeout(() => button.click(), 0);
return true;
"""


def export_script(before_click=""):
    """The script, with `before_click` run once the entry is found and just before it is clicked."""
    return _SCRIPT.replace("/* BEFORE_CLICK */\n", before_click)


EXPORT_FROM_MENU = export_script()
