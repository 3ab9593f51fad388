#!/usr/bin/env bash
# Many clients commanding one worker at once: `nuvo-client watch` holds endpoint 1 (and starts
# the worker), then BENCH_CLIENTS (default 8) clients run `nuvo-client start` for BENCH_TASKS
# (default 1000) tasks in parallel. Each link points at a closed local port, so every task fails
# at once and is reported. Prints how many starts the worker took (exit 0), how many clients said
# their command was not taken (exit 4), and how many taken tasks never got a report: that count
# must be 0, since a client only exits 0 once the worker has read its command.
#   bench/ipc/bench_client_starts.sh [CLIENT_DIR]
set -euo pipefail
client_dir=$(cd "${1:-build/release/client}" && pwd)
clients=${BENCH_CLIENTS:-8}
tasks=${BENCH_TASKS:-1000}
work=$(mktemp -d)
watch_pid=""
cleanup() { [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/run" "$work/out" "$work/exit"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
client="$client_dir/nuvo-client"

"$client" watch > "$work/watch.out" 2> "$work/watch.err" & watch_pid=$!
for _ in $(seq 500); do [ -S "$work/run/nuvo-ipc/4.sock" ] && break; sleep 0.02; done
[ -S "$work/run/nuvo-ipc/4.sock" ] || { echo "the worker did not come up" >&2; exit 1; }

t0=$(date +%s.%N)
export client work
seq "$tasks" | xargs -P "$clients" -I{} sh -c \
  '"$client" start "t{}" "http://127.0.0.1:9/t{}" "$work/out/t{}.bin" 2>>"$work/exit/err.log"; echo $? > "$work/exit/t{}"'
t1=$(date +%s.%N)

grep -lx 0 "$work"/exit/t* | xargs -n1 basename | sort > "$work/taken" || true
taken_ids() { cat "$work/taken"; }
reported_ids() { { grep -o '"taskid":"t[0-9]*"' "$work/watch.out" || true; } | cut -d'"' -f4 | sort -u; }
taken=$(taken_ids | wc -l)
refused=$((tasks - taken))
# Every taken task fails at once and is reported; give the reports a few seconds.
for _ in $(seq 300); do
  [ "$(comm -23 <(taken_ids) <(reported_ids) | wc -l)" -eq 0 ] && break
  sleep 0.1
done
reported=$(reported_ids | wc -l)
missing=$(comm -23 <(taken_ids) <(reported_ids) | wc -l)
printf 'clients %d, tasks %d, %.2f s for every start\n' "$clients" "$tasks" "$(echo "$t1 - $t0" | bc)"
echo "taken $taken, refused out loud $refused, reported $reported, taken but never reported $missing"
[ "$refused" -eq 0 ] || sort "$work/exit/err.log" | uniq -c | sort -rn | head -5 || true
[ "$missing" -eq 0 ]
