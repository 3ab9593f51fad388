#!/usr/bin/env bash
# The whole path, side by side: a 1 GiB download from nginx on loopback through nuvo-client
# (client, host, worker, Thunder engine, SDK) against curl -o, in BENCH_ROUNDS (default 3)
# interleaved rounds. Prints each tool's best wall time, CPU seconds (the client and the worker
# together) and the ratios. For nuvo-client two times: until the whole file is at the save path,
# and until the client has the finished report and has ended (the worker reports once a second,
# so that one includes up to a second of waiting for the next report).
#   bench/download/bench_client_download.sh [CLIENT_DIR]
set -euo pipefail
client_dir=$(cd "${1:-build/release/client}" && pwd)
size_mib=${BENCH_SIZE_MIB:-1024}
work=$(mktemp -d)
nginx_pid=""
cleanup() { [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/tmp" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/big.bin"
chmod 755 "$work" "$work/www"; chmod 644 "$work/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" & nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/big.bin" && break; sleep 0.05; done
cat "$work/www/big.bin" > /dev/null
url="http://127.0.0.1:$port/big.bin"

# Wall and CPU (user + system, children included) of one command, as "wall cpu".
measure() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
t0 = time.monotonic(); r0 = os.times()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
t1 = time.monotonic(); r1 = os.times()
print("%.3f %.3f" % (t1 - t0, (r1.children_user + r1.children_system) - (r0.children_user + r0.children_system)))
PY
}

size_bytes=$((size_mib * 1024 * 1024))
hz=$(getconf CLK_TCK)
# Every run starts with no dirty pages, so that none pays for another's writeback.
settle() { rm -f "$work"/out/*; sync; }

# One nuvo-client download; sets ours_file, ours_end and ours_cpu. The worker's start-up is part
# of the measured time. Its CPU is read from its own /proc entry just before the client leaves,
# since it is not the client's child for long.
run_ours() {
  local client worker="" worker_cpu=0 client_cpu=0 t0 t1 tf="" now
  "$client_dir/nuvo-client" download "$url" "$work/out/a.bin" --id "bench$1" >/dev/null 2>&1 &
  client=$!
  t0=$(date +%s.%N)
  # Bounded: a 1 GiB download that takes more than 10 minutes has failed anyway.
  for _ in $(seq 30000); do
    kill -0 "$client" 2>/dev/null || break
    now=$(date +%s.%N)
    if [ -z "$tf" ] && [ "$(stat -c %s "$work/out/a.bin" 2>/dev/null || echo 0)" = "$size_bytes" ]; then
      tf=$now
    fi
    client_cpu=$(awk -v hz="$hz" '{printf "%.3f", ($14+$15)/hz}' "/proc/$client/stat" 2>/dev/null || echo "$client_cpu")
    # The worker this client started is its child; any other worker on the machine is not ours.
    if [ -z "$worker" ]; then worker=$(pgrep -P "$client" -x NuvoDownHost | head -1 || true); fi
    if [ -n "$worker" ]; then
      worker_cpu=$(awk -v hz="$hz" '{printf "%.3f", ($14+$15)/hz}' "/proc/$worker/stat" 2>/dev/null || echo "$worker_cpu")
    fi
    sleep 0.02
  done
  t1=$(date +%s.%N)
  wait "$client"
  [ -n "$worker" ] || { echo "the client started no worker of its own (one was already running?)" >&2; exit 1; }
  cmp -s "$work/www/big.bin" "$work/out/a.bin" || { echo "nuvo-client: the file differs" >&2; exit 1; }
  [ -n "$tf" ] || tf=$t1
  ours_file=$(awk -v a="$t0" -v b="$tf" 'BEGIN { printf "%.3f", b - a }')
  ours_end=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  ours_cpu=$(awk -v a="$client_cpu" -v b="$worker_cpu" 'BEGIN { printf "%.3f", a + b }')
  # The next run starts a worker of its own: this one ends when it sees its client gone.
  for _ in $(seq 200); do kill -0 "$worker" 2>/dev/null || break; sleep 0.05; done
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
best_file="" best_end="" best_ours_cpu="" best_curl="" best_curl_cpu=""
for round in $(seq "${BENCH_ROUNDS:-3}"); do
  # Round r starts with the other tool than round r - 1.
  for tool in $([ $((round % 2)) = 1 ] && echo "ours curl" || echo "curl ours"); do
    settle
    if [ "$tool" = ours ]; then
      run_ours "$round"
      best_file=$(min "$ours_file" "$best_file"); best_end=$(min "$ours_end" "$best_end")
      best_ours_cpu=$(min "$ours_cpu" "$best_ours_cpu")
    else
      read -r curl_wall curl_cpu < <(measure curl -s -o "$work/out/c.bin" "$url")
      cmp -s "$work/www/big.bin" "$work/out/c.bin" || { echo "curl: the file differs" >&2; exit 1; }
      best_curl=$(min "$curl_wall" "$best_curl"); best_curl_cpu=$(min "$curl_cpu" "$best_curl_cpu")
    fi
  done
done
settle
awk -v of="$best_file" -v ow="$best_end" -v oc="$best_ours_cpu" -v cw="$best_curl" -v cc="$best_curl_cpu" -v mib="$size_mib" -v r="${BENCH_ROUNDS:-3}" 'BEGIN {
  printf "best of %d interleaved rounds\n", r
  printf "%-24s %8s %8s %10s\n", "tool", "wall s", "cpu s", "MiB/s"
  printf "%-24s %8.3f %8s %10.0f\n", "nuvo-client file done", of, "", mib / of
  printf "%-24s %8.3f %8.3f %10.0f\n", "nuvo-client reported", ow, oc, mib / ow
  printf "%-24s %8.3f %8.3f %10.0f\n", "curl -o", cw, cc, mib / cw
  printf "throughput ratio (ours/curl): file done %.2f, reported %.2f   CPU per GiB ratio (ours/curl): %.2f\n", cw / of, cw / ow, oc / cc
}'
