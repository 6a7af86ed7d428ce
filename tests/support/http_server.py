#!/usr/bin/env python3
"""A small web server for the download tests: serves a folder on 127.0.0.1 on a free port.

Usage: http_server.py <root> <request log>
Prints the port on its first output line. Beside a served file, marker files change how it
is sent: "<name>.delay" (seconds to wait first), "<name>.stall" (answers never),
"<name>.truncate" (announces more bytes than it sends, then hangs up), "<name>.trickle"
(sends the file at that many bytes a second), "<name>.redirect" (answers 302 to the address
it holds).
"""
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.server.request_log, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        local = self.translate_path(self.path)
        if os.path.exists(local + ".stall"):
            time.sleep(3600)
            return
        if os.path.exists(local + ".redirect"):
            with open(local + ".redirect", encoding="utf-8") as f:
                target = f.read().strip()
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if os.path.exists(local + ".delay"):
            with open(local + ".delay", encoding="ascii") as f:
                time.sleep(float(f.read().strip() or "0"))
        if os.path.exists(local + ".truncate") and os.path.isfile(local):
            with open(local, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body) * 2 + 100))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return
        if os.path.exists(local + ".trickle") and os.path.isfile(local):
            with open(local + ".trickle", encoding="ascii") as f:
                rate = max(1, int(f.read().strip() or "1"))
            with open(local, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for i in range(0, len(body), rate):
                    self.wfile.write(body[i:i + rate])
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
            return
        super().do_GET()


def main():
    root, request_log = sys.argv[1], sys.argv[2]
    os.chdir(root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.request_log = request_log
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
