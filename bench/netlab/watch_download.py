#!/usr/bin/env python3
"""Runs a download command and watches the bytes it has on disk.

  watch_download.py [--kill-at BYTES] [--timeout S] [--poll S] SAVE_PATH -- COMMAND...

Bytes on disk are the allocated blocks of "<SAVE_PATH>.td" (segments are written at their
offsets, so the size alone says nothing), or of SAVE_PATH once it exists. Prints
"wall=S first2s=MiB/s overall=MiB/s done=S": the rates measured from the first byte on disk, done
the time from the start to the last growth of the file (wall also counts what the command does
after that, such as waiting for a report), complete the time until SAVE_PATH itself first held
all its bytes (its blocks, as a tool that writes ranges in place has the size early; a tool that
renames a working file complete is seen at the rename), and cpu the
user and system seconds of the command and of every process it started, also those that
outlive it (sampled until they end, at most 5 s after the command); with --kill-at the
command's process group gets SIGKILL as soon as that many bytes are on disk, and "killed=BYTES"
is printed instead. Exit code: the command's, 0 after a kill.
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import time

DESCENDANTS_GRACE = 5.0


def on_disk(path):
    for candidate in (path + ".td", path):
        try:
            st = os.stat(candidate)
        except FileNotFoundError:
            continue
        return min(st.st_blocks * 512, st.st_size)
    return 0


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


class CpuOfDescendants:
    """The CPU seconds of the processes below the command, last seen while each was alive."""

    def __init__(self, root):
        self.root = root
        self.seen = {}
        self.tick = os.sysconf("SC_CLK_TCK")

    def sample(self):
        todo = children(self.root) + [p for p in self.seen]
        done = set()
        while todo:
            pid = todo.pop()
            if pid in done:
                continue
            done.add(pid)
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            self.seen[pid] = (int(fields[11]) + int(fields[12])) / self.tick
            todo += children(pid)

    def forget_ended(self):
        """While the command runs, a process below it that ends is reaped inside the tree and
        so counted in the command's own figures."""
        for pid in [p for p in self.seen if not os.path.exists("/proc/%d/stat" % p)]:
            del self.seen[pid]

    def alive(self):
        return [p for p in self.seen if os.path.exists("/proc/%d/stat" % p)]

    def seconds(self):
        return sum(v for p, v in self.seen.items() if p != self.root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kill-at", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--poll", type=float, default=0.01)
    parser.add_argument("path")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    own = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    samples = []
    at_path = []
    cpu = CpuOfDescendants(child.pid)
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
        try:
            st = os.stat(args.path)
            at_path.append((now, min(st.st_blocks * 512, st.st_size)))
        except FileNotFoundError:
            pass
        cpu.forget_ended()
        cpu.sample()
        if args.kill_at and bytes_now >= args.kill_at:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            killed = bytes_now
            break
        time.sleep(args.poll)
    end = time.monotonic()
    if killed is not None:
        print("killed=%d wall=%.3f" % (killed, end - start))
        return 0
    final_path = os.stat(args.path).st_size if os.path.exists(args.path) else 0
    at_path.append((end, final_path))
    # A process the command started may run on (a worker that ends when its client has gone).
    while cpu.alive() and time.monotonic() - end < DESCENDANTS_GRACE:
        cpu.sample()
        time.sleep(args.poll)
    waited = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_seconds = (waited.ru_utime + waited.ru_stime - own.ru_utime - own.ru_stime) + cpu.seconds()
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
    line += " complete=%.3f" % (min(t for t, b in at_path if b == final) - start)
    line += " cpu=%.3f size=%d" % (cpu_seconds, final)
    print(line)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
