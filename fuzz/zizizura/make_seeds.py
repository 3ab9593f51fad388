#!/usr/bin/env python3
"""Copies the seed corpus of zizizura_verify_fuzz from a build: two Authenticode-signed images of
the staged Thunder module and one unsigned support library, each well under 64 KiB, and the
signed DLL with its SignedData naming an unknown digest (one byte changed).

Usage: make_seeds.py BUILD_FOLDER   (for example build/full, after the thunder-module step)
"""
import pathlib
import shutil
import sys

OUT = pathlib.Path(__file__).resolve().parent / "corpus"
SEEDS = {
    "signed_exe": "thunder-module/download/MiniThunderPlatform.exe",
    "signed_dll": "thunder-module/download/dl_peer_id.dll",
    "unsigned_dll": "thunder-module/download/zlib1.dll",
}
MAX_SEED = 64 * 1024
SHA256_OID = bytes([0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01])


def write_unknown_digest_seed():
    data = bytearray((OUT / "signed_dll").read_bytes())
    # The first SHA-256 identifier of the file is the SignedData's digest list.
    at = data.find(SHA256_OID)
    if at < 0:
        sys.exit("signed_dll names no SHA-256 digest")
    data[at + len(SHA256_OID) - 1] = 0x7F
    (OUT / "unknown_digest_dll").write_bytes(bytes(data))


def main():
    build = pathlib.Path(sys.argv[1])
    OUT.mkdir(exist_ok=True)
    for name, relative in SEEDS.items():
        source = build / relative
        if source.stat().st_size >= MAX_SEED:
            sys.exit(f"{source} is too large for a seed")
        shutil.copyfile(source, OUT / name)
    write_unknown_digest_seed()


if __name__ == "__main__":
    main()
