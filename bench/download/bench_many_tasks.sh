#!/usr/bin/env bash
# Many tasks at once: BENCH_TASKS (default 1000; 10000 works) downloads of a BENCH_FILE_KIB
# (default 64) KiB file from nginx on loopback, started together, against aria2c -j N -i LIST.
# Two servers: fast, and throttled per connection (nginx limit_rate BENCH_SLOW_RATE, default
# 32k, so a file takes about two seconds). Ours: `nuvo-client watch` holds endpoint 1 (and starts
# the worker), BENCH_CLIENTS (default 8) clients send the starts in parallel (as
# bench/ipc/bench_client_starts.sh does), and meanwhile a `nuvo-client stop` of an unknown task
# is timed every BENCH_PROBE_S (default 0.2) seconds: how long a command waits to be answered.
# Printed per tool and server, as the median of BENCH_ROUNDS (default 3) interleaved rounds with
# the best beside it: tasks finished (files complete and equal to the served one), the seconds
# until the last one was, the worker's peak RSS (VmHWM of its /proc status; aria2c's own), its
# peak threads and descriptors (sampled every 50 ms), and for ours the stop's median and worst
# answer time.
#   bench/download/bench_many_tasks.sh [CLIENT_DIR]
set -euo pipefail
client_dir=$(cd "${1:-build/release/client}" && pwd)
client="$client_dir/nuvo-client"
tasks=${BENCH_TASKS:-1000}
clients=${BENCH_CLIENTS:-8}
file_kib=${BENCH_FILE_KIB:-64}
slow_rate=${BENCH_SLOW_RATE:-32k}
rounds=${BENCH_ROUNDS:-3}
probe_s=${BENCH_PROBE_S:-0.2}
for tool in nginx aria2c python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
work=$(mktemp -d)
nginx_pid=""
watch_pid=""
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/tmp" "$work/results"
head -c "$((file_kib * 1024))" /dev/urandom > "$work/www/f.bin"
chmod 755 "$work" "$work/www"; chmod 644 "$work/www/f.bin"
port_of() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
fast_port=$(port_of); slow_port=$(port_of)
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
worker_rlimit_nofile $((4 * tasks + 256));
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections $((2 * tasks + 128)); }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$fast_port backlog=$((2 * tasks)); root $work/www; }
  server { listen 127.0.0.1:$slow_port backlog=$((2 * tasks)); root $work/www; limit_rate $slow_rate; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" & nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$fast_port/f.bin" && break; sleep 0.05; done

# Samples a process's peak RSS (KiB), threads and descriptors every 50 ms into FILE until STOP
# exists; the last line holds the peaks.
sample() {
  local pid="$1" file="$2" stop="$3" hwm=0 threads=0 fds=0 t f h
  while [ ! -e "$stop" ] && kill -0 "$pid" 2>/dev/null; do
    h=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    t=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    f=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    [ "${h:-0}" -gt "$hwm" ] && hwm=$h
    [ "${t:-0}" -gt "$threads" ] && threads=$t
    [ "$f" -gt "$fds" ] && fds=$f
    echo "$hwm $threads $fds" > "$file"
    sleep 0.05
  done
}

# Counts the complete files in a folder (equal to the served one).
finished_in() {
  local n=0 f
  for f in "$1"/t*.bin; do [ -e "$f" ] && cmp -s "$f" "$work/www/f.bin" && n=$((n + 1)); done
  echo "$n"
}

now() { date +%s.%N; }

# One run of ours against one server; appends "finished seconds hwm threads fds stop_median
# stop_worst" to results/ours-VARIANT.
run_ours() {
  local variant="$1" port="$2" run="$work/run-ours" t0 t1 worker stop_file="$work/stop"
  rm -rf "$run"; mkdir -p "$run/xdg" "$run/out" "$run/exit"; chmod 700 "$run/xdg"
  rm -f "$stop_file"
  export XDG_RUNTIME_DIR="$run/xdg"
  "$client" watch > "$run/watch.out" 2> "$run/watch.err" & watch_pid=$!
  for _ in $(seq 500); do [ -S "$run/xdg/nuvo-ipc/4.sock" ] && break; sleep 0.02; done
  worker=$(pgrep -P "$watch_pid" -x NuvoDownHost | head -1 || true)
  [ -n "$worker" ] || { echo "the watch started no worker of its own" >&2; exit 1; }
  sample "$worker" "$run/peaks" "$stop_file" &
  local sampler=$!
  # The stop probe: an unknown task, so that every task still runs to its end.
  ( while [ ! -e "$stop_file" ]; do
      local a b
      a=$(now); "$client" stop probe >/dev/null 2>&1 || true; b=$(now)
      echo "$a $b" | awk '{ printf "%.4f\n", $2 - $1 }' >> "$run/probe"
      sleep "$probe_s"
    done ) &
  local prober=$!
  t0=$(now)
  export client run port
  seq "$tasks" | xargs -P "$clients" -I{} sh -c \
    '"$client" start "t{}" "http://127.0.0.1:$port/f.bin?t{}" "$run/out/t{}.bin" 2>>"$run/exit/err.log"; echo $? > "$run/exit/t{}"'
  # Done when every task has its finished or failed report (task_status 4 or 5) or 600 s passed.
  local ended=0
  for _ in $(seq 12000); do
    ended=$({ grep -o '"task_status":[45],"taskid":"t[0-9]*"' "$run/watch.out" || true; } | cut -d'"' -f6 | sort -u | wc -l)
    [ "$ended" -ge "$tasks" ] && break
    sleep 0.05
  done
  t1=$(now)
  touch "$stop_file"
  wait "$sampler" "$prober" 2>/dev/null || true
  local finished peaks
  finished=$(finished_in "$run/out")
  peaks=$(cat "$run/peaks" 2>/dev/null || echo "0 0 0")
  kill "$watch_pid" 2>/dev/null || true; wait "$watch_pid" 2>/dev/null || true; watch_pid=""
  for _ in $(seq 100); do kill -0 "$worker" 2>/dev/null || break; sleep 0.05; done
  local probes
  probes=$(sort -g "$run/probe" | awk '{ v[NR] = $1 } END { printf "%.4f %.4f", v[int((NR + 1) / 2)], v[NR] }')
  echo "$finished $(echo "$t0 $t1" | awk '{ printf "%.3f", $2 - $1 }') $peaks $probes" >> "$work/results/ours-$variant"
  unset XDG_RUNTIME_DIR
}

# One run of aria2c against one server; appends "finished seconds hwm threads fds - -".
run_aria2c() {
  local variant="$1" port="$2" run="$work/run-aria2c" t0 t1 stop_file="$work/stop" pid i
  rm -rf "$run"; mkdir -p "$run/out"; rm -f "$stop_file"
  for i in $(seq "$tasks"); do printf 'http://127.0.0.1:%s/f.bin?t%d\n  out=t%d.bin\n' "$port" "$i" "$i"; done > "$run/list"
  t0=$(now)
  aria2c -q -j "$tasks" -x1 -s1 --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false --max-tries=1 -d "$run/out" -i "$run/list" & pid=$!
  sample "$pid" "$run/peaks" "$stop_file" &
  local sampler=$!
  wait "$pid" || true
  t1=$(now)
  touch "$stop_file"; wait "$sampler" 2>/dev/null || true
  echo "$(finished_in "$run/out") $(echo "$t0 $t1" | awk '{ printf "%.3f", $2 - $1 }') $(cat "$run/peaks" 2>/dev/null || echo "0 0 0") - -" \
    >> "$work/results/aria2c-$variant"
}

for round in $(seq "$rounds"); do
  for variant in fast slow; do
    port=$([ "$variant" = fast ] && echo "$fast_port" || echo "$slow_port")
    for tool in $([ $((round % 2)) = 1 ] && echo "ours aria2c" || echo "aria2c ours"); do
      "run_$tool" "$variant" "$port"
    done
  done
done

# Median and best (the smallest, or for finished the largest) of column C.
stat_of() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk -v most="$3" '{ v[NR] = $1 } END {
    if (v[1] == "-") { print "-"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%g [%g]\n", m, most ? v[NR] : v[1] }'
}
echo "$tasks tasks of $file_kib KiB at once, median of $rounds interleaved rounds [best]"
printf '%-16s %-14s %-16s %-16s %-12s %-12s %-18s %-16s\n' "tool, server" finished "seconds to last" "peak RSS KiB" threads descriptors "stop answered s" "stop worst s"
for variant in fast slow; do
  for tool in ours aria2c; do
    f="$work/results/$tool-$variant"
    printf '%-16s %-14s %-16s %-16s %-12s %-12s %-18s %-16s\n' "$tool, $variant" \
      "$(stat_of "$f" 1 1)" "$(stat_of "$f" 2 0)" "$(stat_of "$f" 3 0)" "$(stat_of "$f" 4 0)" \
      "$(stat_of "$f" 5 0)" "$(stat_of "$f" 6 0)" "$(stat_of "$f" 7 0)"
  done
done
echo "(ours: the worker process; aria2c: its one process. \"slow\": nginx limit_rate $slow_rate per connection)"
