#!/usr/bin/env python3
"""Starts fixture sites on request, for test programs that cannot start one themselves.

The Windows test programs run under Wine and cannot start a Linux python3; they ask this
spawner instead, through the address in LILAN_FIXTURE_SPAWNER:

  POST /start           starts a fresh server.py on a free loopback port; answers its number
  POST /stop?port=N     stops that server; answers "stopped"

Start it with `python3 spawner.py --port N` (0 picks a free port); the first line it prints is
"PORT <n>". Every site it started ends with it (SIGTERM or SIGINT).
"""

import argparse
import os
import signal
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "server.py")
START_LIMIT = 30  # seconds for a site to say where it listens

sites = {}  # port -> Popen
lock = threading.Lock()


def start_site():
    process = subprocess.Popen([sys.executable, SERVER, "--port", "0"], stdout=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)
    timer = threading.Timer(START_LIMIT, process.kill)
    timer.start()
    line = process.stdout.readline().decode("ascii", "replace").strip()
    timer.cancel()
    process.stdout.close()  # the site says nothing more, as with the test programs' own launcher
    if not line.startswith("PORT "):
        process.kill()
        process.wait()
        return None
    port = int(line[5:])
    with lock:
        sites[port] = process
    return port


def stop_site(port):
    with lock:
        process = sites.pop(port, None)
    if process is None:
        return False
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return True


def stop_all():
    with lock:
        ports = list(sites)
    for port in ports:
        stop_site(port)


class Handler(BaseHTTPRequestHandler):
    def answer(self, status, text):
        body = text.encode("ascii")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        address = urlsplit(self.path)
        if address.path == "/start":
            port = start_site()
            if port is None:
                self.answer(500, "the fixture site did not start")
            else:
                self.answer(200, str(port))
        elif address.path == "/stop":
            try:
                port = int(parse_qs(address.query).get("port", ["0"])[0])
            except ValueError:
                port = 0
            if stop_site(port):
                self.answer(200, "stopped")
            else:
                self.answer(404, "no such site")
        else:
            self.answer(404, "unknown request")

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    arguments = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    server.daemon_threads = True

    def end(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        stop_all()


if __name__ == "__main__":
    main()
