"""The harness itself: what later flows rely on the driver for."""
import json
import struct

from tolv_driver import DriverError
from waiting import poll

PROBE = """
document.body.insertAdjacentHTML("afterbegin",
  '<div id="probe" style="position:fixed;left:40px;top:60px;z-index:9;background:#fff">' +
  '<input id="field" style="width:200px"> <button id="button" style="width:80px;height:30px">Go</button></div>');
window.__events = [];
for (const kind of ["keydown", "input", "click", "pointerdown", "pointerup"])
  document.addEventListener(kind, (e) => window.__events.push({ kind, trusted: e.isTrusted, key: e.key ?? null,
    x: e.clientX ?? null, y: e.clientY ?? null, target: e.target.id || e.target.tagName }), true);
const b = document.getElementById("button").getBoundingClientRect();
const f = document.getElementById("field").getBoundingClientRect();
return { button: [b.x + b.width / 2, b.y + b.height / 2], field: [f.x + 10, f.y + f.height / 2] };
"""


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return list(struct.unpack(">II", head[16:24])) if head[:8] == b"\x89PNG\r\n\x1a\n" else None


def run(ctx):
    doc = ctx.art / "driver.md"
    doc.write_text("# Driver\n")
    app = ctx.start([doc])
    app.wait_window("main")

    echoed = app.eval('return { echo: args.x, n: 1.5, none: null, nested: [1, "二", { k: "</script>" }] };',
                      x={"a": [True, None, "é"]})
    ctx.check("a page script gets its arguments and answers JSON",
              echoed == {"echo": {"a": [True, None, "é"]}, "n": 1.5, "none": None,
                         "nested": [1, "二", {"k": "</script>"}]}, echoed)
    ctx.check("undefined answers null", app.eval("return undefined;") is None)
    try:
        app.eval('throw new TypeError("boom");')
        thrown = ""
    except DriverError as error:
        thrown = str(error)
    ctx.check("a script's exception comes back as its message", "TypeError: boom" in thrown, thrown)
    try:
        app.value("new Promise((r) => { window.__never = r; })", timeout=1)
        late = ""
    except DriverError as error:
        late = str(error)
    ctx.check("a script that never answers is given up after its time", "1000 ms" in late, late)

    # Real keyboard and mouse: the page sees trusted events at the places asked for.
    spots = app.eval(PROBE)
    app.click(*spots["field"])
    # xdotool types a character outside the layout by binding it to a spare key for the moment; one such character
    # per call, each seen by the page before the next, so a slow page never reads a key after it was rebound.
    app.type("Tolv ")
    for i, ch in enumerate("日本"):
        app.type(ch, delay_ms=40)
        try:
            app.wait('document.getElementById("field").value === %s' % json.dumps("Tolv " + "日本"[: i + 1]))
        except DriverError:
            break
    try:
        typed = app.wait('document.getElementById("field").value === "Tolv 日本"')
    except DriverError:
        typed = app.value('document.getElementById("field").value')
    app.key("ctrl+a", "BackSpace")
    app.type("ok")
    app.wait('document.getElementById("field").value === "ok"')
    app.click(*spots["button"])
    app.wait('window.__events.some((e) => e.kind === "click" && e.target === "button")')
    events = app.value("window.__events")
    keys = [e for e in events if e["kind"] == "keydown"]
    clicks = [e for e in events if e["kind"] == "click" and e["target"] == "button"]
    ctx.check("typing and keys reach the focused field as trusted key presses",
              keys and all(e["trusted"] for e in keys) and {"Control", "a", "Backspace", "o", "k"} <= {e["key"] for e in keys},
              [e["key"] for e in keys])
    ctx.check("text outside the keyboard's layout is typed too", typed is True, typed)
    ctx.check("a click lands on its point as a trusted click",
              len(clicks) == 1 and clicks[0]["trusted"]
              and abs(clicks[0]["x"] - spots["button"][0]) <= 1 and abs(clicks[0]["y"] - spots["button"][1]) <= 1,
              clicks)
    app.eval("window.__events = []; return 1;")
    app.drag((100, 300), (160, 340))
    app.wait('window.__events.some((e) => e.kind === "pointerup")')
    downs = [(e["x"], e["y"]) for e in app.value("window.__events") if e["kind"] in ("pointerdown", "pointerup")]
    ctx.check("a drag presses at its start and lets go at its end", downs == [(100, 300), (160, 340)], downs)

    # Files dropped from outside reach the page with their paths and position.
    app.eval('window.__drops = []; window.__TOLV_BRIDGE__.listen("tolv://drag-drop", (e) => window.__drops.push(e.payload));'
             ' return 1;')
    app.drop([doc], 30, 40)
    app.wait("window.__drops.length === 1")
    drop = app.value("window.__drops[0]")
    ctx.check("a drop from outside reaches the page",
              drop.get("paths") == [str(doc)] and drop.get("position") == {"x": 30, "y": 40}, drop)

    # A message box: listed with its texts, answered by its button's label.
    app.eval('window.__answer = window.__TOLV_BRIDGE__.invoke("plugin:dialog|message", { message: "Keep <b>it</b>?",'
             ' title: "Question", kind: "info", buttons: { OkCancelCustom: ["Keep", "Drop"] } }); return 1;')
    shown = app.wait_dialog()
    ctx.check("an open message box is listed with its texts and buttons",
              shown == {"kind": "message", "title": "Question", "text": "Keep <b>it</b>?", "secondary": None,
                        "markup": False, "buttons": ["Keep", "Drop"]}, shown)
    app.answer_dialog("Drop")
    ctx.check("pressing a button answers the page with its label", app.value("window.__answer") == "Drop")
    ctx.check("no dialog stays open", app.dialogs() == [])

    # The host's command log: every page command with its arguments and answer, in order.
    log = app.command_log()
    names = [e["cmd"] for e in log]
    message_entry = next((e for e in log if e["cmd"] == "plugin:dialog|message"), {})
    ctx.check("the command log holds the page's commands in order with their answers",
              "load_settings" in names and message_entry.get("value") == "Drop"
              and message_entry.get("args", {}).get("title") == "Question"
              and all(e["answered_ms"] >= e["started_ms"] for e in log), names)
    ctx.check("the log can be read from a point on", app.command_log(since=log[-1]["seq"]) == [])

    # Windows: open one, address an event to it alone, close it again.
    untitled = app.open("untitled")
    app.wait_window(untitled)
    for label in ("main", untitled):
        app.eval('window.__heard = []; window.__TOLV_BRIDGE__.listen("e2e_probe", (e) => window.__heard.push(e.payload));'
                 ' return 1;', label=label)
    app.emit("e2e_probe", {"to": "one"}, label=untitled)
    app.emit("e2e_probe", "all")
    app.wait("window.__heard.length === 2", label=untitled)
    heard = [app.value("window.__heard", label=label) for label in ("main", untitled)]
    ctx.check("host events reach the addressed window only, then every window",
              heard == [["all"], [{"to": "one"}, "all"]], heard)
    app.close_window(untitled)
    closed = bool(poll(lambda: [w["label"] for w in app.windows()] == ["main"]))
    ctx.check("a window closed without a listener goes", closed)

    shot = app.snapshot(ctx.art / "driver-main.png")
    ctx.check("a picture of the window is a PNG of its size",
              png_size(shot["path"]) == [shot["width"], shot["height"]] == app.windows()[0]["size"], shot)
