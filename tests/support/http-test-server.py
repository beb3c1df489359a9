#!/usr/bin/env python3
"""A small HTTP server for Tachyra's tests.

Binds 127.0.0.1 on a free port, prints "PORT <n>" as its first line and serves
until it is killed. Paths under /test/ behave in set ways:

  /test/body            200, the test body (see TestBody below), with Content-Length
  /test/empty           200, no body
  /test/404, /test/500  that status, with a short body
  /test/truncated       200, Content-Length 100000, 1000 bytes sent, then the connection closes
  /test/never           accepts, reads the request, never answers
  /test/redirect        302 to /test/body
  /test/redirect-loop   302 to itself
  /test/redirect-file   302 to a file:// address
  /test/endless         200 without Content-Length, bytes without end
  /test/slow            200, Content-Length 1000000, one byte every 50 ms
  /test/html            200, the test body as Content-Type text/html
  /test/gzip            200, the test body gzipped, with Content-Encoding gzip
  /test/identity        200, the test body, with Content-Encoding identity
  /test/redirect-other-host  302 to /test/body on "localhost", the same server by another name

With --root DIR every other path is a file below DIR (404 when there is none).
"""
import argparse
import gzip
import http.server
import os
import socketserver
import sys
import time


def test_body():
    # Kept in step with HttpServer::testBody() of the C++ side.
    lines = b"".join(b"line %d\r\n" % i for i in range(1, 2001))
    return lines + b"\x00\xff binary tail"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = None

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, length=None, close=False, content_type="text/plain", encoding=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        try:
            if path == "/test/body":
                self.send_body(200, test_body())
            elif path == "/test/empty":
                self.send_body(200, b"")
            elif path == "/test/404":
                self.send_body(404, b"not found\r\n")
            elif path == "/test/500":
                self.send_body(500, b"server error\r\n")
            elif path == "/test/truncated":
                self.send_body(200, b"t" * 1000, length=100000, close=True)
                self.close_connection = True
            elif path == "/test/never":
                time.sleep(120)
                self.close_connection = True
            elif path == "/test/redirect":
                self.redirect("/test/body")
            elif path == "/test/html":
                self.send_body(200, test_body(), content_type="text/html; charset=utf-8")
            elif path == "/test/gzip":
                self.send_body(200, gzip.compress(test_body()), encoding="gzip")
            elif path == "/test/identity":
                self.send_body(200, test_body(), encoding="identity")
            elif path == "/test/redirect-other-host":
                self.redirect("http://localhost:%d/test/body" % self.server.server_address[1])
            elif path == "/test/redirect-loop":
                self.redirect("/test/redirect-loop")
            elif path == "/test/redirect-file":
                self.redirect("file:///etc/hostname")
            elif path == "/test/endless":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                chunk = b"e" * 65536
                while True:
                    self.wfile.write(chunk)
                self.close_connection = True
            elif path == "/test/slow":
                self.send_response(200)
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                while True:
                    self.wfile.write(b"s")
                    self.wfile.flush()
                    time.sleep(0.05)
            else:
                self.serve_file(path)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def serve_file(self, path):
        if self.root is None:
            self.send_body(404, b"not found\r\n")
            return
        relative = os.path.normpath(path.lstrip("/"))
        full = os.path.realpath(os.path.join(self.root, relative))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            self.send_body(404, b"not found\r\n")
            return
        with open(full, "rb") as f:
            self.send_body(200, f.read())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    args = parser.parse_args()
    if args.root:
        Handler.root = os.path.realpath(args.root)
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
