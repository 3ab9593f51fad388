#!/usr/bin/env bash
# Side-by-side download benchmark of the Thunder SDK (xldl.dll) against curl, wget and aria2c,
# all fetching one file from nginx on loopback, in interleaved rounds (round r starts with the
# r-th tool). Prints each tool's median wall and CPU time with the best beside it, and ratios of
# medians. Also measures the SDK's download-limit accuracy and how many bytes it received twice
# when killed mid-download and resumed, counted by a server that logs what each response really
# delivered (bench/netlab/range_log_server.py, default socket buffers).
#
#   bench/xldl/bench_download.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/release; it must hold bench/xldl/xldl_fetch and
# peers/xldl/xldl.dll. XLDL_BENCH_SIZE_MIB (default 1024) sets the file size,
# XLDL_BENCH_RUNS (default 5) the rounds.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
FETCH="$BUILD/bench/xldl/xldl_fetch"
SDK="$BUILD/peers/xldl/xldl.dll"
SIZE_MIB="${XLDL_BENCH_SIZE_MIB:-1024}"
RUNS="${XLDL_BENCH_RUNS:-5}"
for f in "$FETCH" "$SDK"; do
  [ -e "$f" ] || { echo "missing $f: build the xldl_fetch target first" >&2; exit 2; }
done
for tool in nginx curl wget aria2c python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/xldl_bench.XXXXXX")"
NGINX_PID=""
LOG_SERVER_PID=""
cleanup() {
  if [ -n "$LOG_SERVER_PID" ]; then kill "$LOG_SERVER_PID" 2>/dev/null || true; fi
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/out" "$WORK/tmp"
echo "bench: writing a ${SIZE_MIB} MiB file"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/big.bin"
head -c "$((400 * 1024 * 1024))" /dev/urandom > "$WORK/www/limit20.bin"
head -c "$((40 * 1024 * 1024))" /dev/urandom > "$WORK/www/limit2.bin"

# nginx's worker runs as an unprivileged user when started by root.
chmod 755 "$WORK" "$WORK/www"
chmod 644 "$WORK"/www/*

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
PORT="$(free_port)"
LOG_PORT="$(free_port)"
cat > "$WORK/nginx.conf" <<CONF
daemon off;
worker_processes 1;
error_log $WORK/error.log;
pid $WORK/nginx.pid;
events { worker_connections 64; }
http {
  log_format bytes '\$request_uri \$status \$body_bytes_sent';
  access_log $WORK/access.log bytes;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $WORK/tmp;
  proxy_temp_path $WORK/tmp;
  fastcgi_temp_path $WORK/tmp;
  uwsgi_temp_path $WORK/tmp;
  scgi_temp_path $WORK/tmp;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
  }
}
CONF
nginx -c "$WORK/nginx.conf" -p "$WORK" &
NGINX_PID=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$PORT/limit2.bin" && break
  sleep 0.05
done
URL="http://127.0.0.1:$PORT/big.bin"
# Warm the page cache so that every tool reads the source from memory.
cat "$WORK/www/big.bin" > /dev/null

TOOLS=(xldl curl wget aria2c)
command_of() {
  case "$1" in
    xldl) echo "$FETCH" "$SDK" "$URL" "$WORK/out/big.bin" ;;
    curl) echo curl -s -o "$WORK/out/big.bin" "$URL" ;;
    wget) echo wget -q -O "$WORK/out/big.bin" "$URL" ;;
    aria2c) echo aria2c -q --allow-overwrite=true --file-allocation=none -d "$WORK/out" -o big.bin "$URL" ;;
  esac
}
# Median and best (smallest) of the numbers given.
median_best() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.3f %.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1] }'
}

declare -A WALLS CPUS WALL CPU
echo "bench: ${SIZE_MIB} MiB over loopback, median of $RUNS interleaved rounds [best]"
for round in $(seq "$RUNS"); do
  for i in "${!TOOLS[@]}"; do
    tool="${TOOLS[$(((i + round - 1) % ${#TOOLS[@]}))]}"
    rm -f "$WORK"/out/*
    sync
    # shellcheck disable=SC2046
    /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" $(command_of "$tool") >"$WORK/run.log" 2>&1 || {
      echo "failed: $tool" >&2; cat "$WORK/run.log" >&2; exit 1; }
    cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "$tool: file differs" >&2; exit 1; }
    read -r wall user sys < "$WORK/time.txt"
    WALLS[$tool]+="$wall "
    CPUS[$tool]+="$(echo "$user + $sys" | bc -l) "
  done
done
for tool in "${TOOLS[@]}"; do
  # shellcheck disable=SC2086
  read -r WALL[$tool] wall_best < <(median_best ${WALLS[$tool]})
  # shellcheck disable=SC2086
  read -r CPU[$tool] cpu_best < <(median_best ${CPUS[$tool]})
  printf '  %-8s wall %7.3f s [%7.3f]  cpu %7.3f s [%7.3f]  %8.1f MiB/s\n' "$tool" "${WALL[$tool]}" \
    "$wall_best" "${CPU[$tool]}" "$cpu_best" "$(echo "$SIZE_MIB / ${WALL[$tool]}" | bc -l)"
done

echo "bench: ratios of medians (other tool's wall / xldl's wall = xldl's throughput advantage; cpu xldl / other)"
for tool in curl wget aria2c; do
  printf '  vs %-7s throughput x%.2f  cpu per GiB x%.2f\n' "$tool" \
    "$(echo "${WALL[$tool]} / ${WALL[xldl]}" | bc -l)" "$(echo "${CPU[xldl]} / ${CPU[$tool]}" | bc -l)"
done

echo "bench: download limit 20 MiB/s (20480 KiB/s)"
for span in 2 20; do
  rm -f "$WORK"/out/*
  line="$("$FETCH" --limit 20480 "$SDK" "http://127.0.0.1:$PORT/limit$span.bin" "$WORK/out/l.bin")"
  seconds="${line##*seconds=}"
  bytes="$(stat -c %s "$WORK/out/l.bin")"
  rate="$(echo "$bytes / 1048576 / $seconds" | bc -l)"
  printf '  %2d s span: %.3f s, %.2f MiB/s, %+.2f%% off the limit\n' "$span" "$seconds" "$rate" \
    "$(echo "($rate - 20) / 20 * 100" | bc -l)"
done

echo "bench: SIGKILL mid-download, then resume (received twice, as the server logged it)"
python3 "$ROOT/bench/netlab/range_log_server.py" --root "$WORK/www" --port "$LOG_PORT" --log "$WORK/delivered.log" \
  </dev/null >/dev/null 2>&1 &
LOG_SERVER_PID=$!
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$LOG_PORT/big.bin" && break; sleep 0.05; done
KILL_URL="http://127.0.0.1:$LOG_PORT/big.bin"
rm -f "$WORK"/out/* && : > "$WORK/delivered.log"
# Limited so that the whole file would take about four seconds; killed after two.
"$FETCH" --limit "$((SIZE_MIB * 1024 / 4))" "$SDK" "$KILL_URL" "$WORK/out/k.bin" >/dev/null &
FETCH_PID=$!
sleep 2
kill -KILL "$FETCH_PID"; wait "$FETCH_PID" 2>/dev/null || true
# Allocated blocks: segments are written at their offsets, so the size may run ahead.
kept="$(stat -c "%b %B %s" "$WORK/out/k.bin.td" | awk '{ b = $1 * $2; print b < $3 ? b : $3 }')"
"$FETCH" "$SDK" "$KILL_URL" "$WORK/out/k.bin" >/dev/null
cmp -s "$WORK/out/k.bin" "$WORK/www/big.bin" || { echo "resumed file differs" >&2; exit 1; }
sleep 0.5
kill "$LOG_SERVER_PID" 2>/dev/null || true
size="$(stat -c %s "$WORK/www/big.bin")"
delivered="$(awk '$1 == "/big.bin" { s += $4 } END { print s }' "$WORK/delivered.log")"
printf '  kept %d bytes in the working file; delivered %d bytes in all; received twice %d bytes (%.2f MiB)\n' \
  "$kept" "$delivered" "$((delivered - size))" "$(echo "($delivered - $size) / 1048576" | bc -l)"
