#!/usr/bin/env python3
"""A stand-in for the Zarn service, for tests only: HTTPS on 127.0.0.1, scripted answers, a request log.

Usage: fake_zarn.py CERT KEY. Prints "PORT <n>" once listening; ends when stdin closes or on SIGTERM.
Routes under /__control/ steer it; the client under test never calls them.
"""
import base64
import email.parser
import email.policy
import hashlib
import json
import os
import secrets
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()


def fresh_state():
    return {
        "log": [],
        "scripts": {},       # path -> list of answers, played in order before the default behaviour
        "signed_in": {},     # sign-in code -> pending answer
        "refresh": {},       # valid refresh token -> e-mail address
        "access": set(),     # valid access tokens
        "secrets": set(),    # every token and code issued or seen
        "access_ttl": 3600,
        "refresh_delay_ms": 0,
        "refresh_style": "jwt",  # how the refresh answer gives the expiry
        "holds": {},         # path -> event: requests there are logged, then wait until released
    }


STATE = fresh_state()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def new_access_token(ttl):
    payload = {"exp": int(time.time()) + ttl, "jti": secrets.token_hex(12)}
    token = ".".join([b64url(b'{"alg":"none"}'), b64url(json.dumps(payload).encode()), "sig"])
    STATE["access"].add(token)
    STATE["secrets"].add(token)
    return token


def new_refresh_token(email):
    token = "rt-" + secrets.token_hex(16)
    STATE["refresh"][token] = email
    STATE["secrets"].add(token)
    return token


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.request.settimeout(60)
        self.request.do_handshake()
        super().setup()

    def log_message(self, *args):  # tokens travel in queries and headers: never print requests
        pass

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    # --- answers ---

    def send(self, status, body=b"", headers=None, content_type="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if content_type and not any(k.lower() == "content-type" for k in (headers or {})):
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def play(self, answer):
        time.sleep(answer.get("delay_before_headers_ms", 0) / 1000)
        if answer.get("close"):
            self.close_connection = True
            return
        status = answer.get("status", 200)
        headers = answer.get("headers", {})
        if "chunks" in answer:
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in answer["chunks"]:
                time.sleep(piece.get("delay_ms", 0) / 1000)
                data = base64.b64decode(piece["b64"]) if "b64" in piece else piece.get("data", "").encode()
                # A piece sent "repeat" times over; a client that stops reading ends it.
                for _ in range(piece.get("repeat", 1)):
                    try:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                        self.wfile.flush()
                    except OSError:
                        self.close_connection = True
                        return
            if not answer.get("cut"):
                self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
            return
        body = answer.get("json", answer.get("body", ""))
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        body = body.encode() if isinstance(body, str) else body
        if "content_length_override" in answer:
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(answer["content_length_override"]))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            time.sleep(answer.get("stall_ms", 0) / 1000)
            self.close_connection = True
            return
        self.send(status, body, headers)

    # --- the service ---

    def dispatch(self, method):
        url = urlsplit(self.path)
        body = self.read_body()
        if url.path.startswith("/__control/"):
            return self.control(url.path[len("/__control/"):], body)
        query = parse_qs(url.query)
        with LOCK:
            for code in query.get("code", []):
                STATE["secrets"].add(code)
            STATE["log"].append({
                "method": method,
                "path": url.path,
                "query": url.query,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "parts": self.parts(body),
            })
            # Uploads are logged by their parts only: a 50 MiB body would swamp the log.
            entry = STATE["log"][-1]
            entry["body"] = None if entry["parts"] is not None else body.decode("utf-8", "replace")
            queue = STATE["scripts"].get(url.path)
            answer = queue.pop(0) if queue else None
            hold = STATE["holds"].get(url.path)
        if hold is not None:
            hold.wait(300)  # the bound only ends a hold the test never released
        if answer is not None:
            return self.play(answer)
        if url.path == "/auth/app" and method == "GET":
            code = query.get("code", [""])[0]
            with LOCK:
                STATE["signed_in"][code] = self.tokens_for("user@example.test")
            return self.send(200, "<p>signed in</p>", content_type="text/html")
        if url.path == "/api/auth/pending" and method == "GET":
            code = query.get("code", [""])[0]
            with LOCK:
                pending = STATE["signed_in"].get(code, {})
            return self.send(200, pending)
        if url.path == "/api/auth/token/refresh" and method == "POST":
            return self.refresh(body)
        if url.path == "/dashboard":
            return self.send(200, "<p>dashboard</p>", content_type="text/html")
        if url.path.startswith("/api/ai/") and method == "POST":
            auth = self.headers.get("Authorization", "")
            with LOCK:
                ok = auth.startswith("Bearer ") and auth[len("Bearer "):] in STATE["access"]
            if ok and url.path == "/api/ai/tolv/edit/stream":
                return self.play({"headers": {"Content-Type": "text/event-stream"}, "chunks": [
                    {"data": 'data: {"type":"text_delta","delta":"Hello"}\n\n'}, {"data": 'data: {"type":"done"}\n\n'}]})
            return self.send(200 if ok else 401, {"ok": ok})
        return self.send(404, {"error": "not found"})

    def parts(self, body):
        """The parts of a multipart/form-data body: name, file name, size and SHA-256 of each."""
        content_type = self.headers.get("Content-Type", "")
        if not content_type.startswith("multipart/form-data"):
            return None
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
        out = []
        for part in message.iter_parts():
            data = part.get_payload(decode=True) or b""
            out.append({"name": part.get_param("name", header="content-disposition"),
                        "filename": part.get_filename(), "size": len(data),
                        "sha256": hashlib.sha256(data).hexdigest(),
                        "text": data.decode("utf-8", "replace") if len(data) <= 256 else None})
        return out

    def tokens_for(self, email):
        return {"accessToken": new_access_token(STATE["access_ttl"]), "refreshToken": new_refresh_token(email),
                "userEmail": email}

    def refresh(self, body):
        with LOCK:
            delay = STATE["refresh_delay_ms"]
        time.sleep(delay / 1000)
        try:
            request = json.loads(body)
            token = request["refreshToken"]
            well_formed = list(request.keys()) == ["refreshToken"] and isinstance(token, str)
        except (ValueError, KeyError, TypeError):
            well_formed = False
        if not well_formed or self.headers.get("Content-Type") != "application/json":
            return self.send(400, {"error": "bad request"})
        with LOCK:
            if token not in STATE["refresh"]:
                return self.send(401, {"error": "unknown refresh token"})
            email = STATE["refresh"].pop(token)
            answer = {"access_token": new_access_token(STATE["access_ttl"]), "refresh_token": new_refresh_token(email),
                      "user_email": email}
            if STATE["refresh_style"] == "expires_in":
                answer["expires_in"] = STATE["access_ttl"]
        return self.send(200, answer)

    def control(self, name, body):
        args = json.loads(body) if body else {}
        with LOCK:
            if name == "reset":
                for hold in STATE["holds"].values():
                    hold.set()
                STATE.update(fresh_state())
                return self.send(200, {})
            if name == "script":
                STATE["scripts"].setdefault(args["route"], []).extend(args["answers"])
                return self.send(200, {})
            if name == "requests":
                return self.send(200, STATE["log"])
            if name == "config":
                for key in ("access_ttl", "refresh_delay_ms", "refresh_style"):
                    if key in args:
                        STATE[key] = args[key]
                return self.send(200, {})
            if name == "signin":
                STATE["secrets"].add(args["code"])
                STATE["signed_in"][args["code"]] = args.get("answer") or self.tokens_for(args.get("email"))
                for value in STATE["signed_in"][args["code"]].values():
                    if isinstance(value, str):
                        STATE["secrets"].add(value)
                return self.send(200, STATE["signed_in"][args["code"]])
            if name == "session":
                return self.send(200, {"refresh_token": new_refresh_token(args.get("email"))})
            if name == "hold":
                STATE["holds"][args["route"]] = threading.Event()
                return self.send(200, {})
            if name == "release":
                hold = STATE["holds"].pop(args["route"], None)
                if hold is not None:
                    hold.set()
                return self.send(200, {})
            if name == "revoke_access":
                STATE["access"].clear()
                return self.send(200, {})
            if name == "secrets":
                return self.send(200, sorted(STATE["secrets"]))
        return self.send(404, {})


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        sock, addr = self.socket.accept()
        # The handshake runs in the handler's thread, so a stalled client never blocks the accept loop.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):  # refused handshakes and cut connections are expected
        pass


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = Server(context)
    print("PORT %d" % server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
