#!/usr/bin/env python3
"""Writes the seed corpus of resume_record_fuzz: working-file layouts with the records beside
them that both engines write, the consistent ones and those a kill, a cut-back file or a
record that outlived its file leave."""
import pathlib
import struct

BLOCK = 4096
LINK = "http://fuzz.test/f"
HERE = pathlib.Path(__file__).resolve().parent / "corpus"


def header(relay, blocks, data_blocks, adjust=0):
    mask = 0
    for b in data_blocks:
        mask |= 1 << b
    return bytes([(0x80 if relay else 0) | blocks]) + struct.pack("<IH", mask, adjust + BLOCK)


def range_record(size, ranges):
    text = f"nuvo-ranges 1\nlink={LINK}\nsize={size}\netag=\"v1\"\nlast-modified=\nend\n"
    lines = "".join(f"range={a}-{b}\n" for a, b in ranges)
    return text.replace("end\n", lines + "end\n")


def side_file(size):
    return f"xldl-side-file 1\nlink={LINK}\nsize={size}\netag=\"v1\"\nlast-modified=\nend\n"


def relay(total, mem):
    return f"NuvoRelay 1\naddress={LINK}\nvalidator=\"v1\"\ntotal={total}\n\0{mem}"


SEEDS = {
    "ranges_on_disk": header(False, 8, [0, 1, 4, 5]) + range_record(65536, [(0, 8192), (16384, 24576)]).encode(),
    "ranges_cut_back": header(False, 4, [0, 1, 2, 3]) + range_record(65536, [(0, 8192), (16384, 24576)]).encode(),
    "whole_file_claimed": header(False, 8, range(8)) + range_record(65536, [(0, 65536)]).encode(),
    "range_in_a_hole": header(False, 16, [0, 1, 15]) + range_record(65536, [(0, 8192), (16384, 24576)]).encode(),
    "hole_at_the_end": header(False, 4, [0, 1, 2, 3], 2000) + range_record(65536, [(0, 18000)]).encode(),
    "prefix_unbroken": header(False, 6, range(6), -100) + side_file(65536).encode(),
    "prefix_with_a_hole": header(False, 6, [0, 1, 5]) + side_file(65536).encode(),
    "relay_ranges_on_disk": header(True, 8, [0, 1, 4, 5]) + relay(65536, "8192\n16384-24576\n").encode(),
    "relay_run_past_the_end": header(True, 3, [0, 1, 2]) + relay(65536, "20000\n").encode(),
    "relay_run_over_a_hole": header(True, 8, [0, 1, 6, 7]) + relay(65536, "32768\n").encode(),
}

HERE.mkdir(exist_ok=True)
for name, data in SEEDS.items():
    (HERE / name).write_bytes(data)
