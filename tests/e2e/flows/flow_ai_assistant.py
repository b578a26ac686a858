"""The AI assistant in the real engine against the fake online service, signed in through the real path: a
selection, the panel, a prompt typed and sent with Enter, the card streaming, Apply, and the file after Save; an
edit while the answer streams refuses Apply as stale; "Generate Image" in a saved document inserts the image the
service made, from the document's asset folder, and it shows."""
import base64
import json
import pathlib
import shutil
import struct
import zlib

from fake_service import FakeService, sign_in
from tolv_driver import DriverError
from waiting import PATIENCE, poll

INIT = pathlib.Path(__file__).resolve().parents[1] / "init" / "rich_editor.js"
DOC = "# Notes\n\nThe old words stay here.\n\nA second paragraph.\n"
LIVE = "#notes-live .ProseMirror"
EDITOR = ".rich-editor-live-surface.is-ready .ProseMirror"

# Selects the first occurrence of a text in the editor, as a user's drag would.
SELECT = """
const view = document.querySelector(args.editor);
const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
let node;
while ((node = walker.nextNode())) {
  const at = node.data.indexOf(args.text);
  if (at < 0) continue;
  view.focus();
  const range = document.createRange();
  range.setStart(node, at);
  range.setEnd(node, at + args.text.length);
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  document.dispatchEvent(new Event("selectionchange"));
  // The editor takes the selection in, and the window hears of it, by the second frame.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return true;
}
return false;
"""
CENTER = """const r = document.querySelector(args.selector).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];"""
CARD = """(() => { const c = document.querySelector(".ai-inline-suggestion"); if (!c) return null;
  return { cls: c.className, bar: c.querySelector(".ai-inline-suggestion-bar")?.textContent ?? "",
    buttons: [...c.querySelectorAll("button")].map((b) => b.getAttribute("aria-label")),
    error: c.querySelector(".ai-inline-suggestion-error")?.textContent ?? null,
    inline: document.querySelector(".ai-editor-suggestion-inline")?.textContent ?? null,
    replaced: document.querySelector(".ai-editor-suggestion-replaced")?.textContent ?? null }; })()"""


def png_b64():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\x30\x80\xe0\xff" * 16 for _ in range(16))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return base64.b64encode(data).decode()


def sse(pieces, delay_ms):
    chunks = [{"delay_ms": delay_ms, "data": "data: %s\n\n" % json.dumps({"type": "text_delta", "delta": p})} for p in pieces]
    chunks.append({"delay_ms": delay_ms, "data": 'data: {"type":"done"}\n\n'})
    return {"headers": {"Content-Type": "text/event-stream"}, "chunks": chunks}


def wait_for(app, condition, timeout=PATIENCE, **args):
    try:
        return app.wait(condition, timeout=timeout, **args)
    except DriverError:
        return None


def click(app, selector):
    x, y = app.eval(CENTER, selector=selector)
    hit = app.value("document.elementFromPoint(args.x, args.y)?.closest(args.s) !== null", x=x, y=y, s=selector)
    if not hit:
        print("note: %s is covered at %d,%d by %s" % (selector, x, y, app.value(
            "document.elementFromPoint(args.x, args.y)?.outerHTML.slice(0, 120)", x=x, y=y)))
    app.click(x, y)


def ask(app, prompt):
    """Opens the panel at the selection as the bubble menu's AI button does, types the prompt and sends it."""
    app.eval("window.__tolvAi.openAiPanel(null); return true;")
    focused = wait_for(app, 'document.activeElement?.classList.contains("ai-assistant-input")')
    app.type(prompt)
    wait_for(app, 'document.querySelector(".ai-assistant-input")?.value === args.p', p=prompt)
    app.key("Return")
    return focused


def run(ctx):
    docs = ctx.art / "docs" / "ai"
    shutil.rmtree(docs, ignore_errors=True)
    docs.mkdir(parents=True, exist_ok=True)
    notes = docs / "notes.md"
    notes.write_text(DOC)
    with FakeService(ctx.art / "fake-ai") as fake:
        data = ctx.art / "data-ai"
        shutil.rmtree(data, ignore_errors=True)
        app = ctx.start([notes], env={**fake.env(), "XDG_DATA_HOME": str(data)}, init_script=str(INIT))
        app.wait_window("main")
        ready = wait_for(app, "document.querySelector(args.e) !== null && window.__tolvAi !== undefined", e=EDITOR)
        ctx.check("the document opens in the rich editor", ready is not None)
        sign_in(app, fake)

        # Edit: the answer streams into the card and the editor shows it inline; Apply replaces the words. The
        # service holds its answer until the flow has seen the card running.
        fake.script("/api/ai/tolv/edit/stream", [sse(["new ", "shiny ", "words"], 400)])
        fake.hold("/api/ai/tolv/edit/stream")
        ctx.check("the words are selected", app.eval(SELECT, editor=EDITOR, text="old words"))
        ctx.check("the panel opens with the prompt focused", ask(app, "Make it new") is not None)
        streaming = wait_for(app, '(%s)?.bar.includes("Noodling")' % CARD.replace("\n", " "))
        ctx.check("the card streams", streaming is not None, app.value(CARD))
        app.snapshot(str(ctx.art / "ai-assistant-streaming.png"))
        fake.release("/api/ai/tolv/edit/stream")
        done = wait_for(app, '(%s)?.buttons.includes("Apply")' % CARD.replace("\n", " "))
        card = app.value(CARD)
        ctx.check("the finished answer offers Apply", done is not None, card)
        ctx.check("the editor marks the old words and shows the answer after them",
                  card and card["replaced"] == "old words" and card["inline"] == "new shiny words", card)
        app.snapshot(str(ctx.art / "ai-assistant-review.png"))
        sent = fake.requests("/api/ai/tolv/edit/stream")
        body = json.loads(sent[0]["body"]) if len(sent) == 1 and sent[0].get("body") else {}
        ctx.check("the service gets the prompt and the selection once", len(sent) == 1 and "Make it new" in json.dumps(body)
                  and "old words" in json.dumps(body), body)
        click(app, '.ai-inline-suggestion button[aria-label="Apply"]')
        applied = wait_for(app, "document.querySelector('.ai-inline-suggestion') === null && "
                                "document.querySelector(args.e).textContent.includes('The new shiny words stay here.')", e=EDITOR)
        ctx.check("Apply replaces the selection and closes the card", applied is not None,
                  app.value("document.querySelector(args.e)?.textContent", e=EDITOR))
        app.key("ctrl+s")
        want = DOC.replace("old words", "new shiny words")
        saved = poll(lambda: notes.read_text() == want)
        ctx.check("after Save the file holds the new Markdown", saved, notes.read_text())

        # Stale: an edit while the answer streams (held by the service until the edit is in).
        fake.script("/api/ai/tolv/edit/stream", [sse(["other ", "text"], 700)])
        fake.hold("/api/ai/tolv/edit/stream")
        app.eval(SELECT, editor=EDITOR, text="second")
        ask(app, "Again")
        wait_for(app, '(%s)?.bar.includes("Noodling")' % CARD.replace("\n", " "))
        # The card stands over the middle of the heading: the click goes to its start.
        x, y = app.eval("const r = document.querySelector(args.s).getBoundingClientRect(); return [Math.round(r.x + 6), Math.round(r.y + r.height / 2)];",
                        s=EDITOR + " h1")
        app.click(x, y)
        app.key("End")
        app.type("!")
        wait_for(app, "document.querySelector(args.e + ' h1')?.textContent === 'Notes!'", e=EDITOR)
        fake.release("/api/ai/tolv/edit/stream")
        done = wait_for(app, '(%s)?.buttons.includes("Apply")' % CARD.replace("\n", " "))
        ctx.check("the run finishes after the edit", done is not None, app.value(CARD))
        if done:
            click(app, '.ai-inline-suggestion button[aria-label="Apply"]')
        stale = wait_for(app, '(%s)?.error === args.m' % CARD.replace("\n", " "), m="Document changed. Run AI again before applying.")
        card = app.value(CARD)
        ctx.check("Apply then reports the stale result and changes nothing",
                  stale is not None and "A second paragraph." in app.value("document.querySelector(args.e).textContent", e=EDITOR)
                  and "Apply" not in (card or {}).get("buttons", []), card)
        app.snapshot(str(ctx.art / "ai-assistant-stale.png"))
        click(app, '.ai-inline-suggestion button[aria-label="Cancel"]')
        wait_for(app, "document.querySelector('.ai-inline-suggestion') === null")

        # Generate Image in the saved document.
        app.key("ctrl+s")
        # Held by the service until the flow has seen the waiting bubble.
        fake.script("/api/ai/image", [{"json": {"data": [{"type": "base64", "value": png_b64()}]}}])
        fake.hold("/api/ai/image")
        app.eval(SELECT, editor=EDITOR, text="stay here")
        app.eval("window.__tolvAi.openImagePanel(null); return true;")
        wait_for(app, 'document.activeElement?.classList.contains("ai-assistant-input")')
        app.type("a blue square")
        wait_for(app, 'document.querySelector(".ai-assistant-input")?.value === "a blue square"')
        app.key("Return")
        waiting = wait_for(app, "document.querySelector('.ai-inline-suggestion.is-waiting[role=status]') !== null")
        ctx.check("the waiting bubble shows while the image is made", waiting is not None)
        fake.release("/api/ai/image")
        shown = wait_for(app, "(() => { const i = document.querySelector(args.e + ' img:not(.ProseMirror-separator)'); "
                              "return i && i.complete && i.naturalWidth > 0 ? i.getAttribute('src') : null; })()", e=EDITOR)
        ctx.check("the generated image shows in the editor", shown is not None,
                  app.value("document.querySelector(args.e)?.innerHTML", e=EDITOR))
        app.snapshot(str(ctx.art / "ai-image-inserted.png"))
        app.key("ctrl+s")
        poll(lambda: "](./notes.assets/" in notes.read_text())
        text = notes.read_text()
        ctx.check("the file holds the image reference after the selection, on a paragraph of its own",
                  "The new shiny words stay here\n\n![a blue square](./notes.assets/" in text, text)
        stored = list((docs / "notes.assets").glob("*")) if (docs / "notes.assets").exists() else []
        ctx.check("the image file is in the document's asset folder", len(stored) == 1, stored)
        app.quit()
