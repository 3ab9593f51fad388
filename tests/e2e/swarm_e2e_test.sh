#!/usr/bin/env bash
# Swarm downloads through every real piece, on loopback: nuvo-client, the host and the worker
# with the Relay library in a libtorrent swarm, our content server publishing the torrent
# beside the file, opentracker, and Transmission (a client nobody here wrote).
#
#   swarm_e2e_test.sh CASE CLIENT_DIR NUVO_TORRENT CONTENT_SERVER
#
# Cases:
#   clients-share       one worker fetches a file from the web seed, then (the origin without
#                       it) seven more from that one and each other: every copy identical
#   from-transmission   one worker, the origin holding the torrent but not the file, a
#                       Transmission seed: the whole file from Transmission alone
#   to-transmission     a Transmission downloader, whose torrent has no web seed, gets the file
#                       from one worker alone, which took it from the web seed and seeds it
# Exit 77 (skipped) when a tool is missing. Each worker has folders of its own (the
# single-instance lock and the endpoints live in XDG_RUNTIME_DIR) and a port of its own on
# 127.0.0.1, with several connections per address allowed: a worker bound to 127.0.0.N still
# announces from 127.0.0.1, and the tracker hands out that address.
# Transmission runs on TCP alone here: over uTP on loopback it connected to libtorrent 2.0.8
# and sent no payload at all.
set -uo pipefail
CASE="$1"
SWARM_CLIENT="$2"
TORRENT_TOOL="$3"
CONTENT_SERVER="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=swarm_peers.sh
source "$HERE/swarm_peers.sh"
SWARM_TRANSMISSION_UTP=false

missing="$(swarm_missing_tools opentracker transmission-daemon transmission-remote python3 curl cmp)"
if [ -n "$missing" ]; then echo "skipped: missing $missing"; exit 77; fi
[ -x "$TORRENT_TOOL" ] || { echo "skipped: this build has no libtorrent (no nuvo-torrent)"; exit 77; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/nuvo-swarm-e2e.XXXXXX")"
SWARM_PIDS="$WORK/pids"
: >"$SWARM_PIDS"
trap 'swarm_stop_all; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; for f in "$WORK"/*/relay.log "$WORK"/*/client.err "$WORK"/content.log; do
  [ -s "$f" ] && { echo "--- $f"; tail -5 "$f"; }; done; exit 1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# A file whose every piece differs, its torrent (the one the content server publishes: the same
# piece size for the same file, so the same info-hash) and the tracker that follows it.
make_file() {  # MIB
  mkdir -p "$WORK/www"
  head -c "$(($1 * 1048576))" /dev/urandom >"$WORK/www/file.bin"
  cp "$WORK/www/file.bin" "$WORK/original.bin"
  TRACKER_PORT=$(free_port)
  TRACKER="http://127.0.0.1:$TRACKER_PORT/announce"
  HASH="$("$TORRENT_TOOL" "$WORK/www/file.bin" --tracker "$TRACKER" --output "$WORK/file.bin.torrent" | cut -c1-40)"
  [ ${#HASH} = 40 ] || fail "nuvo-torrent gave no info-hash"
  swarm_tracker_start "$WORK/tracker" 127.0.0.1 "$TRACKER_PORT" "$HASH" || fail "opentracker did not start"
}

content_server() {  # extra options...
  "$CONTENT_SERVER" --root "$WORK/www" --port 0 --port-file "$WORK/content.port" \
    --tracker "$TRACKER" "$@" >"$WORK/content.log" 2>&1 &
  swarm_remember $!
  swarm_poll 10 test -s "$WORK/content.port" || fail "the content server did not start"
  URL="relay://127.0.0.1:$(cat "$WORK/content.port")/file.bin"
}

worker() {  # INDEX: a worker on a port of its own fetching URL
  local i="$1" dir="$WORK/w$1"
  mkdir -p "$dir/save"
  # The upload cap (1 MiB/s by default, the relay suites hold it) raised, so that a swarm on
  # loopback finishes in seconds; seeding goes on until the test ends.
  NUVO_RELAY_LISTEN="127.0.0.1:$(free_port)" NUVO_RELAY_CONNECTIONS_PER_IP=1 NUVO_RELAY_LSD=0 \
    NUVO_RELAY_UPLOAD_KIBPS=65536 NUVO_RELAY_SEED_RATIO_PERCENT=10000 \
    swarm_worker_start "$dir" "swarm$i" "$URL" "$dir/save/file.bin"
}

same_as_original() { cmp -s "$1" "$WORK/original.bin" || fail "$1 differs from the original"; }

# The library's end line of a worker: "nuvo-relay task=... path=swarm ... peers=N webseed=M".
end_field() {  # INDEX FIELD
  swarm_poll 5 grep -q " end=" "$WORK/w$1/relay.log" || fail "worker $1 wrote no end line"
  grep " end=" "$WORK/w$1/relay.log" | tail -1 | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k { print $2 }'
}

case "$CASE" in
  clients-share)
    make_file 16
    content_server
    # The first worker takes the file from the web seed; then the origin loses it (the torrent
    # stays, as a file of its own) and seven more get it from that one and from each other.
    worker 1
    swarm_wait_files 30 "$WORK/w1/save/file.bin" || fail "the first client did not get the file within 30 s"
    same_as_original "$WORK/w1/save/file.bin"
    [ "$(end_field 1 path)" = swarm ] || fail "the first worker did not download in the swarm"
    [ "$(end_field 1 webseed)" -gt 0 ] || fail "the first worker took nothing from the web seed"
    grep -q "torrent /file.bin.torrent made: $HASH" "$WORK/content.log" ||
      fail "the content server did not publish the torrent nuvo-torrent makes"
    cp "$WORK/file.bin.torrent" "$WORK/www/file.bin.torrent"
    rm "$WORK/www/file.bin"
    for i in $(seq 2 8); do worker "$i"; done
    saves=(); for i in $(seq 2 8); do saves+=("$WORK/w$i/save/file.bin"); done
    swarm_wait_files 60 "${saves[@]}" || fail "not every client had the file within 60 s"
    for i in $(seq 2 8); do
      same_as_original "$WORK/w$i/save/file.bin"
      [ "$(end_field "$i" end)" = complete ] || fail "worker $i did not complete"
      [ "$(end_field "$i" peers)" -ge $((16 * 1048576)) ] || fail "worker $i: fewer bytes from peers than the file"
    done
    echo "eight clients: identical files, seven of them from the first and each other"
    ;;
  from-transmission)
    make_file 8
    # The origin has the torrent, not the file: the web seed answers 404.
    mv "$WORK/www/file.bin" "$WORK/held.bin"
    cp "$WORK/file.bin.torrent" "$WORK/www/file.bin.torrent"
    content_server
    mkdir -p "$WORK/seed/files"; cp "$WORK/held.bin" "$WORK/seed/files/file.bin"
    swarm_transmission_start "$WORK/seed" any "$(free_port)" "$(free_port)" || fail "transmission-daemon did not start"
    rpc="$(grep -o '"rpc-port": [0-9]*' "$WORK/seed/config/settings.json" | grep -o '[0-9]*$')"
    swarm_transmission_add "$rpc" "$WORK/file.bin.torrent" "$WORK/seed/files" || fail "Transmission took no torrent"
    swarm_poll 30 swarm_transmission_done "$rpc" || fail "Transmission did not verify its copy"
    # Transmission announces once it has checked its copy; the worker then finds it there.
    sleep 1
    worker 1
    swarm_wait_files 60 "$WORK/w1/save/file.bin" || fail "the worker did not get the file within 60 s"
    same_as_original "$WORK/w1/save/file.bin"
    [ "$(end_field 1 webseed)" = 0 ] || fail "bytes came from the web seed, which has no file"
    [ "$(end_field 1 peers)" -ge $((8 * 1048576)) ] || fail "fewer bytes from peers than the file"
    echo "the whole file from Transmission alone"
    ;;
  to-transmission)
    make_file 8
    content_server
    mkdir -p "$WORK/leech/files"
    swarm_transmission_start "$WORK/leech" any "$(free_port)" "$(free_port)" || fail "transmission-daemon did not start"
    rpc="$(grep -o '"rpc-port": [0-9]*' "$WORK/leech/config/settings.json" | grep -o '[0-9]*$')"
    # Transmission does not dial loopback peers, so it announces first and the worker, which
    # finds it at the tracker, connects to it.
    swarm_transmission_add "$rpc" "$WORK/file.bin.torrent" "$WORK/leech/files" || fail "Transmission took no torrent"
    sleep 2
    worker 1
    swarm_wait_files 60 "$WORK/w1/save/file.bin" || fail "the worker did not get the file within 60 s"
    swarm_poll 60 swarm_transmission_done "$rpc" || fail "Transmission did not get the file from the worker within 60 s"
    same_as_original "$WORK/leech/files/file.bin"
    same_as_original "$WORK/w1/save/file.bin"
    echo "Transmission got the whole file from our worker alone"
    ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac
