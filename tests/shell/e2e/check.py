"""Checks one phase of the smoke tests: prints "ok"/"FAIL" per check and "<passed> <failed>" last."""
import json
import os
import sys
from urllib.parse import quote


def policy_with_page_hashes(answer, page):
    """Whether `page` is the policy `answer` with some script hashes added to its script sources, and nothing else."""
    def directives(policy):
        parts = [d.split() for d in (policy or "").split(";") if d.strip()]
        return {d[0]: set(d[1:]) for d in parts}
    a, p = directives(answer), directives(page)
    if not a or a.keys() != p.keys():
        return False
    extra = p["script-src"] - a["script-src"]
    return (bool(extra) and all(t.startswith("'sha256-") for t in extra) and a["script-src"] <= p["script-src"]
            and all(a[k] == p[k] for k in a if k != "script-src"))


def startup(r, a):
    doc = a["doc"]
    refused = a["refused"].split("|")
    return [
        ("page served from the scheme with the startup document",
         r.get("href") == "tolv://localhost/index.html?file=" + quote(doc, safe="-._~")),
        ("secure context, frozen bridge, window label", r.get("secure") and r.get("bridgeFrozen") and r.get("label") == "main"),
        ("startup_paths answers the approved path", r.get("startupPaths") == [doc]),
        ("open_document answers the startup document's text", r.get("opened") == "# First\n" and r.get("reloaded") is True),
        ("open_document of a neighbouring file is refused",
         r.get("neighbour") == "linked document must stay inside the current document folder"),
        ("the boot mounted the document view", r.get("dataView") == "document" and r.get("placeholder") == "document"),
        ("a message that is not JSON text gets an error",
         json.loads(r.get("rawMessage", "{}")).get("error") == "invalid bridge message: expected the JSON text of an object"),
        ("an unknown command gets an error", r.get("unknownCommand") == "Command no_such_command not found"),
        ("a shell command outside the grants is refused", r.get("aclRefusal") == "Command plugin:dialog|open not allowed by ACL"),
        ("the opener refuses file URLs", r.get("openerRefusal") == "Not allowed to open url file:///etc/passwd"),
        ("inline script refused by the policy", r.get("inlineRan") is False and "script-src-elem" in r.get("violations", [])),
        ("eval refused by the policy", r.get("eval") == "refused: EvalError"),
        ("fetch to an outside address refused", r.get("fetch") == "refused" and "connect-src" in r.get("violations", [])),
        ("new windows asked with a key press refused: a link's target by the policy, a script's at creation",
         r.get("newWindow") == "refused" and r.get("windowsAfterNewWindow") == r.get("windows")
         and "new-window https://example.invalid/linked" in refused and "window https://example.invalid/opened" in refused),
        ("outside navigation refused, the page stays",
         r.get("afterNavigation") == "stayed" and "navigation https://example.invalid/" in refused),
        ("one window", r.get("windows") == ["main"]),
        ("a drop from outside reaches the page with its paths and physical position",
         r.get("drops") == [{"type": "drop", "paths": a["dropped"].split(":"), "position": {"x": 10, "y": 20}}]),
        ("two untitled windows open beside main",
         len(r.get("withUntitled", [])) == 3 and r["withUntitled"][0] == "main"
         and all(l.startswith("untitled_") and l[9:].isdigit() for l in r["withUntitled"][1:])
         and r["withUntitled"][1] != r["withUntitled"][2]),
        ("a message box shows its texts literally and answers the pressed label",
         r.get("messageAnswer") == "Keep <i>it</i>" and a["dialog"] == json.dumps(
             {"text": "Delete <b>%s</b> & _notes_.md?", "title": "Delete_File", "markup": False,
              "buttons": ["_Delete", "Keep <i>it</i>"]}, separators=(",", ":"))),
        ("the main window opens at 775 x 780 on a large screen", r.get("initialSize") == [775, 780]),
        ("resize for the narrow width keeps the height", r.get("narrowSize") == [680, 780]),
        ("a page's huge window sizes and positions stay on the screen, without toolkit warnings",
         r.get("hugeSize") == [1280, 1024] and a["criticals"] == "0"),
        ("a page's size in physical pixels is taken", r.get("physicalSize") == [775, 780]),
        # The page's own one adds the hashes of the page's inline scripts (its first script records early input).
        ("every answer of the scheme carries the policy, not only the page",
         (r.get("pagePolicy") or "").startswith("default-src 'self' asset:;") and r.get("stylePolicy") == r.get("scriptPolicy")
         and policy_with_page_hashes(r.get("scriptPolicy"), r.get("pagePolicy"))),
        ("a protocol-relative script in a page goes nowhere",
         r.get("foreignScript") == {"src": "tolv://evil.example/x.js", "outcome": "refused"}),
        ("WebGL and the media stream are off", r.get("webgl") is False and r.get("mediaDevices") == "undefined"),
        ("each named file that is not opened is named on stderr, once",
         a["notes"].split("|") == [
             "Tolv: not opening " + a["art"] + "/docs/notes.txt: not a Markdown file (.md, .markdown, .mdown or .mkd)",
             "Tolv: not opening " + a["art"] + "/docs: it is a folder",
             "Tolv: not opening " + a["art"] + "/docs/missing.md: no such file"]),
        # The hook's report leaves out the line breaks.
        ("the window names them too, with the same reasons, in a message box",
         json.loads(a["unopened"] or "{}").get("text") == "Could not open these files:"
         + a["art"] + "/docs/notes.txt: not a Markdown file (.md, .markdown, .mdown or .mkd)"
         + a["art"] + "/docs: it is a folder" + a["art"] + "/docs/missing.md: no such file"),
    ]


def handover(r, a):
    second = a["second"]
    request = {"id": 1, "paths": [second]}
    return [
        ("later launches exit 0 at once", a["bad_status"] == "0" and a["good_status"] == "0"),
        ("a later launch names the files it hands nobody on its own stderr",
         a["later_notes"].split("|") == [
             "Tolv: not opening notes.txt: not a Markdown file (.md, .markdown, .mdown or .mkd)",
             "Tolv: not opening /nonexistent.md: no such file"]),
        ("main got document_open_requested with the approved path, once",
         r.get("startupPaths") == [] and r.get("requests") == [request]),
        ("the document window opens the request and has the host forget it",
         r.get("queued") == [] and r.get("shown") == "Second"),
        ("the handed-over document opens with its text", r.get("handedOver") == "# Second\n"),
        ("the settings window opened twice stays one", sorted(r.get("windows", [])) == ["main", "settings"]),
        ("page events reach the addressed window only, in order, payloads as sent",
         r.get("probes") == [{"n": 1}, "to all", [2, "</script>"]]),
        ("a page without a close listener lets its window go", r.get("windowsAfterClose") == ["main"]),
    ]


def nobus(r, a):
    return [("runs without a session bus and says so once", r.get("label") == "main" and a["lines"] == "1")]


def browser(r, a):
    root = r.get("root") or {}
    if not isinstance(root, dict):
        root = {}
    return [
        ("the file browser starts in the active document's folder",
         root.get("path") == a["folder"] and [e["name"] for e in root.get("entries", [])] == ["a.md"]),
        ("a file made by another process is announced to the window with its folder's id",
         len(r.get("changed", [])) >= 1 and all(c == {"directory_id": root.get("id")} for c in r["changed"])),
        ("a window browsing another folder hears nothing of it",
         r.get("otherRoot") == a["parent"] and r.get("relayed") == []),
        ("the refreshed folder lists the new file", r.get("refreshed") == ["a.md", "from outside.md"]),
        ("a file created from the browser opens at once", r.get("created") == "Untitled.md" and r.get("createdOpens") is True),
        ("a directory id is not an entry id", r.get("wrongId") == "linked document must stay inside the current document folder"),
    ]


def settings(r, a):
    saved = r.get("saved") or {}
    relayed = r.get("relayed", [])

    def got(label, event):
        return [x.get("payload") for x in relayed if label(x.get("label", "")) and x.get("event") == event]

    in_settings = lambda label: label == "settings"
    untitled = lambda label: label.startswith("untitled_")
    with open(a["file"], encoding="utf-8") as f:
        text = f.read()
    with open(a["families"], encoding="utf-8") as f:
        families = {name for line in f for name in line.rstrip("\n").split(",")}
    fonts = r.get("fonts")
    return [
        ("save_settings answers the normalised record",
         saved.get("theme") == "dark" and saved.get("document_width") == "wide"
         and saved.get("code_font") == "builtin:ibm-plex-mono" and r.get("reloaded") == saved),
        ("the settings file holds the pretty record", json.loads(text) == saved and text.count("\n") == 16
         and text.endswith("}")),
        ("settings_changed reaches the other window with the written record", got(in_settings, "settings_changed") == [saved]),
        ("and the calling window, once", r.get("own") == [saved]),
        ("recent_documents_changed reaches every window",
         r.get("removed") == r.get("recentBefore") and r.get("recentOwn") == [r.get("recentBefore")]
         and got(in_settings, "recent_documents_changed") == [r.get("recentBefore")]),
        ("a window opened after the save takes the wide width", got(untitled, "ready") == [960]),
        ("list_system_fonts answers the machine's families, sorted and unique",
         isinstance(fonts, list) and "DejaVu Sans" in fonts and all(f in families for f in fonts)
         and fonts == sorted({f.lower(): f for f in reversed(fonts)}.values(), key=lambda f: f.lower().encode())),
    ]


def crash(r, a):
    return [
        ("a killed web process: the window loads its page again and reopens its document",
         a["killed"] != "0" and a["lost"] == "1" and a["loads"] == "2" and r.get("lostPages") == 1
         and r.get("href") == "tolv://localhost/index.html?file=" + quote(a["doc"], safe="-._~")
         and r.get("dataView") == "document" and r.get("placeholder") == "document" and r.get("windows") == ["main"]),
        ("... and says so on stderr and in a message box",
         a["said"] == "Tolv: the page of window `main` crashed; loading it again"
         and json.loads(a["dialog"] or "{}").get("text") == "This window's page stopped working and has been loaded "
         "again. Changes not saved in this window are kept, still unsaved."),
    ]


def file_dialogs(r, a):
    refused = "error: linked document must stay inside the current document folder"
    dialogs = [json.loads(line) for line in a["dialogs"].split("\n") if line]
    first = dialogs[0] if dialogs else {}
    return [
        ("the real dialog is modal to the calling window, with the Markdown filter",
         first.get("action") == "open" and first.get("filter") == "Markdown" and first.get("modal") is True
         and first.get("parent") == "Tolv"),
        ("a pick through a linked folder answers the normalised path", r.get("picked") == a["picked"]),
        ("open_document reads the picked document", r.get("opened") == "# Picked\n"),
        ("a cancelled dialog answers null and approves nothing",
         r.get("cancelled") is None and r.get("afterCancel") == refused),
        ("a cancelled save dialog approves no save", r.get("saveCancelled") is None and r.get("saveAfterCancel") == refused
         and not os.path.exists(a["never"])),
        ("three dialogs were shown, one after another", [d.get("action") for d in dialogs] == ["open", "open", "save"]),
        ("the clipboard round trip in the program",
         r.get("clipboardWrite") is None and r.get("clipboard") == {"text": "e2e text", "html": "<b>e2e</b>", "image": None}),
    ]


def main():
    phase, text = sys.argv[1], sys.argv[2]
    args = dict(item.split("=", 1) for item in sys.argv[3:])
    try:
        result = json.loads(text) if text else {}
    except json.JSONDecodeError:
        result = {}
    passed = failed = 0
    for name, ok in globals()[phase](result, args):
        if ok:
            passed += 1
            print("ok   " + name)
        else:
            failed += 1
            print("FAIL " + name)
    if failed:
        print("     result: " + text)
    print(passed, failed)


main()
