"""Small image files for flows and benchmarks: solid-colour PNGs made here, no fixtures on disk."""
import random
import struct
import zlib


def png_of_rows(width, height, raw, level=6):
    """An 8-bit RGB PNG of `raw`: each row a filter byte and width * 3 bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def png_bytes(width, height, rgb=(200, 40, 40)):
    return png_of_rows(width, height, (b"\x00" + bytes(rgb) * width) * height)


def noise_png_bytes(width, height, seed):
    rnd = random.Random(seed)
    return png_of_rows(width, height, b"".join(b"\x00" + rnd.randbytes(width * 3) for _ in range(height)), level=1)


# Page-side: the rich surface's images, where each stands and whether it shows a picture.
RICH_IMAGES = """(() => {
  const root = document.querySelector(".rich-editor-root");
  if (!root) return null;
  return Array.from(root.querySelectorAll("img:not(.ProseMirror-separator)")).map((img) => {
    const box = img.getBoundingClientRect();
    return { original: img.getAttribute("data-tolv-original-src"), data: (img.getAttribute("src") || "").startsWith("data:image/"),
             shown: img.complete && img.naturalWidth > 0, top: box.top, bottom: box.bottom };
  });
})()"""

RICH_READY = 'document.querySelector(".rich-editor-root[data-ready=true] .ProseMirror") !== null'
