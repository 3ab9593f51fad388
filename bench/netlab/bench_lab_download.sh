#!/usr/bin/env bash
# Downloads at internet conditions, side by side: nuvo-client download, curl, aria2c
# (-x16 -s16 -k1M) and wget fetch one file from nginx across the network lab (netlab.sh), in
# turns (round r starts with the r-th tool), in each scenario. Prints each tool's best wall time
# and the ratios (for nuvo-client also by the time its file was complete), then, on the 50 ms
# link, the accuracy of a 10 MiB/s limit and, on the lossy link, what a kill -9 at 50 % costs on
# resume (server send buffer bounded, so that what the kernel holds in flight is bounded too),
# and what the same download sends beyond the file without a kill.
#
#   sudo bench/netlab/bench_lab_download.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/release and must hold client/ (cmake --install BUILD --prefix
# BUILD/client) and bench/xldl/xldl_fetch. LAB_RUNS (default 3) rounds; LAB_SIZE_MIB (default
# 256) the file, also of the per-connection limit scenario, where curl and wget (one connection
# at 2 MiB/s: two minutes a run) take part in the first round only; LAB_SCENARIOS picks scenarios (default: all four); NUVO_XLDL_CONNECTIONS is passed
# through to the SDK. LAB_OURS_ENGINE=relay gives nuvo-client the file as a relay:// link, so
# the worker's P2P engine (the Relay library) fetches it; NUVO_RELAY_CONNECTIONS passes through.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
CLIENT="$BUILD/client"
FETCH="$BUILD/bench/xldl/xldl_fetch"
# The client folder holds the platform library that xldl_fetch links.
FETCH_CMD=(env LD_LIBRARY_PATH="$CLIENT" "$FETCH")
RUNS="${LAB_RUNS:-3}"
SIZE_MIB="${LAB_SIZE_MIB:-256}"
LIMITED_SIZE_MIB="${LAB_LIMITED_SIZE_MIB:-$SIZE_MIB}"
SCENARIOS="${LAB_SCENARIOS:-plain rtt50 rtt100loss1 rtt50limit2}"
WATCH="$ROOT/bench/netlab/watch_download.py"
for f in "$CLIENT/nuvo-client" "$CLIENT/plugin/xunlei/xldl.dll" "$FETCH"; do
  [ -e "$f" ] || { echo "missing $f" >&2; exit 2; }
done
for tool in curl wget aria2c python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
# shellcheck source=netlab.sh
source "$ROOT/bench/netlab/netlab.sh"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/lab_bench.XXXXXX")"
cleanup_all() { netlab_down; rm -rf "$WORK"; }
trap cleanup_all EXIT
trap 'cleanup_all; exit 130' INT TERM
chmod 755 "$WORK"
mkdir -p "$WORK/www" "$WORK/out" "$WORK/run" "$WORK/config"
chmod 755 "$WORK/www"
chmod 700 "$WORK/run"
head -c "$((SIZE_MIB * 1048576))" /dev/urandom >"$WORK/www/big.bin"
head -c "$((LIMITED_SIZE_MIB * 1048576))" /dev/urandom >"$WORK/www/limited.bin"
head -c "$((64 * 1048576))" /dev/urandom >"$WORK/www/limit.bin"
chmod 644 "$WORK"/www/*
cat "$WORK"/www/* >/dev/null
echo "lab: nuvo-client connections: ${NUVO_XLDL_CONNECTIONS:-default}; best of $RUNS interleaved rounds"

TOOLS=(ours curl aria2c wget)
run_id=0
# One download by one tool into out/NAME; prints the wall seconds and the seconds until the file
# was complete on disk.
run_one() {
  local tool="$1" url="$2" out="$WORK/out/$1.bin"
  rm -f "$WORK"/out/*
  run_id=$((run_id + 1))
  local cmd link="$url"
  [ "${LAB_OURS_ENGINE:-}" = relay ] && link="relay://${url#http://}"
  case "$tool" in
    ours) cmd=(env XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
               "$CLIENT/nuvo-client" download "$link" "$out" --id "lab$run_id") ;;
    curl) cmd=(curl -sf -o "$out" "$url") ;;
    aria2c) cmd=(aria2c -q -x16 -s16 -k1M --allow-overwrite=true --file-allocation=none
                 --auto-file-renaming=false -d "$WORK/out" -o "$tool.bin" "$url") ;;
    wget) cmd=(wget -q -O "$out" "$url") ;;
  esac
  local line
  line="$(netlab_exec python3 "$WATCH" --timeout 900 "$out" -- "${cmd[@]}")" || {
    echo "$tool failed: $line" >&2; return 1; }
  cmp -s "$out" "$WORK/www/${url##*/}" || { echo "$tool: the file differs" >&2; return 1; }
  local done_s="${line##*done=}"
  line="${line#wall=}"
  echo "${line%% *} ${done_s%% *}"
}

scenario_bench() {
  local scenario="$1" file="big.bin" size="$SIZE_MIB" base
  netlab_up "$scenario" "$WORK/www"
  base="$NETLAB_URL"
  if [ "$scenario" = rtt50limit2 ]; then file="limited.bin"; size="$LIMITED_SIZE_MIB"; base="$NETLAB_LIMITED_URL"; fi
  declare -A best
  local round i tool wall done_s ours_done=""
  for round in $(seq "$RUNS"); do
    for i in "${!TOOLS[@]}"; do
      tool="${TOOLS[$(((i + round - 1) % ${#TOOLS[@]}))]}"
      if [ "$scenario" = rtt50limit2 ] && [ "$round" -gt 1 ] && { [ "$tool" = curl ] || [ "$tool" = wget ]; }; then
        continue
      fi
      read -r wall done_s < <(run_one "$tool" "$base/$file")
      [ -n "$wall" ] || return 1
      if [ "$tool" = ours ] && { [ -z "$ours_done" ] || awk -v a="$done_s" -v b="$ours_done" 'BEGIN { exit !(a < b) }'; }; then
        ours_done="$done_s"
      fi
      if [ -z "${best[$tool]:-}" ] || awk -v a="$wall" -v b="${best[$tool]}" 'BEGIN { exit !(a < b) }'; then
        best[$tool]="$wall"
      fi
    done
  done
  echo "scenario $scenario: $size MiB"
  for tool in "${TOOLS[@]}"; do
    awk -v t="$tool" -v w="${best[$tool]}" -v s="$size" \
      'BEGIN { printf "  %-7s %8.3f s %9.2f MiB/s\n", t, w, s / w }'
  done
  awk -v o="${best[ours]}" -v c="${best[curl]}" -v a="${best[aria2c]}" -v w="${best[wget]}" 'BEGIN {
    m = c < a ? c : a
    printf "  ours vs curl x%.2f  vs aria2c x%.2f  vs wget x%.2f  vs best of curl and aria2c x%.2f\n",
      c / o, a / o, w / o, m / o }'
  # The client ends at the worker's next once-a-second report after the file is complete.
  awk -v d="$ours_done" -v c="${best[curl]}" -v a="${best[aria2c]}" 'BEGIN {
    m = c < a ? c : a
    printf "  ours file complete after %.3f s: vs aria2c x%.2f  vs best of curl and aria2c x%.2f\n",
      d, a / d, m / d }'
  if [ "$scenario" = rtt50 ]; then
    # The SDK's shared limit, through the whole path; 64 MiB at 10 MiB/s is about 6.4 s.
    rm -f "$WORK"/out/*
    local line
    line="$(netlab_exec python3 "$WATCH" --timeout 120 "$WORK/out/limit.bin" -- env \
      XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" "$CLIENT/nuvo-client" download \
      "$NETLAB_URL/limit.bin" "$WORK/out/limit.bin" --id labLimit --limit 10240)"
    cmp -s "$WORK/out/limit.bin" "$WORK/www/limit.bin" || { echo "limit run: the file differs" >&2; return 1; }
    echo "$line" | awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
      END { printf "  limit 10 MiB/s: first 2 s %.3f MiB/s (%+.2f%%), overall %.3f MiB/s (%+.2f%%)\n",
        v["first2s"], (v["first2s"] - 10) * 10, v["overall"], (v["overall"] - 10) * 10 }'
  fi
  if [ "$scenario" = rtt100loss1 ]; then
    local whole=$((SIZE_MIB * 1048576)) line kept served
    rm -f "$WORK"/out/*
    netlab_reset_log
    line="$(netlab_exec python3 "$WATCH" --timeout 600 --kill-at $((whole / 2)) "$WORK/out/k.bin" -- \
      "${FETCH_CMD[@]}" "$CLIENT/plugin/xunlei/xldl.dll" "$NETLAB_BOUNDED_URL/big.bin" "$WORK/out/k.bin")" || {
      echo "kill run failed: $line" >&2; return 1; }
    kept="${line#killed=}"; kept="${kept%% *}"
    netlab_exec "${FETCH_CMD[@]}" "$CLIENT/plugin/xunlei/xldl.dll" "$NETLAB_BOUNDED_URL/big.bin" "$WORK/out/k.bin" >/dev/null
    cmp -s "$WORK/out/k.bin" "$WORK/www/big.bin" || { echo "resumed file differs" >&2; return 1; }
    sleep 0.3
    served="$(netlab_served_bytes "$NETLAB_BOUNDED_PORT" /big.bin)"
    awk -v k="$kept" -v s="$served" -v w="$whole" -v b="$NETLAB_BOUNDED_SNDBUF" 'BEGIN {
      printf "  kill -9 at %.0f%% (server send buffer %d KiB): identical file, fetched again %d bytes (%.3f MiB)\n",
        k * 100 / w, b / 1024, s - w, (s - w) / 1048576 }'
    # The same download without a kill: what splits and the end-game cost by themselves. The
    # rest of the figure above is what the server's sockets held when the process died.
    rm -f "$WORK"/out/*
    netlab_reset_log
    netlab_exec "${FETCH_CMD[@]}" "$CLIENT/plugin/xunlei/xldl.dll" "$NETLAB_BOUNDED_URL/big.bin" "$WORK/out/k.bin" >/dev/null
    cmp -s "$WORK/out/k.bin" "$WORK/www/big.bin" || { echo "bounded download differs" >&2; return 1; }
    sleep 0.3
    served="$(netlab_served_bytes "$NETLAB_BOUNDED_PORT" /big.bin)"
    awk -v s="$served" -v w="$whole" 'BEGIN {
      printf "  the same download without a kill: %d bytes sent beyond the file (%.3f MiB)\n", s - w, (s - w) / 1048576 }'
  fi
  netlab_down
}

for scenario in $SCENARIOS; do scenario_bench "$scenario"; done
