#!/usr/bin/env bash
# CheckFileSignatureByPath on a signed image of each format against `openssl dgst` on the same
# file, printed as speed ratios (>= 0.9 is the goal), with the check's peak memory.
#   bench/sigcheck/run_bench.sh [BUILD_DIR] [MIB]     (defaults: build/release, 256)
set -euo pipefail
build="${1:-build/release}"
mib="${2:-256}"
tool="$build/bench/sigcheck/sigcheck_bench"
[ -x "$tool" ] || { echo "build $tool first: cmake --build $build --target sigcheck_bench" >&2; exit 2; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$tool" images "$dir" "$mib"

best() {  # best wall time of three runs of a command, in seconds
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-999999}" | awk '{t=$2-$1; print (t<$3)?t:$3}')
  done
  echo "$best"
}

printf '%-9s %-8s %10s %10s %8s %12s\n' format digest check_s openssl_s ratio peak_rss_kib
for format in trailer table resource; do
  file="$dir/$format.dll"
  digest=md5; [ "$format" = trailer ] && digest=sha256
  cat "$file" >/dev/null  # page cache warm for both sides
  check=999999; rss=0
  for _ in 1 2 3; do
    read -r seconds peak kind < <("$tool" check "$file")
    [ "$kind" != -1 ] || { echo "$format: the check did not pass" >&2; exit 1; }
    check=$(echo "$seconds $check" | awk '{print ($1<$2)?$1:$2}'); rss=$peak
  done
  ossl=$(best openssl dgst "-$digest" "$file")
  ratio=$(echo "$ossl $check" | awk '{printf "%.2f", $1/$2}')
  printf '%-9s %-8s %10.3f %10.3f %8s %12s\n' "$format" "$digest" "$check" "$ossl" "$ratio" "$rss"
done
echo "(ratio = openssl time / check time; the check's memory does not grow with the file)"
