"""Counts the pixels in which two PNG pictures of the same size differ, like an absolute-error compare with a fuzz:
a pixel counts when one of its channels differs by more than `fuzz`. Reads the 8-bit, non-interlaced RGB and RGBA
pictures the webview's snapshots are; writes a picture of the differing pixels in red when asked."""
import struct
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat, width = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("%s: only 8-bit RGB or RGBA without interlacing" % path)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def differing_pixels(first, second, fuzz=8, diff_path=None):
    w1, h1, c1, rows1 = read_png(first)
    w2, h2, c2, rows2 = read_png(second)
    if (w1, h1) != (w2, h2):
        raise ValueError("the pictures differ in size: %sx%s and %sx%s" % (w1, h1, w2, h2))
    count, out = 0, []
    for r1, r2 in zip(rows1, rows2):
        line = bytearray()
        for x in range(w1):
            a, b = r1[x * c1:x * c1 + 3], r2[x * c2:x * c2 + 3]
            if any(abs(a[i] - b[i]) > fuzz for i in range(3)):
                count += 1
                line += b"\xff\x00\x00"
            else:
                line += bytes(v // 3 + 170 for v in a)
        out.append(bytes(line))
    if diff_path:
        write_png(diff_path, w1, h1, out)
    return count, w1 * h1
