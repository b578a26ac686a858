"""Drives the test build of the program (`tolv-e2e`) over its driver pipes: one JSON object a line each way.

    with Tolv(program, ["doc.md"], log_path="run.log") as app:
        app.wait_window("main")
        app.value("document.title")
        app.key("ctrl+s"); app.type("hello"); app.click(10, 20)
        app.snapshot("main.png")

Runs inside a session bus and an X server (scripts/test-e2e and scripts/bench provide both).
"""
import json
import os
import queue
import subprocess
import threading
import time


class DriverError(Exception):
    pass


# Seconds for the program to answer an input (xdotool's run): past its own bound for xdotool, so its answer, which
# says what happened, comes first.
INPUT_BOUND = 130


# The page-side loop of wait(): the condition is an expression, evaluated until it is truthy.
_WAIT_BODY = """
const deadline = performance.now() + args.timeout;
for (;;) {
  const value = await (async () => (%s))();
  if (value) return value instanceof Node ? true : value;  // a node has no JSON form
  if (performance.now() > deadline) throw new Error("condition not met within " + args.timeout + " ms");
  await new Promise((r) => setTimeout(r, args.interval));
}
"""


class Tolv:
    def __init__(self, program, args=(), env=None, cwd=None, log_path=None, init_script=None):
        req_read, req_write = os.pipe()
        rep_read, rep_write = os.pipe()
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env["TOLV_E2E_DRIVER"] = "%d,%d" % (req_read, rep_write)
        if init_script is not None:
            full_env["TOLV_E2E_INIT_SCRIPT"] = init_script
        self._log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        # Both clocks at exec: the driver's times are on the monotonic clock, the page's on the wall clock.
        self.started_monotonic = time.monotonic()
        self.started_wall = time.time()
        self.proc = subprocess.Popen([program, *args], env=full_env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT, pass_fds=(req_read, rep_write))
        os.close(req_read)
        os.close(rep_write)
        self._out = os.fdopen(req_write, "w", buffering=1, encoding="utf-8")
        self._in = os.fdopen(rep_read, "r", encoding="utf-8")
        self._next_id = 0
        self._replies = {}
        self._lock = threading.Lock()
        self._events = []
        self._events_changed = threading.Condition(self._lock)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # --- transport ------------------------------------------------------------------------------------------

    def _read(self):
        for line in self._in:
            message = json.loads(line)
            with self._lock:
                if "event" in message:
                    self._events.append(message)
                    self._events_changed.notify_all()
                else:
                    box = self._replies.pop(message.get("id"), None)
                    if box is not None:
                        box.put(message)
        with self._lock:
            for box in self._replies.values():
                box.put({"ok": False, "error": "the program has ended"})
            self._replies.clear()
            self._events.append({"event": "ended"})
            self._events_changed.notify_all()

    def call(self, op, timeout=60, **params):
        with self._lock:
            self._next_id += 1
            request_id = self._next_id
            box = queue.Queue(1)
            self._replies[request_id] = box
        try:
            self._out.write(json.dumps({"id": request_id, "op": op, **params}) + "\n")
        except (BrokenPipeError, ValueError):
            raise DriverError("%s: the program has ended" % op)
        try:
            reply = box.get(timeout=timeout)
        except queue.Empty:
            raise DriverError("%s: no answer within %s s" % (op, timeout))
        if not reply["ok"]:
            raise DriverError("%s: %s" % (op, reply["error"]))
        return reply.get("value")

    def wait_event(self, predicate, timeout=30):
        """The first event (since the start) that the predicate accepts."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for event in self._events:
                    if predicate(event):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    raise DriverError("no such event within %s s" % timeout)
                self._events_changed.wait(left)

    def events(self, kind=None):
        with self._lock:
            return [e for e in self._events if kind is None or e["event"] == kind]

    # --- operations -----------------------------------------------------------------------------------------

    def ping(self):
        return self.call("ping")

    def windows(self):
        return self.call("windows")

    # The default bounds only stop a hung run: a busy machine can take a minute where an idle one takes a second.
    def wait_window(self, label="main", timeout=120):
        return self.call("wait_window", timeout=timeout + 5, label=label, timeout_ms=int(timeout * 1000))

    def open(self, kind, **params):
        return self.call("open", kind=kind, **params)["label"]

    def close_window(self, label):
        return self.call("close", label=label)

    def eval(self, body, label="main", timeout=120, **args):
        """Runs `body` as the body of an async function in the page; `args` holds the keyword arguments."""
        return self.call("eval", timeout=timeout + 5, label=label, body=body, args=args, timeout_ms=int(timeout * 1000))

    def value(self, expression, label="main", timeout=120, **args):
        return self.eval("return (%s);" % expression, label=label, timeout=timeout, **args)

    def wait(self, condition, label="main", timeout=60, interval_ms=10, **args):
        """Evaluates the expression in the page until it is truthy; answers its value."""
        page_args = {"timeout": int(timeout * 1000), "interval": interval_ms, **args}
        return self.call("eval", timeout=timeout + 10, label=label, body=_WAIT_BODY % condition, args=page_args,
                         timeout_ms=int((timeout + 5) * 1000))

    def emit(self, event, payload=None, label=None):
        params = {"event": event, "payload": payload}
        if label is not None:
            params["label"] = label
        return self.call("emit", **params)

    def key(self, *keys, label="main", delay_ms=20):
        return self.call("key", timeout=INPUT_BOUND, label=label, keys=list(keys), delay_ms=delay_ms)

    def type(self, text, label="main", delay_ms=12):
        return self.call("type", timeout=INPUT_BOUND, label=label, text=text, delay_ms=delay_ms)

    def click(self, x, y, label="main", button=1, count=1, modifiers=()):
        params = {"modifiers": list(modifiers)} if modifiers else {}
        return self.call("click", timeout=INPUT_BOUND, label=label, x=x, y=y, button=button, count=count, **params)

    def move(self, x, y, label="main"):
        return self.call("move", timeout=INPUT_BOUND, label=label, x=x, y=y)

    def press(self, x, y, label="main", button=1):
        """The button goes down at (x, y) and stays down until release()."""
        return self.call("press", timeout=INPUT_BOUND, label=label, x=x, y=y, button=button)

    def release(self, x, y, label="main", button=1):
        return self.call("release", timeout=INPUT_BOUND, label=label, x=x, y=y, button=button)

    def drag(self, start, end, label="main", button=1):
        return self.call("drag", timeout=INPUT_BOUND, label=label, **{"from": list(start), "to": list(end)}, button=button)

    def drop(self, paths, x=10, y=10, label="main"):
        return self.call("drop", label=label, paths=[str(p) for p in paths], x=x, y=y)

    def dialogs(self):
        return self.call("dialogs")

    def answer_dialog(self, button=None, response=None):
        if response is not None:
            return self.call("answer_dialog", response=response)
        return self.call("answer_dialog", button=button)

    def dialog_key(self, *keys, delay_ms=20):
        """Real key presses in the first open dialog (the page's window does not get them)."""
        return self.call("dialog_key", timeout=INPUT_BOUND, keys=list(keys), delay_ms=delay_ms)

    def wait_dialog(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.dialogs()
            if found:
                return found[0]
            time.sleep(0.02)
        raise DriverError("no dialog opened within %s s" % timeout)

    def command_log(self, since=0):
        return self.call("command_log", since=since)

    def snapshot(self, path, label="main", full=False):
        return self.call("snapshot", label=label, path=os.path.abspath(path), full=full)

    def quit(self, timeout=60):
        if self.proc.poll() is None:
            try:
                self.call("quit", timeout=60)
            except DriverError:
                pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for f in (self._out,):
            try:
                f.close()
            except OSError:
                pass
        if self._log is not subprocess.DEVNULL:
            self._log.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()


def bus_name_owned(name="com.quorbitlab.tolv"):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                         capture_output=True, text=True)
    return "boolean true" in out.stdout


def wait_bus_released(timeout=60):
    """A new start must not find the last one still holding the application's name."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not bus_name_owned():
            return True
        time.sleep(0.05)
    return False
