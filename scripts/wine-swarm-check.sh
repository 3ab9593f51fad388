#!/usr/bin/env bash
# The Windows Relay.dll under Wine joining a Linux swarm: opentracker, a Linux libtorrent seed and
# the file's own server (which stops answering after the first MiB) run natively; the library's
# joined-swarm test downloads the file under Wine and compares it with the published one.
#   scripts/wine-swarm-check.sh [MiB] [--linux]
# --linux runs the Linux library instead, to check the check. Needs build/release (the swarm) and
# build/win32 (the library); NUVO_LINUX_BUILD and NUVO_WIN32_BUILD name other build folders.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
LINUX_BUILD=${NUVO_LINUX_BUILD:-$ROOT/build/release}
WIN32_BUILD=${NUVO_WIN32_BUILD:-$ROOT/build/win32}
MIB=${1:-16}
NATIVE=0
if [ "${2:-}" = "--linux" ]; then NATIVE=1; fi

work=$(mktemp -d /tmp/nuvo-wine-swarm-XXXXXX)
swarm=0
cleanup() {
  touch "$work/done"
  if [ "$swarm" -ne 0 ]; then wait "$swarm" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$LINUX_BUILD/tests/relay_peer/relay_linux_swarm" "$work" "$MIB" >"$work/swarm.out" &
swarm=$!
for _ in $(seq 300); do
  grep -q '^file ' "$work/swarm.out" 2>/dev/null && break
  kill -0 "$swarm" 2>/dev/null || { echo "wine-swarm-check: the swarm did not start" >&2; exit 1; }
  sleep 0.1
done
link=$(sed -n 's/^link //p' "$work/swarm.out")
file=$(sed -n 's/^file //p' "$work/swarm.out")

start=$(date +%s.%N)
status=0
if [ "$NATIVE" -eq 1 ]; then
  NUVO_SWARM_LINK=$link NUVO_SWARM_FILE=$file NUVO_RELAY_LOG=$work/relay.log \
    "$LINUX_BUILD/tests/relay_peer/relay_joined_swarm_tests" || status=$?
else
  NUVO_SWARM_LINK=$link NUVO_SWARM_FILE=$(winepath -w "$file") \
    NUVO_RELAY_LOG=$(winepath -w "$work/relay.log") WINEDEBUG=${WINEDEBUG:--all} \
    wine "$WIN32_BUILD/bin/relay_joined_swarm_tests.exe" || status=$?
fi
elapsed=$(echo "$(date +%s.%N) - $start" | bc)

touch "$work/done"
seed_status=0
wait "$swarm" || seed_status=$?
swarm=0
tail -n 1 "$work/swarm.out"
[ -f "$work/relay.log" ] && tail -n 1 "$work/relay.log"
seed_gave=no
[ "$seed_status" -eq 0 ] && seed_gave=yes
echo "wine-swarm-check: $MIB MiB in $elapsed s; download $status, seed gave most: $seed_gave"
[ "$status" -eq 0 ] && [ "$seed_status" -eq 0 ]
