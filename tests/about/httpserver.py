#!/usr/bin/env python3
"""A download directory for the update check tests.

Serves DIR over HTTP on a free loopback port, prints the port on a line of
its own and serves until its standard input closes (so it ends with the test
that started it, also when that test is killed). A file NAME.cut beside NAME
holds a byte count: a GET of NAME announces NAME's whole size but sends only
that many bytes and closes the connection, as a broken download does.
"""
import functools
import http.server
import os
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.translate_path(self.path)
        cut = path + ".cut"
        if os.path.isfile(path) and os.path.isfile(cut):
            with open(path, "rb") as f:
                data = f.read()
            with open(cut) as f:
                keep = int(f.read().strip())
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:keep])
            self.wfile.flush()
            self.close_connection = True
            return
        super().do_GET()


def main():
    directory = sys.argv[1]
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=directory))
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
