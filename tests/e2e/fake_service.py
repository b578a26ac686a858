"""The fake online service for flows and benchmarks of the real engine, and a signed-in session on it.

    with FakeService(folder) as fake:
        app = ctx.start([doc], env=fake.env())
        sign_in(app, fake)                     # the real sign-in path: start, the browser visit, the poll
        fake.script("/api/ai/parse", [{"json": {"output": {"markdown": "# Hi\\n"}}}])

The test build takes the service's address and certificate from the environment that env() gives; the release
program never does. A session stored by sign_in() stays in XDG_DATA_HOME, but only as long as this fake runs.
"""
import json
import pathlib
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tests" / "zarn_auth" / "fake_zarn.py"


class FakeService:
    def __init__(self, folder=None):
        self.dir = pathlib.Path(folder or tempfile.mkdtemp(prefix="tolv-e2e-fake-"))
        self.dir.mkdir(parents=True, exist_ok=True)
        self.cert, key = self.dir / "fake.pem", self.dir / "fake.key"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                        "-keyout", str(key), "-out", str(self.cert)], check=True, capture_output=True)
        self.proc = subprocess.Popen([sys.executable, str(SCRIPT), str(self.cert), str(key)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            self.close()
            raise RuntimeError("the fake service did not start")
        self.base = "https://127.0.0.1:%s" % line[1]
        self._tls = ssl.create_default_context(cafile=str(self.cert))

    def env(self):
        return {"TOLV_E2E_ZARN_URL": self.base, "TOLV_E2E_ZARN_ROOTS": str(self.cert)}

    def get(self, url):
        with urllib.request.urlopen(url, context=self._tls, timeout=60) as answer:
            return answer.status, answer.read()

    def control(self, name, **args):
        request = urllib.request.Request(self.base + "/__control/" + name, data=json.dumps(args).encode(),
                                         method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self._tls, timeout=60) as answer:
            return json.loads(answer.read() or b"null")

    def script(self, route, answers):
        """Answers played in order to the next requests to `route` (see fake_zarn.py's play())."""
        self.control("script", route=route, answers=answers)

    def hold(self, route):
        """Requests to `route` are logged, then answered only once released: a state that lasts while the service
        works stays until the flow has looked at it."""
        self.control("hold", route=route)

    def release(self, route):
        self.control("release", route=route)

    def requests(self, path=None):
        return [e for e in self.control("requests") if path is None or e["path"] == path]

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()  # the fake ends when its input does
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def sign_in(app, fake, label="main", timeout=60):
    """Signs in as the user would: the page starts the sign-in, the browser visit (played here) completes it on
    the service, the page's poll stores the session. Every window hears "zarn_auth_changed". Answers the status."""
    start = app.eval('return await window.__TOLV_BRIDGE__.invoke("zarn_auth_start");', label=label)
    if not start["login_url"].startswith(fake.base + "/"):
        raise RuntimeError("the sign-in went to another address")
    fake.get(start["login_url"])
    deadline = time.monotonic() + timeout
    while True:
        status = app.eval('return await window.__TOLV_BRIDGE__.invoke("zarn_auth_poll", { code: args.code });',
                          label=label, code=start["code"])
        if status.get("is_authenticated"):
            break
        if time.monotonic() > deadline:
            raise RuntimeError("the sign-in did not complete")
        time.sleep(0.1)
    app.eval('await window.__TOLV_BRIDGE__.emit("zarn_auth_changed", args.status); return true;', label=label,
             status=status)
    return status
