#!/usr/bin/env bash
# Times UnzipToFolder against "unzip -o -q" and CopyTree against "cp -r" on an archive of about
# 2,000 files and 300 MB, and prints the wall-time ratios (ours / theirs; below 1 is faster).
#   bench/util/bench_unzip.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/release}"
tool="$build/bench/util/util_bench_tool"
[ -x "$tool" ] || { echo "build util_bench_tool first ($tool not found)" >&2; exit 2; }
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/nuvo-bench-unzip.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "making the archive in $work ..."
python3 - "$work/bench.zip" <<'PY'
import os, random, sys, zipfile
random.seed(7)
files, total = 2000, 300 * 1024 * 1024
# Mostly small files and a few large ones, as an install package has.
sizes = [random.randint(1024, 64 * 1024) for _ in range(files - 20)]
rest = total - sum(sizes)
sizes += [rest // 20] * 20
words = [bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))
         for _ in range(4000)]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i, size in enumerate(sizes):
        folder = "pkg/d%02d/s%d" % (i % 40, i % 3)
        if i % 4 == 0:
            data = os.urandom(size)  # incompressible
        else:
            out, n = [], 0
            while n < size:
                w = random.choice(words)
                out.append(w + b" ")
                n += len(w) + 1
            data = b"".join(out)[:size]
        z.writestr("%s/f%04d.dat" % (folder, i), data)
PY
ls -l "$work/bench.zip" | awk '{printf "archive: %.1f MB\n", $5 / 1048576}'

now() { date +%s.%N; }
# Best of three runs of a command that writes into a fresh folder $1.
best() {
  local folder="$1"; shift
  local best_time=""
  for _ in 1 2 3; do
    rm -rf "$folder"
    sync
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    local t
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best_time" ] || awk -v t="$t" -v b="$best_time" 'BEGIN { exit !(t < b) }'; then
      best_time=$t
    fi
  done
  echo "$best_time"
}

t_unzip=$(best "$work/u1" unzip -o -q "$work/bench.zip" -d "$work/u1")
t_ours=$(best "$work/u2" "$tool" unzip "$work/bench.zip" "$work/u2")
diff -r "$work/u1" "$work/u2" >/dev/null || { echo "extracted trees differ" >&2; exit 1; }
t_cp=$(best "$work/c1" cp -r "$work/u1/pkg" "$work/c1")
t_copy=$(best "$work/c2" "$tool" copy "$work/u1/pkg" "$work/c2")
diff -r "$work/c1" "$work/c2" >/dev/null || { echo "copied trees differ" >&2; exit 1; }

printf "unzip -o -q   %8.3f s\n" "$t_unzip"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf "UnzipToFolder %8.3f s   ratio %s\n" "$t_ours" "$(ratio "$t_ours" "$t_unzip")"
printf "cp -r         %8.3f s\n" "$t_cp"
printf "CopyTree      %8.3f s   ratio %s\n" "$t_copy" "$(ratio "$t_copy" "$t_cp")"
