#!/usr/bin/env bash
# Downloads at internet conditions, side by side: nuvo-client download, curl, aria2c
# (-x16 -s16 -k1M) and wget fetch one file from nginx across the network lab (netlab.sh), in
# turns (round r starts with the r-th tool), in each scenario. Each tool is timed by the same
# watcher (watch_download.py): until the whole file was at the save path, and until the command
# ended, with the CPU seconds of the command and all it started (for ours the worker too).
# Prints for each the median of the rounds with the best beside it, and ratios of medians
# of one measure for both tools; then, on the 50 ms link, the accuracy of a 10 MiB/s limit and,
# on the lossy link, what the SDK received twice when killed at 50 % and resumed, counted by a
# server that logs what each response really delivered (range_log_server.py, default socket
# buffers), and what the same download receives twice without a kill.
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
echo "lab: nuvo-client connections: ${NUVO_XLDL_CONNECTIONS:-default}; median of $RUNS interleaved rounds [best]"

TOOLS=(ours curl aria2c wget)
run_id=0
# One download by one tool into out/NAME; prints the wall seconds and the seconds until the file
# was complete at the save path.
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
  local complete="${line##*complete=}" cpu="${line##*cpu=}"
  line="${line#wall=}"
  echo "${line%% *} ${complete%% *} ${cpu%% *}"
}

# Median and best (smallest) of the numbers given.
median_best() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.3f %.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1] }'
}

# The logging server's port and address in the server namespace (default socket buffers).
RANGE_LOG_PORT=8090
RANGE_LOG_URL="http://$NETLAB_SERVER_ADDR:$RANGE_LOG_PORT"
# From the server's log: the body bytes delivered beyond the file (a byte delivered k times
# counts k - 1; every byte arrived at least once, as the file is whole) and the responses.
twice_figure() {
  awk -v w="$2" '$1 == "/big.bin" { d += $4; n += 1 } END { printf "%d %d\n", d - w, n }' "$1"
}

scenario_bench() {
  local scenario="$1" file="big.bin" size="$SIZE_MIB" base
  netlab_up "$scenario" "$WORK/www"
  base="$NETLAB_URL"
  if [ "$scenario" = rtt50limit2 ]; then file="limited.bin"; size="$LIMITED_SIZE_MIB"; base="$NETLAB_LIMITED_URL"; fi
  declare -A walls completes cpus
  local round i tool wall complete cpu
  for round in $(seq "$RUNS"); do
    for i in "${!TOOLS[@]}"; do
      tool="${TOOLS[$(((i + round - 1) % ${#TOOLS[@]}))]}"
      if [ "$scenario" = rtt50limit2 ] && [ "$round" -gt 1 ] && { [ "$tool" = curl ] || [ "$tool" = wget ]; }; then
        continue
      fi
      read -r wall complete cpu < <(run_one "$tool" "$base/$file")
      [ -n "$wall" ] || return 1
      walls[$tool]+="$wall "
      completes[$tool]+="$complete "
      cpus[$tool]+="$cpu "
    done
  done
  declare -A wall_m complete_m
  echo "scenario $scenario: $size MiB"
  printf '  %-7s %24s %24s %8s\n' tool "file complete s [best]" "command ended s [best]" "CPU s"
  for tool in "${TOOLS[@]}"; do
    read -r complete_m[$tool] cb < <(median_best ${completes[$tool]})
    read -r wall_m[$tool] wb < <(median_best ${walls[$tool]})
    read -r cpu_m _ < <(median_best ${cpus[$tool]})
    awk -v t="$tool" -v c="${complete_m[$tool]}" -v cb="$cb" -v w="${wall_m[$tool]}" -v wb="$wb" -v s="$size" \
      -v u="$cpu_m" 'BEGIN { printf "  %-7s %8.3f [%7.3f] %5.1f MiB/s %8.3f [%7.3f] %8.3f\n", t, c, cb, s / c, w, wb, u }'
  done
  for measure in complete wall; do
    local -n m="${measure}_m"
    awk -v what="$([ $measure = complete ] && echo "file complete" || echo "command ended")" \
      -v o="${m[ours]}" -v c="${m[curl]}" -v a="${m[aria2c]}" -v w="${m[wget]}" 'BEGIN {
      b = c < a ? c : a
      printf "  %s, ours faster by: vs curl x%.2f  vs aria2c x%.2f  vs wget x%.2f  vs the better of curl and aria2c x%.2f\n",
        what, c / o, a / o, w / o, b / o }'
    unset -n m
  done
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
    local whole=$((SIZE_MIB * 1048576)) line kept log="$WORK/delivered.log"
    rm -f "$WORK"/out/* "$log"
    ip netns exec "$NETLAB_SERVER_NS" python3 "$ROOT/bench/netlab/range_log_server.py" --root "$WORK/www" \
      --address "$NETLAB_SERVER_ADDR" --port "$RANGE_LOG_PORT" --log "$log" </dev/null >/dev/null 2>&1 &
    netlab_wait_for netlab_exec curl -s -o /dev/null -r 0-0 "$RANGE_LOG_URL/big.bin" || { echo "the logging server did not start" >&2; return 1; }
    : >"$log"
    line="$(netlab_exec python3 "$WATCH" --timeout 600 --kill-at $((whole / 2)) "$WORK/out/k.bin" -- \
      "${FETCH_CMD[@]}" "$CLIENT/plugin/xunlei/xldl.dll" "$RANGE_LOG_URL/big.bin" "$WORK/out/k.bin")" || {
      echo "kill run failed: $line" >&2; return 1; }
    kept="${line#killed=}"; kept="${kept%% *}"
    netlab_exec "${FETCH_CMD[@]}" "$CLIENT/plugin/xunlei/xldl.dll" "$RANGE_LOG_URL/big.bin" "$WORK/out/k.bin" >/dev/null
    cmp -s "$WORK/out/k.bin" "$WORK/www/big.bin" || { echo "resumed file differs" >&2; return 1; }
    sleep 0.5
    twice_figure "$log" "$whole" | awk -v k="$kept" -v w="$whole" '{
      printf "  kill -9 at %.0f%% and resume: identical file; received twice %d bytes (%.3f MiB) in %d responses\n",
        k * 100 / w, $1, $1 / 1048576, $2 }'
    # The same download without a kill: what splits and the tail race cost by themselves.
    rm -f "$WORK"/out/*
    : >"$log"
    netlab_exec "${FETCH_CMD[@]}" "$CLIENT/plugin/xunlei/xldl.dll" "$RANGE_LOG_URL/big.bin" "$WORK/out/k.bin" >/dev/null
    cmp -s "$WORK/out/k.bin" "$WORK/www/big.bin" || { echo "the download differs" >&2; return 1; }
    sleep 0.5
    twice_figure "$log" "$whole" | awk '{
      printf "  the same download without a kill: received twice %d bytes (%.3f MiB) in %d responses\n", $1, $1 / 1048576, $2 }'
  fi
  netlab_down
}

for scenario in $SCENARIOS; do scenario_bench "$scenario"; done
