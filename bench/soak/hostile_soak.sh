#!/usr/bin/env bash
# Downloads from a hostile server, with random kills: every finished file must be the served
# file, every failure must say why, and the worker must answer throughout.
#
#   bench/soak/hostile_soak.sh [BUILD_DIR]
#
# BUILD_DIR (default build/release) must hold client/ (cmake --install BUILD --prefix
# BUILD/client). SOAK_RUNS (default 200) downloads per engine, SOAK_ENGINES (default
# "thunder relay"), SOAK_FAULT_RATE (default 0.3) the share of responses that carry a fault
# (hostile_server.py lists them), SOAK_KILL_RATE (default 0.3) the chance that a run is killed
# (worker and client, SIGKILL) at a random moment and the same command run again, SOAK_SIZE_MIB
# (default 24) the file, SOAK_SEED (default 1). Downloads are forced onto several connections
# after their first quarter second, where the hostile ranges matter. Prints one line per engine
# and exits non-zero when any download ended corrupt, failed without a reason or hung, or when
# the client showed a control character that came from the server.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
CLIENT="$BUILD/client"
RUNS="${SOAK_RUNS:-200}"
ENGINES="${SOAK_ENGINES:-thunder relay}"
FAULT_RATE="${SOAK_FAULT_RATE:-0.3}"
KILL_RATE="${SOAK_KILL_RATE:-0.3}"
SIZE_MIB="${SOAK_SIZE_MIB:-24}"
SEED="${SOAK_SEED:-1}"
RUN_TIMEOUT=180
[ -x "$CLIENT/nuvo-client" ] || { echo "missing $CLIENT/nuvo-client" >&2; exit 2; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/hostile_soak.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  pkill -9 -f "$CLIENT/NuvoDownHost" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/out" "$WORK/run" "$WORK/config"
chmod 700 "$WORK/run"
head -c "$((SIZE_MIB * 1048576))" /dev/urandom >"$WORK/file.bin"
python3 "$ROOT/bench/soak/hostile_server.py" --file "$WORK/file.bin" \
  --port-file "$WORK/port" --fault-rate "$FAULT_RATE" --seed "$SEED" \
  --log "$WORK/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
port="$(cat "$WORK/port")"
RANDOM="$SEED"

export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
export NUVO_XLDL_SPLIT_BELOW_MBPS=100000 NUVO_RELAY_SPLIT_BELOW_MBPS=100000

worker_gone() {
  for _ in $(seq 100); do
    pgrep -f "$CLIENT/NuvoDownHost" >/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# One run of the download command; with a kill delay (ms), worker and client die then.
# Prints the exit code ("killed", "hung").
run_once() {
  local link="$1" out="$2" id="$3" kill_ms="$4" err="$5"
  setsid "$CLIENT/nuvo-client" download "$link" "$out" --id "$id" >/dev/null 2>"$err" &
  local pid=$! waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$kill_ms" -gt 0 ] && [ "$waited" -ge "$kill_ms" ]; then
      pkill -9 -f "$CLIENT/NuvoDownHost" 2>/dev/null || true
      kill -9 -- "-$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo killed
      return
    fi
    if [ "$waited" -ge $((RUN_TIMEOUT * 1000)) ]; then
      kill -9 -- "-$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo hung
      return
    fi
    sleep 0.02
    waited=$((waited + 20))
  done
  local rc=0
  wait "$pid" || rc=$?
  echo "$rc"
}

status=0
for engine in $ENGINES; do
  identical=0 corrupt=0 reasoned=0 unreasoned=0 hung=0 kills=0 raw=0
  for i in $(seq "$RUNS"); do
    out="$WORK/out/$engine-$i.bin"
    link="http://127.0.0.1:$port/file.bin"
    [ "$engine" = relay ] && link="relay://127.0.0.1:$port/file.bin"
    result=""
    for attempt in 1 2 3 4; do
      kill_ms=0
      if [ "$attempt" -lt 4 ] && [ $((RANDOM % 100)) -lt "$(python3 -c "print(int($KILL_RATE*100))")" ]; then
        kill_ms=$((100 + RANDOM % 1500))
      fi
      result="$(run_once "$link" "$out" "soak-$engine-$i" "$kill_ms" "$WORK/err")"
      [ "$result" = killed ] || break
      kills=$((kills + 1))
      worker_gone || { result=hung; break; }
    done
    if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$WORK/err"; then
      raw=$((raw + 1)); echo "$engine $i: the client printed a raw control character" >&2
    fi
    case "$result" in
      0) if cmp -s "$out" "$WORK/file.bin"; then identical=$((identical + 1)); else
           corrupt=$((corrupt + 1)); echo "$engine $i: finished with a corrupt file" >&2; fi ;;
      hung) hung=$((hung + 1)); echo "$engine $i: no end within ${RUN_TIMEOUT}s" >&2 ;;
      *) line="$(tail -n 1 "$WORK/err")"
         if printf '%s' "$line" | grep -Eq 'failed after .*: .+'; then reasoned=$((reasoned + 1))
           printf '%s\n' "${line#*: }" | sed 's/ after [0-9.]* [KMG]*i*B of [^:]*:/:/' >>"$WORK/reasons-$engine"
         else unreasoned=$((unreasoned + 1)); echo "$engine $i: exit $result: $line" >&2; fi ;;
    esac
    rm -f "$out"* 
  done
  echo "$engine: $RUNS downloads, $kills kills: $identical identical, $reasoned failed with a" \
       "reason; $corrupt corrupt, $unreasoned failed without a reason, $hung hung, $raw with raw control characters shown"
  [ -s "$WORK/reasons-$engine" ] && sort "$WORK/reasons-$engine" | uniq -c | sort -rn | sed 's/^/  /'
  [ $((corrupt + unreasoned + hung + raw)) -eq 0 ] || status=1
done
echo "responses: $(wc -l <"$WORK/server.log"), faulty: $(grep -vc '^ok ' "$WORK/server.log" || true)"
exit "$status"
