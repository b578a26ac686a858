#!/usr/bin/env python3
"""A stand-in release server for tests only: HTTPS on 127.0.0.1, files from a folder.

Usage: fake_updates.py CERT KEY DIR. Prints "PORT <n>" once listening; ends when stdin closes.
  /files/NAME      the file, with Content-Length
  /chunked/NAME    the file in chunks, without Content-Length
  /cut/NAME        announces the whole file, sends half and closes
  /stall/NAME      sends half, then nothing for a minute
  /huge            announces a terabyte
  /endless         a chunked body that never ends
  /status/CODE/... that status with an empty body (a 3xx points at /files/latest.json)
Every request's path is added to DIR/../requests, one a line, before it is answered.
"""
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, ROOT = sys.argv[1:4]
LOG = os.path.join(os.path.dirname(os.path.abspath(ROOT)), "requests")
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        with log_lock, open(LOG, "a") as log:
            log.write(self.path + "\n")
        parts = self.path.strip("/").split("/")
        kind = parts[0]
        try:
            if kind == "status":
                code = int(parts[1])
                self.send_response(code)
                if 300 <= code < 400:
                    self.send_header("Location", "/files/latest.json")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "huge":
                self.send_response(200)
                self.send_header("Content-Length", str(10**12))
                self.end_headers()
                self.close_connection = True
            elif kind == "endless":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                piece = b"z" * 65536
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            elif kind == "files":
                body = self.read(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for i in range(0, len(body), 16384):
                    self.wfile.write(body[i:i + 16384])
            elif kind == "chunked":
                body = self.read(parts[1])
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(0, len(body), 16384):
                    piece = body[i:i + 16384]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            elif kind in ("cut", "stall"):
                body = self.read(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                if kind == "stall":
                    time.sleep(60)
                self.close_connection = True
            else:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
        except OSError:  # the client went away, or the file is missing
            self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
