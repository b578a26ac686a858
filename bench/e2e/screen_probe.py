"""Real key presses (XTest) and the screen around the caret (XGetImage), for any program on the X display.

Used by the typing benchmark to time our editor and a peer editor the same way: a key is pressed through XTest
and the screen rectangle around the caret is read every millisecond until it changes. A change only one or two
pixels wide in every row is the caret blinking, not the key.
"""
import ctypes
import ctypes.util
import subprocess
import time


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
_Z_PIXMAP = 2
_CARET_WIDTH_PX = 3
# How far a channel must move for a glyph to have changed.
GLYPH_STEP = 64
_STEPS = bytes(v // GLYPH_STEP for v in range(256))


def _first_difference(a, b, lo, hi):
    """The first index in [lo, hi) where a and b differ (they are known to differ there)."""
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[lo:mid] != b[lo:mid]:
            hi = mid
        else:
            lo = mid
    return lo


def _last_difference(a, b, lo, hi):
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[mid:hi] != b[mid:hi]:
            lo = mid
        else:
            hi = mid
    return lo


class Rect:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = int(x), int(y), max(1, int(width)), max(1, int(height))

    def __repr__(self):
        return "Rect(%d, %d, %d, %d)" % (self.x, self.y, self.width, self.height)


class Screen:
    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x = self.x11
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetSubImage.restype = ctypes.POINTER(XImage)
        x.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                   ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("no X display")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.size = (x.XDisplayWidth(self.dpy, 0), x.XDisplayHeight(self.dpy, 0))
        self._image = None
        self._image_rect = None

    # --- windows -------------------------------------------------------------------------------------------

    def origin(self, xid):
        ox, oy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.dpy, xid, self.root, 0, 0, ctypes.byref(ox), ctypes.byref(oy),
                                       ctypes.byref(child))
        return ox.value, oy.value

    def focus(self, xid):
        self.x11.XSetInputFocus(self.dpy, xid, 2, 0)  # RevertToParent, CurrentTime
        self.x11.XSync(self.dpy, 0)

    def pointer_to(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.x11.XSync(self.dpy, 0)

    @staticmethod
    def windows_of(pid):
        """The visible X windows a process made (largest first), or [] when none is mapped yet."""
        run = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                             text=True)
        found = []
        for line in run.stdout.split():
            geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", line], capture_output=True, text=True)
            fields = dict(f.split("=", 1) for f in geo.stdout.split() if "=" in f)
            if "WIDTH" in fields:
                found.append((int(fields["WIDTH"]) * int(fields["HEIGHT"]), int(line)))
        return [xid for _, xid in sorted(found, reverse=True)]

    @staticmethod
    def size_of(xid):
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)], capture_output=True, text=True)
        fields = dict(f.split("=", 1) for f in geo.stdout.split() if "=" in f)
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    @staticmethod
    def title(xid):
        run = subprocess.run(["xdotool", "getwindowname", str(xid)], capture_output=True, text=True)
        return run.stdout.strip()

    # --- input and pixels ----------------------------------------------------------------------------------

    def keycode(self, name):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError("no key code for " + name)
        return code

    def press(self, code):
        """Presses and releases a key; answers the monotonic time right after the press reached the server."""
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.x11.XFlush(self.dpy)
        at = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)
        return at

    def grab(self, rect):
        if self._image_rect is None or (self._image_rect.width, self._image_rect.height) != (rect.width, rect.height):
            if self._image:
                self.x11.XDestroyImage(self._image)
            self._image = self.x11.XGetImage(self.dpy, self.root, rect.x, rect.y, rect.width, rect.height,
                                             _ALL_PLANES, _Z_PIXMAP)
            if not self._image:
                raise RuntimeError("XGetImage failed for %r" % rect)
            self._image_rect = rect
        # Always through XGetSubImage: XGetImage leaves the unused byte of each pixel otherwise.
        self.x11.XGetSubImage(self.dpy, self.root, rect.x, rect.y, rect.width, rect.height, _ALL_PLANES, _Z_PIXMAP,
                              self._image, 0, 0)
        image = self._image.contents
        return ctypes.string_at(image.data, image.bytes_per_line * image.height), image.bytes_per_line

    def changed(self, before, after, stride):
        """Whether `after` differs from `before` by more than a caret: some row changed over more than 3 px."""
        if before == after:
            return False
        for row in range(0, len(before), stride):
            a, b = before[row:row + stride], after[row:row + stride]
            if a == b:
                continue
            first = _first_difference(a, b, 0, stride)
            last = _last_difference(a, b, 0, stride)
            if (last - first) // 4 >= _CARET_WIDTH_PX:
                return True
        return False

    def glyph_changed(self, before, after, stride):
        """Whether a glyph changed: some row where a channel moved by GLYPH_STEP or more over more than a caret's
        width. Shadows and soft fades move a channel less, and do not count."""
        return bool(self.glyph_rows(before, after, stride, first_only=True))

    def glyph_rows(self, before, after, stride, first_only=False):
        """The rows (from the rectangle's top) where a glyph changed."""
        if before == after:
            return []
        # Quantised to steps of GLYPH_STEP first (in C): a channel that moved that far always crosses a step, so
        # rows that look alike there are skipped without a look at their pixels.
        qa, qb = before.translate(_STEPS), after.translate(_STEPS)
        rows = []
        for i, row in enumerate(range(0, len(before), stride)):
            if qa[row:row + stride] == qb[row:row + stride]:
                continue
            a, b = before[row:row + stride], after[row:row + stride]
            first = next((j for j in range(stride) if abs(a[j] - b[j]) >= GLYPH_STEP), None)
            if first is None:
                continue
            last = next(j for j in range(stride - 1, first - 1, -1) if abs(a[j] - b[j]) >= GLYPH_STEP)
            if (last - first) // 4 >= _CARET_WIDTH_PX:
                rows.append(i)
                if first_only:
                    break
        return rows

    def ink_rows(self, rect):
        """Per row of the rectangle, whether it holds ink: a pixel whose channels differ from the rectangle's most
        common colour by GLYPH_STEP or more."""
        data, stride = self.grab(rect)
        width = rect.width * 4
        counts = {}
        for row in range(0, len(data), stride * 7):
            for x in range(0, width, 28):
                px = data[row + x:row + x + 3]
                counts[px] = counts.get(px, 0) + 1
        ground = max(counts, key=counts.get)
        blank = ground + data[3:4]
        rows = []
        for row in range(0, len(data), stride):
            line = data[row:row + width]
            if line == blank * rect.width:
                rows.append(False)
                continue
            rows.append(any(abs(line[x + c] - ground[c]) >= GLYPH_STEP for x in range(0, width, 4) for c in range(3)
                            if line[x:x + 3] != ground))
        return rows

    def changed_rows(self, before, after, stride):
        """The rows (from the rectangle's top) that changed by more than a caret."""
        rows = []
        for i, row in enumerate(range(0, len(before), stride)):
            a, b = before[row:row + stride], after[row:row + stride]
            if a != b and (_last_difference(a, b, 0, stride) - _first_difference(a, b, 0, stride)) // 4 >= _CARET_WIDTH_PX:
                rows.append(i)
        return rows

    def key_to_screen(self, code, rect, limit_s=3.0, glyphs=False):
        """Presses the key and answers (ms until the rectangle changed or None, the image before, the image
        after the change); `glyphs`: only a glyph's change counts (glyph_changed)."""
        changed = self.glyph_changed if glyphs else self.changed
        before, stride = self.grab(rect)
        at = self.press(code)
        deadline = at + limit_s
        while True:
            now_image, _ = self.grab(rect)
            now = time.monotonic()
            if changed(before, now_image, stride):
                return (now - at) * 1000.0, before, now_image, stride
            if now > deadline:
                return None, before, now_image, stride
            left = 0.001 - (time.monotonic() - now)
            if left > 0:
                time.sleep(left)

    def settle(self, rect, quiet_s=0.05, limit_s=5.0, glyphs=False):
        """Waits until the rectangle has not changed for `quiet_s` (or the limit passed); `glyphs`: only a glyph's
        change counts."""
        changed = self.glyph_changed if glyphs else self.changed
        last, stride = self.grab(rect)
        quiet_since = time.monotonic()
        deadline = quiet_since + limit_s
        while time.monotonic() < deadline:
            time.sleep(0.002)
            image, _ = self.grab(rect)
            if changed(last, image, stride):
                last, quiet_since = image, time.monotonic()
            elif time.monotonic() - quiet_since >= quiet_s:
                return True
        return False


def save_png(screen, rect, path):
    """The rectangle as a PNG file, for looking at what a run saw."""
    import struct
    import zlib
    data, stride = screen.grab(rect)
    raw = bytearray()
    for y in range(rect.height):
        row = data[y * stride:y * stride + rect.width * 4]
        raw.append(0)
        for x in range(0, len(row), 4):
            raw += bytes((row[x + 2], row[x + 1], row[x]))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", rect.width, rect.height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))
