#!/usr/bin/env python3
"""Runs one client download and times it from outside, polling the save folder every 5 ms.

  time_download.py --size BYTES --log FILE [--timeout S] SAVE_PATH -- COMMAND...

Prints "engine=E done=S data=S exit=S code=N": the engine that took the link, told by its working
file (Thunder writes SAVE_PATH.td, the Relay library SAVE_PATH.part; "unknown" when neither was
seen), the seconds from the start until SAVE_PATH holds BYTES with no working file left, the
seconds from the first data on disk (allocated blocks of the working file or the file: a working
file may be sized before anything is written to it) until then, the seconds until the command
ended, and its exit code. The command's output goes to the log.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

POLL = 0.005
WORKING_FILES = ((".td", "Thunder"), (".part", "Relay"))


def blocks(path):
    try:
        return os.stat(path).st_blocks
    except FileNotFoundError:
        return 0


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("path")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    engine = "unknown"
    first_data = done = None
    with open(args.log, "wb") as log:
        start = time.monotonic()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                 start_new_session=True)
        while True:
            code = child.poll()
            now = time.monotonic()
            if code is not None:
                break
            if now - start > args.timeout:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
                print("timeout after %.0f s" % args.timeout, file=sys.stderr)
                return 1
            working = [(suffix, name) for suffix, name in WORKING_FILES
                       if os.path.exists(args.path + suffix)]
            if working and engine == "unknown":
                engine = working[0][1]
            if first_data is None and any(
                    blocks(p) > 0 for p in [args.path] + [args.path + s for s, _ in working]):
                first_data = now
            if done is None and not working and size(args.path) == args.size:
                done = now
            time.sleep(POLL)
    if done is None and size(args.path) == args.size:
        done = now  # finished between the last two looks
    if done is None:
        print("engine=%s done=none data=none exit=%.3f code=%d" % (engine, now - start, code))
        return 0
    first_data = done if first_data is None else first_data
    print("engine=%s done=%.3f data=%.3f exit=%.3f code=%d" %
          (engine, done - start, done - first_data, now - start, code))
    return 0


if __name__ == "__main__":
    sys.exit(main())
