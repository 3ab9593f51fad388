#!/usr/bin/env python3
"""Writes the seed archives for the ZIP extraction fuzzer into corpus/ (run once; the output is
kept in the tree)."""
import os
import stat
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DATE = (2019, 5, 17, 8, 30, 12)


def entry(name, mode=None):
    info = zipfile.ZipInfo(name, DATE)
    if mode is not None:
        info.create_system = 3
        info.external_attr = mode << 16
    return info


def write(name, entries, method=zipfile.ZIP_DEFLATED, **options):
    with zipfile.ZipFile(os.path.join(CORPUS, name), "w", method, **options) as archive:
        for info, data in entries:
            info.compress_type = method
            archive.writestr(info, data)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    write("folders.zip", [(entry("a/"), b""), (entry("a/x.txt"), b"hello " * 20),
                          (entry("a/b/"), b""), (entry("a/b/y.bin"), bytes(range(256)))])
    write("no_folder_entries.zip", [(entry("p/q/r.txt"), b"deep"), (entry("top.txt"), b"t")])
    write("stored.zip", [(entry("s.txt"), b"stored data" * 10), (entry("w\\v.txt"), b"bs")],
          method=zipfile.ZIP_STORED)
    write("empty.zip", [])
    write("unsafe.zip", [(entry("../up.txt"), b"u"), (entry("/abs.txt"), b"a"),
                         (entry("C:/drive.txt"), b"d"), (entry("ok.txt"), b"ok")])
    write("symlink.zip", [(entry("link", stat.S_IFLNK | 0o777), b"../../outside"),
                          (entry("link/through.txt"), b"x")])
    write("zip64.zip", [(entry("z.txt"), b"zip64 " * 30)], allowZip64=True)
    with zipfile.ZipFile(os.path.join(CORPUS, "forced_zip64.zip"), "w") as archive:
        with archive.open(entry("f.txt"), "w", force_zip64=True) as member:
            member.write(b"forced" * 40)


if __name__ == "__main__":
    main()
