#!/usr/bin/env python3
"""Copies the seed corpus of zizizura_verify_fuzz from a build: two Authenticode-signed images of
the staged Thunder module and one unsigned support library, each well under 64 KiB.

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


def main():
    build = pathlib.Path(sys.argv[1])
    OUT.mkdir(exist_ok=True)
    for name, relative in SEEDS.items():
        source = build / relative
        if source.stat().st_size >= MAX_SEED:
            sys.exit(f"{source} is too large for a seed")
        shutil.copyfile(source, OUT / name)


if __name__ == "__main__":
    main()
