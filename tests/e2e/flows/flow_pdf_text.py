"""The text layer of an exported PDF keeps every character of the document's text (punctuation, the "fi" and "th"
pairs, a Japanese, Korean and Chinese line), the embedded faces carry only the glyphs drawn, and the active search
highlight, a screen-only mark, is not printed."""
import pathlib
import subprocess
import time

from tolv_driver import DriverError
from pdf_menu import EXPORT_FROM_MENU

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "pdf_text.md"

WANT_LATIN = [
    "Text in parentheses (with a dash) - with a dash, and \"quotes\", commas, full stops.",
    "The first fine office fish; the thirty-three thin things that throw the theme.",
    "Searchable closing words: efficient affinity, rhythm.",
]

# Ideographs that the CJK faces also map from look-alike radicals (日 and 文 from U+2F47 and U+2F42).
WANT_CJK = "日本語の文章と한국어 문장과 中文句子。"

# The page's faces whole weigh over 2 MB; cut to the glyphs of one page they are a few tens of kilobytes.
MAX_BYTES = 200_000

WHOLE_WORDS = ["parentheses", "(with", "dash)", "\"quotes\",", "full", "first", "fine", "office", "fish;", "the",
               "thirty-three", "thin", "things", "that", "throw", "theme.", "words:", "efficient", "affinity,",
               "rhythm."]


def count_yellow(png):
    """Pixels that are clearly yellow in a PNG page picture (decoded with the standard library)."""
    import struct
    import zlib
    data = png.read_bytes()
    pos, chunks, width, height = 8, [], 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}.get(colour, 3)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    prev = bytearray(stride)
    count = 0
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(0, stride, channels):
            r, g, bl = line[x], line[x + 1], line[x + 2]
            if r > 200 and g > 180 and bl < 160:
                count += 1
        prev = line
    return count


def export(ctx, app, target):
    ok = app.eval(EXPORT_FROM_MENU)
    end = time.monotonic() + 120
    while time.monotonic() < end and not (target.exists() and target.stat().st_size > 0
                                          and app.value('!document.querySelector(".pdf-progress-dialog")')):
        time.sleep(0.2)
    return ok and target.exists()


def run(ctx):
    doc = ctx.art / "docs" / "pdf-text.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(FIXTURE.read_text())
    target = ctx.art / "docs" / "pdf-text.pdf"
    if target.exists():
        target.unlink()
    app = ctx.start([doc], env={"TOLV_E2E_FILE_DIALOGS": "pick=" + str(target)})
    app.wait_window("main")
    app.wait("!!document.querySelector('.rich-editor-live-surface.is-ready h1')")
    # An active search marks "office" in the editor; the print copy must not carry the mark.
    app.eval('document.querySelector(\'[data-control="search"]\').click(); return 1;')
    app.wait("document.activeElement?.id === 'document-search'")
    app.type("office")
    try:
        app.wait("document.querySelectorAll('.rich-editor-root .search-mark').length > 0")
        marked = True
    except DriverError:
        marked = False
    ctx.check("the search marks the word on screen", marked)
    exported = export(ctx, app, target)
    ctx.check("the PDF is written", exported)
    if not exported:
        return
    text = subprocess.run(["pdftotext", "-layout", str(target), "-"], capture_output=True, text=True).stdout
    # Every character of the Latin lines is in the text layer, in order (white space aside).
    squeezed = "".join(text.split())
    for want in WANT_LATIN:
        ctx.check("no character of %r is dropped from the text layer" % want[:30], "".join(want.split()) in squeezed,
                  text)
    ctx.check("the CJK line reads back as written, not as radicals", "".join(WANT_CJK.split()) in squeezed, text)
    size = target.stat().st_size
    ctx.check("the embedded faces carry only the glyphs drawn (%d bytes)" % size, size <= MAX_BYTES, size)
    # Words are whole: no space read into them after a narrow letter ("f", "t"), whose pen the engine moves by whole
    # pixels, or around the punctuation.
    words = subprocess.run(["pdftotext", str(target), "-"], capture_output=True, text=True).stdout.split()
    broken = [w for w in WHOLE_WORDS if w not in words]
    ctx.check("the text layer keeps words with \"f\", \"t\", \"th\" and punctuation whole", not broken, (broken, words))
    # No pixel of the page in the search mark's yellow (#f8de74 and its mixes lean to red+green, little blue).
    page = ctx.art / "pdf-text-page"
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", str(target), str(page)],
                   check=False)
    yellow = count_yellow(pathlib.Path(str(page) + ".png"))
    ctx.check("the search highlight is not printed", yellow == 0, yellow)
