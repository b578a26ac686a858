"""Draws the application icon at the hicolor sizes (no dependencies beyond the standard library)."""
import struct
import zlib
from pathlib import Path


def png(size, pixels):
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def coverage(fn, px, py, n=4):
    hits = sum(fn(px + (i + 0.5) / n, py + (j + 0.5) / n) for i in range(n) for j in range(n))
    return hits / (n * n)


def draw(size):
    s = size / 256.0
    background = lambda x, y: inside_rounded(x, y, 16 * s, 16 * s, 240 * s, 240 * s, 52 * s)
    # A page with lines and a "T" mark: a reader for text documents.
    page = lambda x, y: inside_rounded(x, y, 70 * s, 52 * s, 186 * s, 204 * s, 14 * s)
    bar = lambda x, y: inside_rounded(x, y, 92 * s, 78 * s, 164 * s, 100 * s, 5 * s)
    stem = lambda x, y: inside_rounded(x, y, 117 * s, 78 * s, 139 * s, 150 * s, 5 * s)
    line1 = lambda x, y: inside_rounded(x, y, 92 * s, 162 * s, 164 * s, 172 * s, 4 * s)
    line2 = lambda x, y: inside_rounded(x, y, 92 * s, 180 * s, 140 * s, 190 * s, 4 * s)
    ink = lambda x, y: bar(x, y) or stem(x, y) or line1(x, y) or line2(x, y)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            a = coverage(background, px, py)
            color = [47, 111, 235]
            p = coverage(page, px, py)
            color = [round(c * (1 - p) + 255 * p) for c in color]
            k = coverage(ink, px, py)
            color = [round(c * (1 - k) + t * k) for c, t in zip(color, (31, 35, 38))]
            row += color + [round(255 * a)]
        rows.append(row)
    return png(size, rows)


here = Path(__file__).parent
for size in (32, 64, 128, 256):
    folder = here / f"{size}x{size}"
    folder.mkdir(exist_ok=True)
    (folder / "com.quorbitlab.tolv.png").write_bytes(draw(size))
