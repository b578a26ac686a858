"""Blocked remote images make no connection at all, in the real engine. Each place a document can hold a remote
image points at its own TCP listener on 127.0.0.1 (a free port each): images in a paragraph, a heading, a
reference, a footnote, a callout and a table, mermaid's image shape and a diagram's init directive with `themeCSS`,
pasted HTML, and an image the page itself tries to load (the content-security policy). The listeners must see
nothing while "load remote images" is off, over the rich editor, the preview, the rich editor shown again, the print
copy of both and a PDF of it, and a paste; with the setting on, the same document connects (the listeners work).

The setting-on run goes first: it measures how long a real connection takes to arrive after the page shows its
images, and the blocked runs wait several times that (at least a few seconds) before they conclude that none came.
A second blocked run starts with the setting on and turns it off while the window is open: the page's policy then
still allows https images, so what it shows proves the page's own blocking. (Turned on in a window whose page was
loaded blocked, remote images wait until the page loads again: its policy is fixed at the load.)"""
import json
import socket
import subprocess
import threading
import time

from images import RICH_READY
from pdf_menu import print_from_menu
from tolv_driver import DriverError
from waiting import PATIENCE, poll

PLACES = ["heading", "plain", "reference", "footnote", "callout", "table", "shape", "theme"]
SETTINGS = {
    "language": "en", "theme": "light", "body_font": "builtin:pretendard", "code_font": "builtin:ibm-plex-mono",
    "font_size": 16, "line_height": "normal", "document_width": "normal", "print_paper": "A4",
    "print_orientation": "portrait", "print_margin": "normal", "updates_auto_check": False, "update_channel": "stable",
    "allow_remote_images": False, "document_import_consent_granted": False, "ai_enabled": True,
}


class Listener:
    """Counts the TCP connections made to one free port on 127.0.0.1 (each closed at once)."""

    def __init__(self, name):
        self.name = name
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.times = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.times.append(time.monotonic())
            conn.close()

    def url(self, file="p.png"):
        return "https://127.0.0.1:%d/%s" % (self.port, file)

    def count(self):
        with self.lock:
            return len(self.times)

    def first(self):
        with self.lock:
            return self.times[0] if self.times else None

    def reset(self):
        with self.lock:
            self.times.clear()

    def close(self):
        self.sock.close()


def document_for(ports):
    u = {name: ports[name].url(name + ".png") for name in PLACES}
    # Shapes take a CSS mask image; the diagram's own box a background.
    theme = ".node rect { mask-image: url(%s); } & { background-image: url(%s); }" % (u["theme"], u["theme"])
    return """# Heading ![h](%(heading)s)

Plain ![p](%(plain)s), a reference ![r][ref] and a note[^n].

> [!NOTE]
> A callout ![c](%(callout)s)

| a | b |
|---|---|
| ![t](%(table)s) | cell |

```mermaid
flowchart TD
  A@{ img: "%(shape)s", label: "Pic", pos: "t", w: 60, h: 60, constraint: "on" }
  A --> B
```

```mermaid
%%%%{init: {"themeCSS": "%(theme_css)s"}}%%%%
flowchart TD
  C --> D
```

[^n]: A footnote ![f](%(footnote)s)

[ref]: %(reference)s
""" % dict(u, theme_css=theme)


SURFACE = """(() => ({
  live: !!document.querySelector(".rich-editor-live-surface.is-ready .ProseMirror"),
  preview: !!document.querySelector(".rich-editor-preview-surface .document-preview-surface") &&
    !document.querySelector(".rich-editor-live-surface.is-ready") }))()"""

# Every image of the shown surface carries the policy's answer, and both diagrams are done (drawn, when asked:
# allowed, the image shape's picture does not load from a listener, so that diagram fails).
SETTLED = """(() => {
  const surface = document.querySelector(args.live ? ".rich-editor-live-surface.is-ready" : ".rich-editor-preview-surface");
  if (!surface) return false;
  const images = Array.from(surface.querySelectorAll("img:not(.ProseMirror-separator)"));
  const drawn = surface.querySelectorAll(".mermaid-rendered svg").length;
  const failed = surface.querySelectorAll(".mermaid-error").length;
  if (images.length < args.images || (args.drawn ? drawn : drawn + failed) < 2 || surface.querySelector(".mermaid-loading"))
    return false;
  return images.every((i) => i.hasAttribute("data-tolv-resolved-key")) ? images.length : false;
})()"""

BLOCKED = """Array.from(document.querySelectorAll(".editor-document-surface img[data-tolv-original-src^='https:']"))
  .map((i) => [i.getAttribute("src").slice(0, 14), i.classList.contains("rich-editor-blocked-remote-image")])"""

EXPORT = """
try {
  await window.__TOLV_BRIDGE__.invoke("export_current_webview_pdf", { path: args.path, options: args.options });
  return { ok: true };
} catch (error) {
  return { ok: false, error: String(error && error.message || error) };
}
"""

# What the page itself may load while blocked: nothing remote, whatever its script does. The policy's refusal is
# the engine's violation report naming the address.
DIRECT = """
window.__directRefused = false;
document.addEventListener("securitypolicyviolation", (e) => {
  if (e.blockedURI === args.url) window.__directRefused = true;
});
const img = new Image();
const done = new Promise((r) => { img.onload = () => r("loaded"); img.onerror = () => r("failed"); });
img.src = args.url;
return await done;
"""

PARAGRAPH = """(() => { const b = document.querySelector(".rich-editor-root .ProseMirror > p").getBoundingClientRect();
  return [b.left + 4, b.top + b.height / 2]; })()"""


def wait(app, condition, timeout=PATIENCE, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


def write_settings(data, allowed):
    folder = data / "com.quorbitlab.tolv"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "settings.json").write_text(json.dumps(dict(SETTINGS, allow_remote_images=allowed)))


class ClipboardHtml:
    """The system clipboard offers only this HTML while the block runs."""

    def __init__(self, html):
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "text/html"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(html.encode())
        self.proc.stdin.close()
        poll(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "text/html"], capture_output=True,
                                    timeout=PATIENCE).stdout.decode(errors="replace") == html)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=PATIENCE)


def settle(ctx, app, live, what, images, drawn=True):
    shown = wait(app, "(%s).%s" % (SURFACE, "live" if live else "preview"))
    ctx.check("%s is shown" % what, shown is not None, app.value(SURFACE))
    settled = wait(app, SETTLED, live=live, images=images, drawn=drawn)
    ctx.check("%s has drawn its images and diagrams" % what, settled is not None, app.value(BLOCKED))


def toggle_preview(app):
    # The hidden preview toggle answers a double press.
    app.key("ctrl+shift+e", "ctrl+shift+e", delay_ms=60)


def print_copy(ctx, app, target, what):
    """The print copy built from the menu (its dialog cancelled), then a PDF of the webview while it is attached."""
    print_from_menu(app)
    dialog = poll(lambda: next((d for d in app.dialogs() if d.get("kind") == "print"), None))
    # The page waits in the print call while the dialog is open.
    if dialog:
        app.call("answer_dialog", response=-6)
    wait(app, '!document.querySelector(".pdf-progress-dialog")')
    copied = wait(app, 'document.getElementById("tolv-pdf-export-root")?.querySelectorAll("img").length || false')
    ctx.check("print from the menu builds the print copy of %s" % what, dialog is not None and copied, (dialog, copied))
    app.call("approve_save", label="main", path=str(target))
    answer = app.eval(EXPORT, path=str(target), timeout=150,
                      options={"paper": "A4", "orientation": "portrait", "margin": "normal"})
    ctx.check("a PDF of %s is written" % what, answer == {"ok": True} and target.exists(), answer)


def paste_html(ctx, app, listener, how="blocked"):
    x, y = app.value(PARAGRAPH)
    app.click(x, y)
    app.wait('document.activeElement?.classList.contains("ProseMirror")')
    app.key("End")
    with ClipboardHtml('<p>pasted <img src="%s" alt="pasted"></p>' % listener.url("paste.png")):
        app.key("ctrl+v")
        pasted = wait(app, "document.querySelector(\".rich-editor-root img[data-tolv-original-src='%s']\")"
                      % listener.url("paste.png"))
    ctx.check("pasted HTML brings its image in (%s)" % how, pasted is not None, app.value(BLOCKED))


def quiet(ports, seconds):
    """Waits out the given time unless a connection comes first; answers the listeners that saw one."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        hit = [name for name, l in ports.items() if l.count() > 0]
        if hit:
            return hit
        time.sleep(0.05)
    return [name for name, l in ports.items() if l.count() > 0]


def allowed_run(ctx, folder, ports):
    """Setting on: the document connects; answers the longest time from the settled page to a connection."""
    data = folder / "data-on"
    write_settings(data, True)
    doc = folder / "remote.md"
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    settle(ctx, app, True, "the rich editor (remote images allowed)", 6, drawn=False)
    settled_at = time.monotonic()
    poll(lambda: ports["plain"].count() > 0)
    firsts = [ports[name].first() for name in PLACES if ports[name].first() is not None]
    latency = max(0.0, max(firsts) - settled_at) if firsts else float(PATIENCE)
    pasted_at = time.monotonic()
    paste_html(ctx, app, ports["paste"], "allowed")
    poll(lambda: ports["paste"].count() > 0)
    if ports["paste"].first() is not None:
        latency = max(latency, ports["paste"].first() - pasted_at)
    seen = {name: l.count() for name, l in ports.items()}
    ctx.check("allowed, the document's remote images connect (the listeners work)",
              all(seen[name] > 0 for name in PLACES + ["paste"]), seen)
    print("     allowed: connections per place %s; slowest first connection %.2f s after the page had the image"
          % (seen, latency))
    app.quit()
    return latency


def blocked_surfaces(ctx, app, folder, ports, tag):
    settle(ctx, app, True, "the rich editor (%s)" % tag, 6)
    print_copy(ctx, app, folder / ("rich-%s.pdf" % tag), "the rich editor (%s)" % tag)
    toggle_preview(app)
    settle(ctx, app, False, "the preview (%s)" % tag, 6)
    print_copy(ctx, app, folder / ("preview-%s.pdf" % tag), "the preview (%s)" % tag)
    toggle_preview(app)
    settle(ctx, app, True, "the rich editor shown again (%s)" % tag, 6)
    paste_html(ctx, app, ports["paste"])
    images = app.value(BLOCKED)
    ctx.check("every remote image shows the blank placeholder (%s)" % tag, bool(images) and all(
        src.startswith("data:image/gif") and blocked for src, blocked in images), images)


def blocked_run(ctx, folder, ports, wait_s):
    """The default settings: nothing connects, and the page cannot load a remote image itself."""
    data = folder / "data-off"
    doc = folder / "remote.md"
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    blocked_surfaces(ctx, app, folder, ports, "default settings")
    direct = app.eval(DIRECT, url=ports["direct"].url("direct.png"))
    refused = wait(app, "window.__directRefused")
    ctx.check("the page's own remote image is refused by its policy", direct == "failed" and refused is not None, direct)
    hit = quiet(ports, wait_s)
    ctx.check("no connection at all while blocked (default settings)", not hit,
              {name: l.count() for name, l in ports.items()})
    # Turned on in this window: its page keeps the policy it was loaded with, and the refused images keep the
    # placeholder rather than showing broken pictures.
    app.eval("window.__refused = 0; document.addEventListener('securitypolicyviolation', () => { window.__refused += 1; });"
             " return 1;")
    app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });',
             s=dict(SETTINGS, allow_remote_images=True))
    refused = wait(app, "window.__refused >= 6 && (%s).every(([src, b]) => b && src.startsWith('data:image/gif'))"
                   % BLOCKED)
    ctx.check("turned on in a window loaded blocked: its refused images keep the placeholder", refused is not None,
              (app.value("window.__refused"), app.value(BLOCKED)))
    hit = quiet(ports, wait_s)
    ctx.check("and they still make no connection until the page loads again", not hit,
              {name: l.count() for name, l in ports.items()})
    app.quit()


def turned_off_run(ctx, folder, ports, wait_s):
    """Loaded with the setting on, then turned off: the page blocks on its own, its policy still allowing https."""
    data = folder / "data-turned-off"
    write_settings(data, True)
    doc = folder / "remote.md"
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    settle(ctx, app, True, "the rich editor (before turning off)", 6, drawn=False)
    saved = app.eval('return await window.__TOLV_BRIDGE__.invoke("save_settings", { settings: args.s });',
                     s=dict(SETTINGS, allow_remote_images=False))
    ctx.check("the setting is turned off while the window is open", saved and saved.get("allow_remote_images") is False,
              saved)
    blocked = wait(app, "(%s).length > 0 && (%s).every(([src, b]) => b && src.startsWith('data:image/gif'))"
                   % (BLOCKED, BLOCKED))
    ctx.check("the open window blocks the images at once", blocked is not None, app.value(BLOCKED))
    # Whatever connected before the change does not count.
    for listener in ports.values():
        listener.reset()
    direct = app.eval(DIRECT, url=ports["direct"].url("probe.png"))
    direct_hit = poll(lambda: ports["direct"].count() > 0)
    ctx.check("this page's policy still lets an https image through (so what follows tests the page itself)",
              bool(direct_hit), direct)
    ports["direct"].reset()
    blocked_surfaces(ctx, app, folder, ports, "turned off")
    hit = quiet(ports, wait_s)
    ctx.check("no connection at all while blocked (turned off in the open window)", not hit,
              {name: l.count() for name, l in ports.items()})
    app.quit()


def run(ctx):
    folder = ctx.art / "docs" / "remote-images"
    subprocess.run(["rm", "-rf", str(folder)], check=False)
    folder.mkdir(parents=True)
    ports = {name: Listener(name) for name in PLACES + ["paste", "direct"]}
    try:
        (folder / "remote.md").write_text(document_for(ports))
        latency = allowed_run(ctx, folder, ports)
        # A connection that does not come can only be waited for: several times the slowest one that did.
        wait_s = max(3.0, 4 * latency)
        for listener in ports.values():
            listener.reset()
        blocked_run(ctx, folder, ports, wait_s)
        for listener in ports.values():
            listener.reset()
        turned_off_run(ctx, folder, ports, wait_s)
    finally:
        for listener in ports.values():
            listener.close()
