#!/usr/bin/env python3
"""Serves the files of a folder over HTTP/1.1 (keep-alive, byte ranges, a validator) and logs
what each response really delivered, so that a bench can count the bytes a client received
more than once.

  range_log_server.py --root DIR --address ADDR --port PORT --log FILE

Each response adds a line "PATH START REQUESTED DELIVERED" to FILE: the first byte of the file
it sent, the body bytes it was asked for, and the body bytes the client's side acknowledged
(TCP_INFO's bytes_acked, less the header) before the connection moved on to its next request,
was closed, or was reset. Bytes still in the server's buffers or lost on the way when a client
dies are not delivered; bytes the client's kernel had acknowledged but its process never read
are. The socket buffers are the system's defaults.
"""
import argparse
import email.utils
import os
import socket
import struct
import sys
import threading

TCP_INFO_BYTES_ACKED = 120  # offset of tcpi_bytes_acked in struct tcp_info
HEADER_LIMIT = 16384


def bytes_acked(sock):
    try:
        info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 192)
        return struct.unpack_from("Q", info, TCP_INFO_BYTES_ACKED)[0]
    except OSError:
        return None


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def write(self, path, start, requested, delivered):
        with self.lock:
            self.file.write("%s %d %d %d\n" % (path, start, requested, delivered))


def parse_range(value, size):
    """(start, end exclusive) of a single "bytes=A-B" or "bytes=A-" range, or None."""
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    first, _, last = value[6:].strip().partition("-")
    try:
        if first == "":
            count = int(last)
            return (max(0, size - count), size) if count > 0 else None
        start = int(first)
        end = int(last) + 1 if last else size
    except ValueError:
        return None
    end = min(end, size)
    return (start, end) if start < end else None


def read_request(conn, buffered):
    while b"\r\n\r\n" not in buffered:
        if len(buffered) > HEADER_LIMIT:
            return None, b""
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        buffered += chunk
    head, _, rest = buffered.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = (lines[0].split(" ") + ["", "", ""])[:3]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return (method, target, headers), rest


def serve(conn, root, log):
    pending = None  # (path, start, requested, header bytes, acked before the response)

    def settle():
        nonlocal pending
        if pending is None:
            return
        path, start, requested, header_len, before = pending
        now = bytes_acked(conn)
        delivered = 0 if now is None else min(requested, max(0, now - before - header_len))
        log.write(path, start, requested, delivered)
        pending = None

    buffered = b""
    try:
        while True:
            try:
                request, buffered = read_request(conn, buffered)
            except OSError:
                request = None
            settle()
            if request is None:
                return
            method, target, headers = request
            path = target.split("?", 1)[0]
            local = os.path.normpath(os.path.join(root, path.lstrip("/")))
            if not local.startswith(root + os.sep) or not os.path.isfile(local):
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                continue
            st = os.stat(local)
            size = st.st_size
            etag = '"%x-%x"' % (size, st.st_mtime_ns)
            modified = email.utils.formatdate(st.st_mtime, usegmt=True)
            wanted = parse_range(headers.get("range"), size)
            if_range = headers.get("if-range")
            if wanted and if_range and if_range not in (etag, modified):
                wanted = None
            if wanted:
                start, end = wanted
                status = "206 Partial Content"
                extra = "Content-Range: bytes %d-%d/%d\r\n" % (start, end - 1, size)
            else:
                start, end = 0, size
                status = "200 OK"
                extra = ""
            head = ("HTTP/1.1 %s\r\nContent-Length: %d\r\nAccept-Ranges: bytes\r\nETag: %s\r\n"
                    "Last-Modified: %s\r\nContent-Type: application/octet-stream\r\n%s\r\n" %
                    (status, end - start, etag, modified, extra)).encode("latin-1")
            before = bytes_acked(conn) or 0
            requested = 0 if method == "HEAD" else end - start
            pending = (path, start, requested, len(head), before)
            conn.sendall(head)
            if requested:
                with open(local, "rb") as f:
                    offset = start
                    while offset < end:
                        sent = os.sendfile(conn.fileno(), f.fileno(), offset, end - offset)
                        if sent == 0:
                            return
                        offset += sent
    except OSError:
        pass
    finally:
        settle()
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    log = Log(args.log)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(256)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, root, log), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
