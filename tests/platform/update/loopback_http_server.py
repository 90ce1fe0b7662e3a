#!/usr/bin/env python3
"""A loopback HTTP server for the update tests. Serves the files of the folder given as the
first argument under /files/, plus a few fixed routes; prints its port on the first line."""
import http.server
import os
import sys
import time

FOLDER = sys.argv[1]
PAGE = (b'<html><body><h1>Quorrel</h1>\n'
        b'<div class="update" id="quorrel-update">\n 2.0 | https://example.invalid/q.zip |'
        b'Neu:&bull; A|New:&bull; A</div></body></html>')


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # The client stopped reading, as a size limit does.

    def trickle(self, announced):
        """Sends a byte every 0.4 seconds, never idle long enough for a low-speed limit, after
        announcing 1000 bytes or no length."""
        self.send_response(200)
        if announced:
            self.send_header("Content-Length", "1000")
        self.end_headers()
        try:
            for _ in range(1000):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.4)
        except OSError:
            pass

    def do_GET(self):
        if self.path == "/quorrel/":
            self.reply(200, PAGE)
        elif self.path == "/headers":
            self.reply(200, str(self.headers).encode())
        elif self.path == "/latin1":
            self.reply(200, b"<div id=\"quorrel-update\">2.0|u|Gr\xfc\xdfe</div>")
        elif self.path == "/slow":
            time.sleep(3)
            self.reply(200, b"late")
        elif self.path == "/big":
            self.reply(200, b"x" * (2 * 1024 * 1024))
        elif self.path == "/big-unannounced":
            # No length: the body ends when the connection closes.
            self.send_response(200)
            self.end_headers()
            try:
                self.wfile.write(b"x" * (2 * 1024 * 1024))
            except OSError:
                pass
        elif self.path == "/trickle":
            self.trickle(announced=True)
        elif self.path == "/trickle-unannounced":
            # Without a length the body would end when the connection closes.
            self.trickle(announced=False)
        elif self.path.startswith("/files/"):
            path = os.path.join(FOLDER, os.path.basename(self.path))
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.reply(200, f.read())
            else:
                self.reply(404, b"not found")
        else:
            self.reply(404, b"not found")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
