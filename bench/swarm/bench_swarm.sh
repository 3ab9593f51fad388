#!/usr/bin/env bash
# Swarm downloads in the swarm lab (swarmlab.sh): N of our workers, each in a namespace of its
# own with its own user folders, fetch one file from an origin behind a 50 ms link, once with
# the file's torrent published beside it (web seed plus each other) and once without (today's
# HTTP path of the Relay library), all at once. Prints the time until every client had the
# whole file and what the origin sent (nginx's bytes_sent over the file's size), with ratios.
# Then: N = 8 from a Transmission seed alone (the origin serves the torrent, not the file);
# N = 1 with no peer (web seed alone) against the HTTP path, on the lossy link (100 ms, 1 %)
# and on the origin's own loopback; and the upload cap: Transmission fetching from one of ours
# alone, its rate against the cap.
#
#   sudo bench/swarm/bench_swarm.sh [BUILD_DIR]
#
# BUILD_DIR (default build/release) must hold client/ (cmake --install BUILD --prefix
# BUILD/client) and tools/nuvo-torrent/nuvo-torrent. SWARM_COUNTS (default "8 40"),
# SWARM_SIZE_MIB (default 64) the file, SWARM_RUNS (default 1) rounds per figure (medians),
# SWARM_PARTS picks parts (default "swarm transmission single cap"), SWARM_CAP_KIB (default
# 4096) the upload cap the workers are expected to hold. NUVO_RELAY_* settings pass through to
# the workers (NUVO_RELAY_UPLOAD_KIBPS=0: the swarm without the upload cap). Each client's library log line (NUVO_RELAY_LOG) gives the bytes from peers and
# from the web seed, summed per run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
SWARM_CLIENT="$BUILD/client"
TORRENT_TOOL="$BUILD/tools/nuvo-torrent/nuvo-torrent"
COUNTS="${SWARM_COUNTS:-8 40}"
SIZE_MIB="${SWARM_SIZE_MIB:-64}"
RUNS="${SWARM_RUNS:-1}"
PARTS="${SWARM_PARTS:-swarm transmission single cap}"
CAP_KIB="${SWARM_CAP_KIB:-4096}"
for f in "$SWARM_CLIENT/nuvo-client" "$TORRENT_TOOL"; do
  [ -e "$f" ] || { echo "missing $f" >&2; exit 2; }
done
# shellcheck source=swarmlab.sh
source "$ROOT/bench/swarm/swarmlab.sh"
# shellcheck source=../../tests/e2e/swarm_peers.sh
source "$ROOT/tests/e2e/swarm_peers.sh"
missing="$(swarm_missing_tools transmission-daemon transmission-remote opentracker nginx vde_switch wirefilter nft python3)"
[ -z "$missing" ] || { echo "missing: $missing" >&2; exit 2; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/swarm_bench.XXXXXX")"
SWARM_PIDS="$WORK/pids"
: >"$SWARM_PIDS"
cleanup_all() { swarm_stop_all; swarmlab_down; rm -rf "$WORK"; }
trap cleanup_all EXIT
trap 'cleanup_all; exit 130' INT TERM
chmod 755 "$WORK"
mkdir -p "$WORK/www" "$WORK/held"
FILE="$WORK/www/file.bin"
FILE_BYTES=$((SIZE_MIB * 1048576))
head -c "$FILE_BYTES" /dev/urandom >"$FILE"
# Torrent made once, before the lab: the tracker follows only the info-hashes it is given.
HASH="$("$TORRENT_TOOL" "$FILE" --tracker "http://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_TRACKER_PORT/announce" \
  --output "$WORK/held/file.bin.torrent" | cut -c1-40)"
echo "$HASH" >"$WORK/hashes"
chmod -R a+rX "$WORK"
echo "swarm lab: $SIZE_MIB MiB file, info-hash $HASH; $RUNS round(s) per figure"

publish_torrent() { cp "$WORK/held/file.bin.torrent" "$WORK/www/file.bin.torrent"; chmod 644 "$WORK/www/file.bin.torrent"; }
withdraw_torrent() { rm -f "$WORK/www/file.bin.torrent"; }
withdraw_file() { mv "$FILE" "$WORK/held/file.bin"; }
restore_file() { [ -e "$WORK/held/file.bin" ] && mv "$WORK/held/file.bin" "$FILE"; return 0; }

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

now() { date +%s.%N; }

# Runs are numbered in a file: run_workers runs inside command substitutions.
next_run_id() {
  local id=$(($(cat "$WORK/run_id" 2>/dev/null || echo 0) + 1))
  echo "$id" >"$WORK/run_id"
  echo "$id"
}
# Starts our workers on hosts FIRST..LAST fetching URL, waits for every file and checks it;
# prints "SECONDS_UNTIL_ALL PEER_BYTES WEBSEED_BYTES". Workers stay (seeding) until
# stop_workers, so a later peer can fetch from them.
run_workers() {
  local first="$1" last="$2" url="$3" timeout="${4:-900}" i saves=() start end run_id
  run_id=$(next_run_id)
  start=$(now)
  for i in $(seq "$first" "$last"); do
    local dir="$WORK/w$run_id-$i"
    mkdir -p "$dir/save"
    SWARM_RUN="ip netns exec $(swarmlab_host_ns "$i")" swarm_worker_start "$dir" "r$run_id" "$url" "$dir/save/file.bin"
    saves+=("$dir/save/file.bin")
  done
  swarm_wait_files "$timeout" "${saves[@]}" || { echo "run $run_id: not every client finished in ${timeout}s" >&2; return 1; }
  end=$(now)
  for i in "${saves[@]}"; do cmp -s "$i" "$WORK/held/original.bin" || { echo "run $run_id: $i differs" >&2; return 1; }; done
  sleep 0.5  # the library writes its line as the task ends
  { cat "$WORK"/w$run_id-*/relay.log 2>/dev/null || true; } | awk -v s="$start" -v e="$end" '
    { for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "peers") p += kv[2]; if (kv[1] == "webseed") w += kv[2] } }
    END { printf "%.3f %.0f %.0f\n", e - s, p, w }'
}

stop_workers() { swarm_stop_all; sleep 1.5; }  # the workers end a second after their client

cp "$FILE" "$WORK/held/original.bin"

swarm_part() {
  local n swarm_t plain_t swarm_o plain_o line r
  for n in $COUNTS; do
    swarmlab_up 25 0 "$WORK/www" "$n" "$WORK/hashes"
    local st=() pt=() so=() po=() peers=0 webseed=0
    for r in $(seq "$RUNS"); do
      publish_torrent; swarmlab_reset_origin_log
      line="$(run_workers 1 "$n" "relay://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT/file.bin")"
      stop_workers
      read -r swarm_t peers webseed <<<"$line"
      st+=("$swarm_t"); so+=("$(swarmlab_origin_bytes)")
      withdraw_torrent; swarmlab_reset_origin_log
      line="$(run_workers 1 "$n" "relay://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT/file.bin")"
      stop_workers
      pt+=("${line%% *}"); po+=("$(swarmlab_origin_bytes)")
    done
    swarmlab_down
    swarm_t=$(median "${st[@]}"); plain_t=$(median "${pt[@]}")
    swarm_o=$(median "${so[@]}"); plain_o=$(median "${po[@]}")
    awk -v n="$n" -v st="$swarm_t" -v pt="$plain_t" -v so="$swarm_o" -v po="$plain_o" -v f="$FILE_BYTES" \
      -v p="$peers" -v w="$webseed" 'BEGIN {
      printf "N=%d behind 50 ms: swarm  all complete %8.3f s, origin sent %7.1f MiB = x%.2f the file (last round: peers %.1f MiB, web seed %.1f MiB)\n", n, st, so / 1048576, so / f, p / 1048576, w / 1048576
      printf "N=%d behind 50 ms: plain  all complete %8.3f s, origin sent %7.1f MiB = x%.2f the file\n", n, pt, po / 1048576, po / f
      printf "N=%d ratios: time plain/swarm x%.2f, origin bytes plain/swarm x%.2f\n", n, pt / st, po / (so > 0 ? so : 1) }'
  done
}

transmission_part() {
  local n=8 line t
  swarmlab_up 25 0 "$WORK/www" $((n + 1)) "$WORK/hashes"
  publish_torrent; withdraw_file
  local seed="$WORK/tseed"
  mkdir -p "$seed/files"; cp "$WORK/held/original.bin" "$seed/files/file.bin"
  SWARM_RUN="ip netns exec $(swarmlab_host_ns $((n + 1)))" swarm_transmission_start "$seed" any 9091 51413
  SWARM_RUN="ip netns exec $(swarmlab_host_ns $((n + 1)))" swarm_transmission_add 9091 "$WORK/www/file.bin.torrent" "$seed/files"
  SWARM_RUN="ip netns exec $(swarmlab_host_ns $((n + 1)))" swarm_poll 60 swarm_transmission_done 9091
  swarmlab_reset_origin_log
  line="$(run_workers 1 "$n" "relay://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT/file.bin")"
  t="${line%% *}"
  stop_workers; restore_file
  awk -v n="$n" -v t="$t" -v o="$(swarmlab_origin_bytes)" -v s="$SIZE_MIB" 'BEGIN {
    printf "N=%d from a Transmission seed alone (origin: torrent only): all complete %.3f s (%.1f MiB/s per client), origin sent %d bytes\n", n, t, s / t, o }'
  swarmlab_down
}

# One worker, no peer: the web seed alone with the torrent published, today's HTTP path without.
single_part() {
  local where delay loss url r line
  for where in lossy loopback; do
    if [ "$where" = lossy ]; then delay=50; loss=1; else delay=0; loss=0; fi
    swarmlab_up "$delay" "$loss" "$WORK/www" 1 "$WORK/hashes"
    local sw=() ht=()
    for r in $(seq "$RUNS"); do
      for mode in swarm http; do
        if [ "$mode" = swarm ]; then publish_torrent; else withdraw_torrent; fi
        if [ "$where" = lossy ]; then
          line="$(run_workers 1 1 "relay://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT/file.bin")"
        else
          line="$(run_on_origin "relay://127.0.0.1:$SWARMLAB_WEB_PORT/file.bin")"
        fi
        stop_workers
        if [ "$mode" = swarm ]; then sw+=("${line%% *}"); else ht+=("${line%% *}"); fi
      done
    done
    swarmlab_down
    local s h
    s=$(median "${sw[@]}"); h=$(median "${ht[@]}")
    awk -v w="$where" -v s="$s" -v h="$h" -v m="$SIZE_MIB" 'BEGIN {
      printf "N=1 no peer, %-8s: web seed %8.3f s (%.1f MiB/s), HTTP path %8.3f s (%.1f MiB/s), web seed / HTTP time x%.2f\n",
        w, s, m / s, h, m / h, s / h }'
  done
}

# A worker in the origin's namespace, on its loopback.
run_on_origin() {
  local url="$1" start end dir run_id
  run_id=$(next_run_id)
  dir="$WORK/w$run_id-origin"
  mkdir -p "$dir/save"
  start=$(now)
  SWARM_RUN="ip netns exec $SWARMLAB_ORIGIN_NS" swarm_worker_start "$dir" "r$run_id" "$url" "$dir/save/file.bin"
  swarm_wait_files 900 "$dir/save/file.bin" || { echo "loopback run did not finish" >&2; return 1; }
  end=$(now)
  cmp -s "$dir/save/file.bin" "$WORK/held/original.bin" || { echo "loopback run: the file differs" >&2; return 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f 0 0\n", e - s }'
}

# Transmission fetching from one of ours alone: its rate against our upload cap.
cap_part() {
  local t0="" p t1 pct
  swarmlab_up 25 0 "$WORK/www" 2 "$WORK/hashes"
  publish_torrent
  run_workers 1 1 "relay://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT/file.bin" >/dev/null
  withdraw_file  # from now on only our worker has the file
  local leech="$WORK/tleech"
  SWARM_RUN="ip netns exec $(swarmlab_host_ns 2)" swarm_transmission_start "$leech" any 9091 51413
  SWARM_RUN="ip netns exec $(swarmlab_host_ns 2)" swarm_transmission_add 9091 "$WORK/www/file.bin.torrent" "$leech/files"
  # The rate from the first 2 % to the end, leaving out the start (announce, handshake).
  local deadline=$((SECONDS + FILE_BYTES / 1024 / CAP_KIB * 3 + 120)) p0=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    pct="$(ip netns exec "$(swarmlab_host_ns 2)" transmission-remote 127.0.0.1:9091 -t all -i 2>/dev/null |
      awk '/Percent Done:/ { gsub("%", "", $3); print $3 }')"
    if [ -n "$pct" ] && [ -z "$t0" ] && awk -v p="$pct" 'BEGIN { exit !(p >= 2) }'; then t0=$(now); p0="$pct"; fi
    if [ "$pct" = 100 ]; then t1=$(now); break; fi
    sleep 0.2
  done
  swarm_stop_all; restore_file
  [ -n "${t1:-}" ] || { echo "cap: Transmission did not finish" >&2; swarmlab_down; return 1; }
  cmp -s "$leech/files/file.bin" "$WORK/held/original.bin" || { echo "cap: Transmission's file differs" >&2; return 1; }
  awk -v a="$t0" -v b="$t1" -v p0="$p0" -v f="$FILE_BYTES" -v cap="$CAP_KIB" 'BEGIN {
    rate = f * (100 - p0) / 100 / (b - a) / 1024
    printf "upload cap: Transmission fetched from one of ours at %.1f KiB/s against a cap of %d KiB/s (%+.1f%%)\n", rate, cap, (rate - cap) * 100 / cap }'
  swarmlab_down
}

for part in $PARTS; do "${part}_part"; done
