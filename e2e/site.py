#!/usr/bin/python3
"""Stand-in for the maker's site: an HTTPS server on 127.0.0.1 serving e2e/site/.

    site.py PORT CERT.pem KEY.pem        serve until killed (making the certificate first if CERT.pem
                                         does not exist)
    site.py --plain PORT                 the same files over plain HTTP (a page that may not call)
    site.py --make-cert CERT.pem KEY.pem write a self-signed certificate for 127.0.0.1 and localhost
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")
served = []  # the names of the downloads served
report_lock = threading.Lock()


def report(line):
    """One line to the tests, whole: the server answers on several threads at once, and print()
    writes a line's text and its end apart."""
    with report_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def make_cert(cert, key):
    # An elliptic-curve key: made in milliseconds, where RSA took most of a second of every test.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", key, "-out", cert], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".php": "text/html"}

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def end_headers(self):
        # Pages asked for with "cacheable" in their query may be kept by the browser, like most of
        # the web's pages: the back/forward cache then applies to them.
        if "cacheable" not in self.path:
            self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_POST(self):
        # The test page reports its load event and its first paint here (benchmarks read the
        # lines), the first answer of the bridge it had and its first unsaved edit (tests of a
        # program without automation read those).
        if self.path == "/loaded":
            report("loaded %.6f" % time.time())
        elif self.path == "/painted":
            # The page's own times: its navigation's start (ms since the epoch), its first paint after it.
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode(errors="replace")
            report("painted %.6f %s" % (time.time(), body))
        elif self.path in ("/bridge", "/edited"):
            report(self.path[1:])
        self.send_response(204)
        self.end_headers()

    def do_GET(self):
        # /download/NAME: a file the browser is told to save as NAME; /downloads: the names of
        # those served so far, one a line, for the tests to see that a download was asked for.
        if self.path.startswith("/download/"):
            name = self.path[10:]
            served.append(name)
            body = ("a download named %s\n" % name).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path == "/downloads":
            body = "".join(name + "\n" for name in served).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        # /bytes/N: N bytes of "x", for transfer baselines.
        if self.path.startswith("/bytes/") and self.path[7:].isdigit():
            size = int(self.path[7:])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * (1 << 20)
            while size > 0:
                self.wfile.write(chunk[:min(size, len(chunk))])
                size -= len(chunk)
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def serve(port, cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "--make-cert":
        make_cert(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "--plain":
        serve(int(sys.argv[2]), None, None)
    else:
        if not os.path.exists(sys.argv[2]):
            make_cert(sys.argv[2], sys.argv[3])
        serve(int(sys.argv[1]), sys.argv[2], sys.argv[3])
