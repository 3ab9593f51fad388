#!/usr/bin/env python3
"""Runs a download command and watches the bytes it has on disk.

  watch_download.py [--kill-at BYTES] [--timeout S] SAVE_PATH -- COMMAND...

Bytes on disk are the allocated blocks of "<SAVE_PATH>.td" (segments are written at their
offsets, so the size alone says nothing), or of SAVE_PATH once it exists. Prints
"wall=S first2s=MiB/s overall=MiB/s done=S": the rates measured from the first byte on disk, done
the time from the start to the last growth of the file (wall also counts what the command does
after that, such as waiting for a report); with --kill-at the
command's process group gets SIGKILL as soon as that many bytes are on disk, and "killed=BYTES"
is printed instead. Exit code: the command's, 0 after a kill.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

POLL = 0.01


def on_disk(path):
    for candidate in (path + ".td", path):
        try:
            st = os.stat(candidate)
        except FileNotFoundError:
            continue
        return min(st.st_blocks * 512, st.st_size)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kill-at", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("path")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    samples = []
    killed = None
    while child.poll() is None:
        now = time.monotonic()
        if now - start > args.timeout:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            print("timeout", flush=True)
            return 1
        bytes_now = on_disk(args.path)
        samples.append((now, bytes_now))
        if args.kill_at and bytes_now >= args.kill_at:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            killed = bytes_now
            break
        time.sleep(POLL)
    end = time.monotonic()
    if killed is not None:
        print("killed=%d wall=%.3f" % (killed, end - start))
        return 0
    final = os.stat(args.path).st_size if os.path.exists(args.path) else 0
    first = next((t for t, b in samples if b > 0), None)
    line = "wall=%.3f" % (end - start)
    if first is not None:
        at2 = [b for t, b in samples if t <= first + 2.0]
        span2 = min(2.0, max(t for t, _ in samples) - first)
        if span2 > 0.5 and at2:
            line += " first2s=%.3f" % (at2[-1] / span2 / 1048576)
        # The last growth of the file ends the overall span.
        grown = max(b for _, b in samples)
        last = min(t for t, b in samples if b == grown)
        if last > first:
            line += " overall=%.3f" % (grown / (last - first) / 1048576)
        line += " done=%.3f" % (last - start)
    line += " size=%d" % final
    print(line)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
