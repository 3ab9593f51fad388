#!/usr/bin/env python3
"""Writes the seed corpus of range_answer_fuzz: answers to a request for 256 bytes at 1000 of a
file of 100000, good and hostile, each prefixed with the asked first byte, length and chunk byte."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
BODY = bytes((i * 7 + 3) & 0xFF for i in range(256))


def head(status, lines):
    return ("HTTP/1.1 %s\r\n" % status + "".join(l + "\r\n" for l in lines) + "\r\n").encode()


def partial(first, last, length=None, extra=()):
    lines = ["Content-Range: bytes %d-%d/100000" % (first, last), 'ETag: "v1"']
    if length is not None:
        lines.append("Content-Length: %d" % length)
    return head("206 Partial Content", lines + list(extra))


SEEDS = {
    "exact": (1000, 256, partial(1000, 1255, 256) + BODY),
    "length_past_the_range": (1000, 256, partial(1000, 1255, 256 + 64) + BODY + bytes(64)),
    "body_past_the_range_until_close":
        (1000, 256, partial(1000, 1255, None, ["Connection: close"]) + BODY + bytes(90)),
    "length_short_of_the_range": (1000, 256, partial(1000, 1255, 200) + BODY[:200]),
    "short_until_close": (1000, 256, partial(1000, 1255, None, ["Connection: close"]) + BODY[:77]),
    "trailing_bytes_after_the_answer": (1000, 256, partial(1000, 1255, 256) + BODY + b"\0\0leftover\r\n"),
    "granted_less": (1000, 256, partial(1000, 1127, 128) + BODY[:128]),
    "open_request": (1000, 0, partial(1000, 1255, None) + BODY + b"more"),
    "another_offset": (1000, 256, partial(0, 255, 256) + BODY),
    "whole_file": (1000, 256, head("200 OK", ["Content-Length: 256"]) + BODY),
    "interim_then_range": (1000, 256, head("100 Continue", []) + partial(1000, 1255, 256) + BODY),
    # A sign is no part of a byte position ("-0" read as 0 by a signed number parser).
    "signed_position": (0, 256, head("206 Partial Content", ["Content-Range: bytes 0--0/100000",
                                                            "Content-Length: 1"]) + BODY[:1]),
    "no_http": (1000, 256, b"\0\0leftover\r\n" + partial(1000, 1255, 256) + BODY),
}

os.makedirs(HERE, exist_ok=True)
for name, (first, length, stream) in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(struct.pack("<IIB", first, length, 31) + stream)
