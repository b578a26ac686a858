"""The figures a real-engine benchmark owes, whatever happens to it.

    figures.measure(main, ["page_ready_ms", "page_ready_ms_worst"], program, work)
    figures.done()

`measure` runs one part of a benchmark; when the part raises, every figure it names and has not printed yet is
printed as "name: failed (reason)" and the next part still runs. `done` ends the script, non-zero when anything
failed. A SIGTERM (the runner's time limit) counts as a failure of the part that was running.
"""
import re
import signal
import sys
import traceback

_FIGURE = re.compile(r"^([A-Za-z0-9_]+): ")


class _Watched:
    """Passes what is written on to the real stream and notes the figure names of the lines."""

    def __init__(self, stream):
        self._stream = stream
        self._line = ""
        self.printed = set()

    def write(self, text):
        self._line += text
        *lines, self._line = self._line.split("\n")
        for line in lines:
            found = _FIGURE.match(line)
            if found:
                self.printed.add(found.group(1))
        return self._stream.write(text)

    def flush(self):
        self._stream.flush()

    def __getattr__(self, name):
        return getattr(self._stream, name)


class Stopped(Exception):
    pass


def _stop(signum, frame):
    raise Stopped("stopped by signal %d (time limit)" % signum)


_out = _Watched(sys.stdout)
sys.stdout = _out
signal.signal(signal.SIGTERM, _stop)
_failed = []
_stopped = None


def reason_of(error):
    text = " ".join(str(error).split()) or type(error).__name__
    if len(text) > 200:
        text = text[:197] + "..."
    return text.replace("(", "[").replace(")", "]")


def measure(part, names, *args, **kwargs):
    """Runs part(*args, **kwargs); answers its result, or None when it failed."""
    global _stopped
    try:
        if _stopped:
            raise _stopped
        return part(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 (any failure of a benchmark is reported, never fatal)
        if isinstance(error, Stopped):
            _stopped = error  # the parts after it do not start
        else:
            traceback.print_exc(file=sys.stderr)
        reason = reason_of(error)
        missing = [n for n in names if n not in _out.printed]
        for name in missing:
            print("%s: failed (%s)" % (name, reason))
        _failed.extend(missing or [getattr(part, "__name__", "part")])
        sys.stdout.flush()
        return None
    finally:
        left = [n for n in names if n not in _out.printed]
        if left and not any(n in _failed for n in left):
            # The part ended without raising but left figures out: a fault of the benchmark itself.
            for name in left:
                print("%s: failed (not measured)" % name)
            _failed.extend(left)
            sys.stdout.flush()


def done():
    sys.stdout.flush()
    sys.exit(1 if _failed else 0)
