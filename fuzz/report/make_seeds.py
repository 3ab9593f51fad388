#!/usr/bin/env python3
"""Writes the seed corpus of report_json_fuzz (layout in report_json_fuzz.cpp)."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus"


def text(value, wide):
    if wide:
        data = value.encode("utf-16-le", "surrogatepass")
        return bytes([len(data) // 2]) + data
    data = value.encode("latin-1")
    return bytes([len(data)]) + data


def seed(status, total, done, speed, p2s, percent, strings, wide=False, float_percent=False):
    flags = (1 if wide else 0) | (2 if float_percent else 0)
    out = struct.pack("<BiqqQQ", flags, status, total, done, speed, p2s)
    if float_percent:
        out += struct.pack("<f", percent)
    else:
        out += struct.pack("<qq", *percent)
    return out + b"".join(text(s, wide) for s in strings)


SEEDS = {
    "downloading_5gib": seed(3, 5368709120, 2684354560, 0xFFFFFFFFFFFFFFFF, 0, (50, 100),
                             ["42", "http://h/f.zip", "/games/f.zip", "f.zip"]),
    "thunder_float_progress": seed(4, 1000, 333, 2147483648, 4294967297, 33.333336,
                                   ["t-1", "thunder://QUFodHRwOi8vaC9mLnppcFpa", "C:\\g\\f", ""],
                                   float_percent=True),
    "escapes_and_controls": seed(2, -1, -9223372036854775808, 1, 2, (1, 3),
                                 ["a\"b\\c\n\t\x01\x1f", "\b\f\r", "\x7f\x00end", "x"]),
    "wide_non_ascii": seed(5, 0, 0, 0, 0, (0, 0),
                           ["\u4efb\u52a1", "http://h/\u00e9\u20ac", "/\ud83c\udfae/\ud800x", ""],
                           wide=True),
    "nan_progress": seed(3, 10, 5, 0, 0, float("nan"), ["n", "u", "p", ""], float_percent=True),
    "infinite_progress": seed(3, 10, 5, 0, 0, float("inf"), ["n", "u", "p", ""],
                              float_percent=True),
}


def main():
    OUT.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
