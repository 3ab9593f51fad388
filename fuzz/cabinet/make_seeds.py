#!/usr/bin/env python3
"""Writes the seed corpus of cab_extract_fuzz: tiny cabinets made with gcab.

gcab drops "../" from the names it stores, so the entries that try to leave the target folder are
made under a placeholder name of the same length and renamed in the cabinet's file table (the
names are outside the data blocks' checksums).
"""
import pathlib
import subprocess
import tempfile

OUT = pathlib.Path(__file__).resolve().parent / "corpus"


def cabinet(files, compress=False):
    """files: (name as stored, content) pairs; '/' in a name makes a subfolder."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for name, content in files:
            path = work / "in" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
        args = ["gcab", "-c"] + (["-z"] if compress else []) + [str(work / "out.cab")]
        subprocess.run(args + [name for name, _ in files], cwd=work / "in", check=True)
        return (work / "out.cab").read_bytes()


def renamed(data, placeholder, name):
    old = placeholder.encode() + b"\0"
    assert len(placeholder) == len(name) and data.count(old) == 1
    return data.replace(old, name.encode() + b"\0")


def main():
    OUT.mkdir(exist_ok=True)
    seeds = {
        "stored_two_files": cabinet([("a.txt", b"hello\n"), ("sub/b.txt", b"nested file\n")]),
        "mszip_repeated": cabinet([("module.dll", b"MZ" + b"\x90" * 300 + b"tail")], True),
        "empty_file": cabinet([("empty", b""), ("one", b"1")]),
        "parent_slash": renamed(cabinet([("zzzx", b"outside\n")]), "zzzx", "../x"),
        "parent_backslash": renamed(cabinet([("ok", b"in"), ("zzzx", b"outside\n")]), "zzzx", "..\\x"),
        "absolute": renamed(cabinet([("zx", b"rooted\n")]), "zx", "\\x"),
        "same_name_twice": renamed(cabinet([("dup", b"first"), ("dul", b"second!")]), "dul", "dup"),
        "deep_first": cabinet([("a/b/c/deep.txt", b"deep\n"), ("top.txt", b"top\n")]),
        "over_the_limit": cabinet([("zeros.bin", bytes(2 << 20)), ("after", b"a")], True),
    }
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
