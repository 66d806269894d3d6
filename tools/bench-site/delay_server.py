#!/usr/bin/env python3
"""Serves the files of tools/bench-site/generate.py with every answer held back a while.

A stand-in for a distant site on loopback: each request is answered after --delay-ms
milliseconds, over kept-alive connections, many at once (asyncio), so that a run's time is
dominated by the network's latency as it is against the real site. It answers as the proxy
the program is pointed at, as the nginx set-up of tools/bench-e2e.sh does:

* "GET http://news.qq.com/<path>" serves <site>/news/<path>;
* "GET http://coral.qq.com/article/<id>/comment?commentid=<c>&..." serves
  <site>/coral/c/<id>/p<c>.json.

Anything else is a 404. Prints "listening <port>" once it accepts connections; --log writes
one line per answered request ("<request line> <status> <bytes>") in the order answered.
"""

import argparse
import asyncio
import os
import re
import sys
import urllib.parse

COMMENT = re.compile(r"^/article/(\d+)/comment$")


def file_for(site, target):
    parts = urllib.parse.urlsplit(target)
    host = parts.hostname or ""
    path = urllib.parse.unquote(parts.path)
    if host == "news.qq.com":
        if ".." in path:
            return None, None
        return os.path.join(site, "news", path.lstrip("/")), "text/html"
    if host == "coral.qq.com":
        match = COMMENT.match(path)
        if not match:
            return None, None
        cursor = urllib.parse.parse_qs(parts.query, keep_blank_values=True).get("commentid", [""])[0]
        if not re.fullmatch(r"\d*", cursor):
            return None, None
        return os.path.join(site, "coral", "c", match.group(1), "p%s.json" % cursor), "application/json"
    return None, None


def answer(site, target):
    name, kind = file_for(site, target)
    try:
        with open(name, "rb") as f:
            return 200, kind, f.read()
    except (OSError, TypeError):
        return 404, "text/html", b"<html><title>404</title></html>"


async def serve(reader, writer, site, delay, log):
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            method, target = (line.split(" ") + ["", ""])[:2]
            await asyncio.sleep(delay)
            status, kind, body = answer(site, target) if method == "GET" else (405, "text/plain", b"")
            writer.write(b"HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                         % (status, b"OK" if status == 200 else b"Error", kind.encode(), len(body)) + body)
            await writer.drain()
            if log:
                log.write("%s %d %d\n" % (line, status, len(body)))
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True, help="the folder generate.py wrote")
    parser.add_argument("--delay-ms", type=float, default=20)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", help="file to write one line per answered request into")
    args = parser.parse_args()
    log = open(args.log, "a", buffering=1) if args.log else None
    server = await asyncio.start_server(
        lambda r, w: serve(r, w, args.site, args.delay_ms / 1000.0, log), "127.0.0.1", args.port,
        limit=1 << 20)
    print("listening %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
