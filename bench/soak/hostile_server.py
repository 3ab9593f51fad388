#!/usr/bin/env python3
"""A web server that serves one file and, per response, may pick a fault at random.

  hostile_server.py --file PATH --port-file PATH [--fault-rate 0.3] [--seed N] [--log PATH]
                    [--rate-mbps 20]

Every fault is one a broken or hostile server really sends. The bytes it declares for an offset
are always the file's own, so a downloader that writes only what a response grants at the offsets
it grants ends with the file; bytes sent beyond what a response grants, or after it, are junk
(0xEE), so a downloader that writes them ends with a corrupt file. Faults:

  overrun_length  206 whose Content-Length is larger than its Content-Range, junk after the range
  overrun_close   206 with no Content-Length, junk after the range, ended by the close
  short_close     206 that closes after half its body
  short_length    206 whose Content-Length is smaller than its Content-Range
  trailing_junk   a correct response followed by junk on the kept-alive connection
  stall           a correct response that stops for 2 s half way
  whole_200       200 with the whole file to a range request
  status_ctrl     503 whose reason phrase holds terminal control sequences
  shifted_range   206 for a later range than asked (its bytes correct for what it declares)

Each request is logged as one line "fault method range" to --log.
"""
import argparse
import os
import random
import socket
import socketserver
import threading
import time

FAULTS = ["overrun_length", "overrun_close", "short_close", "short_length", "trailing_junk",
          "stall", "whole_200", "status_ctrl", "shifted_range"]
JUNK = b"\xee"
ETAG = '"soak-1"'
LAST_MODIFIED = "Mon, 04 Jan 2027 10:00:00 GMT"


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def parse_range(value, total):
    if not value or not value.startswith("bytes="):
        return None
    spec = value[len("bytes="):].split(",")[0].strip()
    first, _, last = spec.partition("-")
    if first == "":
        n = int(last)
        return max(0, total - n), total - 1
    first = int(first)
    last = int(last) if last else total - 1
    if first >= total:
        return None
    return first, min(last, total - 1)


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.reader = self.request.makefile("rb")

    def read_request(self):
        line = self.reader.readline(65536)
        if not line:
            return None
        headers = {}
        while True:
            h = self.reader.readline(65536)
            if not h or h in (b"\r\n", b"\n"):
                break
            name, _, value = h.decode("latin-1").partition(":")
            headers[name.strip().lower()] = value.strip()
        parts = line.decode("latin-1").split()
        return (parts[0] if parts else "GET"), headers

    def send(self, data):
        self.request.sendall(data)

    def head(self, status, fields):
        text = "HTTP/1.1 %s\r\n" % status
        for name, value in fields:
            text += "%s: %s\r\n" % (name, value)
        self.send(text.encode("latin-1") + b"\r\n")

    def common(self):
        return [("ETag", ETAG), ("Last-Modified", LAST_MODIFIED), ("Accept-Ranges", "bytes")]

    def body(self, first, last, method):
        if method == "HEAD":
            return
        # Paced per connection, so that a download lives long enough to be split and killed.
        chunk = 65536
        pause = chunk / self.server.rate if self.server.rate > 0 else 0
        for offset in range(first, last + 1, chunk):
            self.send(self.server.data[offset:min(offset + chunk, last + 1)])
            if pause:
                time.sleep(pause)

    def handle(self):
        data = self.server.data
        total = len(data)
        while True:
            try:
                request = self.read_request()
            except (ConnectionError, OSError):
                return
            if request is None:
                return
            method, headers = request
            wanted = parse_range(headers.get("range"), total)
            with self.server.lock:
                rng = self.server.rng
                fault = rng.choice(FAULTS) if rng.random() < self.server.fault_rate else "ok"
                extra = rng.randint(1, 1 << 20)
            self.server.log("%s %s %s" % (fault, method, headers.get("range", "-")))
            try:
                if not self.respond(fault, method, wanted, total, extra):
                    return
            except (ConnectionError, OSError):
                return

    def respond(self, fault, method, wanted, total, extra):
        """Sends one response; False when the connection is to be closed."""
        if fault == "status_ctrl":
            self.head("503 \x1b]0;pwned\x07\x1b[2J\rdone\x08", [("Content-Length", "0")])
            return True
        if wanted is None or fault == "whole_200":
            self.head("200 OK", self.common() + [("Content-Length", str(total))])
            self.body(0, total - 1, method)
            return True
        first, last = wanted
        if fault == "shifted_range":
            shift = min(4096, last - first)
            first += shift
        length = last - first + 1
        crange = ("Content-Range", "bytes %d-%d/%d" % (first, last, total))
        if fault == "overrun_length":
            self.head("206 Partial Content",
                      self.common() + [crange, ("Content-Length", str(length + extra))])
            self.body(first, last, method)
            self.send(JUNK * extra)
            return True
        if fault == "overrun_close":
            self.head("206 Partial Content",
                      self.common() + [crange, ("Connection", "close")])
            self.body(first, last, method)
            self.send(JUNK * extra)
            return False
        if fault == "short_length":
            cut = max(1, length // 2)
            self.head("206 Partial Content",
                      self.common() + [crange, ("Content-Length", str(cut))])
            self.body(first, first + cut - 1, method)
            return True
        self.head("206 Partial Content",
                  self.common() + [crange, ("Content-Length", str(length))])
        if fault == "short_close":
            self.body(first, first + length // 2 - 1, method)
            return False
        if fault == "stall":
            half = first + length // 2
            self.body(first, half - 1, method)
            time.sleep(2)
            self.body(half, last, method)
            return True
        self.body(first, last, method)
        if fault == "trailing_junk":
            self.send(JUNK * min(extra, 4096))
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--file", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--fault-rate", type=float, default=0.3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--rate-mbps", type=float, default=20.0,
                        help="bytes per second per connection, in MB/s (0: unpaced)")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    with open(args.file, "rb") as f:
        server.data = f.read()
    server.fault_rate = args.fault_rate
    server.rate = args.rate_mbps * 1e6
    server.rng = random.Random(args.seed)
    server.lock = threading.Lock()
    log = open(args.log, "a", buffering=1)
    log_lock = threading.Lock()

    def write_log(line):
        with log_lock:
            log.write(line + "\n")
    server.log = write_log
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
