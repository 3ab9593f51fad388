#!/usr/bin/env python3
"""Writes the seed corpus of ipc_frame_fuzz: frame streams in the wire format of peers/ipc.

Each seed is: one byte with the number of chunk bytes, the chunk bytes, then the stream.
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus"


def item(kind, data):
    pad = (-len(data)) % 4
    return struct.pack("<B3xI", kind, len(data)) + data + b"\0" * pad


def s8(text):
    return item(1, text.encode() + b"\0")


def s16(text):
    return item(2, text.encode("utf-16-le") + b"\0\0")


def i32(value):
    return item(3, struct.pack("<i", value))


def raw(data):
    return item(3, data)


def frame(body, flags=0, request=0, sender=0):
    return b"NIPC" + struct.pack("<HHIII", 1, flags, request, sender, len(body)) + body


def seed(chunks, stream):
    return bytes([len(chunks)]) + bytes(chunks) + stream


SEEDS = {
    "start_command": seed([], frame(
        s8("IPC_Process_OnDownStart") + s16("task-1") + s16("http://127.0.0.1/f.zip")
        + s16("/games/f.zip") + i32(1), sender=1)),
    "two_frames_small_chunks": seed([0x00, 0x06, 0x4F], frame(
        s8("IPC_Process_OnDownSpeedLimit") + i32(-1) + i32(0x7FFFFFFF), flags=1, request=7,
        sender=1) + frame(s8("IPC_Process_OnDownStop") + s16("t"), request=8, sender=1)),
    "reply_empty_body": seed([0x13], frame(b"", flags=2, request=0xFFFFFFFF, sender=4)),
    "raw_item_not_int": seed([0xBF], frame(s8("name") + raw(b"abc") + s16("after"))),
    "raw_item_last": seed([], frame(s8("name") + i32(3) + raw(b"12345678"))),
    "large_room_then_partial": seed([0xFF, 0x02], frame(s16("x" * 40) + i32(5))
                                    + frame(s8("cut off"))[:30]),
    "bad_padding": seed([], frame(item(1, b"ab\0")[:-1] + b"\x01")),
    "both_reply_flags": seed([0x08], frame(s8("name"), flags=3)),
    "empty_strings": seed([0x03], frame(s8("") + s16("") + raw(b"") + i32(0))),
    # The body size limit (128 KiB): a header at it waits for its body, one past it is refused.
    "body_at_limit_partial": seed([0x3F], b"NIPC" + struct.pack("<HHIII", 1, 0, 1, 0, 128 * 1024)
                                  + s8("start of a large message")),
    "body_over_limit": seed([], b"NIPC" + struct.pack("<HHIII", 1, 0, 1, 0, 128 * 1024 + 4)
                            + s8("x")),
}


def main():
    OUT.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
