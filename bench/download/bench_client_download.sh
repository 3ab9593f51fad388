#!/usr/bin/env bash
# The whole path, side by side: a download from nginx on loopback through nuvo-client (client,
# host, worker, Thunder engine, SDK) against curl -o, in BENCH_ROUNDS (default 5) interleaved
# rounds (round r starts with the other tool than round r - 1). Both tools are timed the same
# way (bench/netlab/watch_download.py): until the whole file is at the save path, and until the
# command has ended; CPU is the command's and every process it started (the worker included,
# until it ends). Prints the median of the rounds for each measure, the best beside it, and the
# ratios of medians, each of one measure for both tools.
#   bench/download/bench_client_download.sh [CLIENT_DIR]
# BENCH_SIZE_MIB (default 1024) sets the size, or BENCH_SIZE_KIB for small files (a cold start:
# BENCH_SIZE_KIB=1).
set -euo pipefail
client_dir=$(cd "${1:-build/release/client}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
size_kib=${BENCH_SIZE_KIB:-$((${BENCH_SIZE_MIB:-1024} * 1024))}
rounds=${BENCH_ROUNDS:-5}
work=$(mktemp -d)
nginx_pid=""
cleanup() { [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/tmp" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
head -c "$((size_kib * 1024))" /dev/urandom > "$work/www/big.bin"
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

size_bytes=$((size_kib * 1024))
# A small file is done in milliseconds: watch it more closely.
poll=$([ "$size_kib" -lt 65536 ] && echo 0.002 || echo 0.01)
# Every run starts with no dirty pages, so that none pays for another's writeback.
settle() { rm -f "$work"/out/*; sync; }

# One download by one tool; appends "complete wall cpu" to $work/TOOL.txt.
run_one() {
  local tool="$1" round="$2" out="$work/out/$1.bin" line
  local cmd=(curl -s -o "$out" "$url")
  [ "$tool" = ours ] && cmd=("$client_dir/nuvo-client" download "$url" "$out" --id "bench$round")
  line=$(python3 "$root/bench/netlab/watch_download.py" --poll "$poll" --timeout 900 "$out" -- "${cmd[@]}") ||
    { echo "$tool failed: $line" >&2; exit 1; }
  cmp -s "$work/www/big.bin" "$out" || { echo "$tool: the file differs" >&2; exit 1; }
  echo "$line" | awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
    END { print v["complete"], v["wall"], v["cpu"] }' >> "$work/$tool.txt"
  # The watcher waited for the worker to end, so the next run starts a worker of its own.
}

for round in $(seq "$rounds"); do
  for tool in $([ $((round % 2)) = 1 ] && echo "ours curl" || echo "curl ours"); do
    settle
    run_one "$tool" "$round"
  done
done
settle
# Median and best of column C of a tool's rounds.
stat_of() { sort -g -k "$2" "$work/$1.txt" | awk -v c="$2" '{ v[NR] = $c } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f %.4f\n", m, v[1] }'; }
read -r oc_m oc_b < <(stat_of ours 1); read -r ow_m ow_b < <(stat_of ours 2); read -r ou_m ou_b < <(stat_of ours 3)
read -r cc_m cc_b < <(stat_of curl 1); read -r cw_m cw_b < <(stat_of curl 2); read -r cu_m cu_b < <(stat_of curl 3)
awk -v r="$rounds" -v kib="$size_kib" -v oc="$oc_m" -v ocb="$oc_b" -v ow="$ow_m" -v owb="$ow_b" \
    -v ou="$ou_m" -v oub="$ou_b" -v cc="$cc_m" -v ccb="$cc_b" -v cw="$cw_m" -v cwb="$cw_b" \
    -v cu="$cu_m" -v cub="$cu_b" 'BEGIN {
  printf "%d KiB, median of %d interleaved rounds (best in brackets)\n", kib, r
  printf "%-12s %20s %20s %18s\n", "tool", "file complete s", "command ended s", "cpu s"
  printf "%-12s %9.4f [%8.4f] %9.4f [%8.4f] %8.4f [%7.4f]\n", "nuvo-client", oc, ocb, ow, owb, ou, oub
  printf "%-12s %9.4f [%8.4f] %9.4f [%8.4f] %8.4f [%7.4f]\n", "curl -o", cc, ccb, cw, cwb, cu, cub
  cpu_ratio = cu > 0 ? sprintf("%.2f", ou / cu) : "n/a"
  printf "ours/curl, medians: file complete %.2f, command ended %.2f, cpu %s", oc / cc, ow / cw, cpu_ratio
  if (kib >= 1024) printf "   throughput by file complete: ours %.0f MiB/s, curl %.0f MiB/s", kib / 1024 / oc, kib / 1024 / cc
  printf "\n"
}'
