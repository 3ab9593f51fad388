#!/usr/bin/env bash
# Side-by-side download benchmark of the Thunder SDK (xldl.dll) against curl, wget and aria2c,
# all fetching one file from nginx on loopback. Also measures the SDK's download-limit accuracy
# and how many bytes it fetches again after being killed mid-download.
#
#   bench/xldl/bench_download.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/release; it must hold bench/xldl/xldl_fetch and
# peers/xldl/xldl.dll. XLDL_BENCH_SIZE_MIB (default 1024) sets the file size,
# XLDL_BENCH_RUNS (default 3) the runs per tool; the best run counts.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
FETCH="$BUILD/bench/xldl/xldl_fetch"
SDK="$BUILD/peers/xldl/xldl.dll"
SIZE_MIB="${XLDL_BENCH_SIZE_MIB:-1024}"
RUNS="${XLDL_BENCH_RUNS:-3}"
for f in "$FETCH" "$SDK"; do
  [ -e "$f" ] || { echo "missing $f: build the xldl_fetch target first" >&2; exit 2; }
done
for tool in nginx curl wget aria2c python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/xldl_bench.XXXXXX")"
NGINX_PID=""
cleanup() {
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
BOUNDED_PORT="$(free_port)"
BOUNDED_SNDBUF=65536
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
  # For the kill: a bounded send buffer bounds what the kernel has sent but the client never read.
  server {
    listen 127.0.0.1:$BOUNDED_PORT sndbuf=$BOUNDED_SNDBUF;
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

# Runs a command RUNS times; prints the best "wall user+sys" pair.
best_of() {
  local best_wall="" best_cpu=""
  for _ in $(seq "$RUNS"); do
    rm -f "$WORK"/out/*
    sync
    /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" "$@" >"$WORK/run.log" 2>&1 || {
      echo "failed: $*" >&2; cat "$WORK/run.log" >&2; return 1; }
    read -r wall user sys < "$WORK/time.txt"
    local cpu
    cpu="$(echo "$user + $sys" | bc -l)"
    if [ -z "$best_wall" ] || (( $(echo "$wall < $best_wall" | bc -l) )); then
      best_wall="$wall"; best_cpu="$cpu"
    fi
  done
  echo "$best_wall $best_cpu"
}

declare -A WALL CPU
run_tool() {
  local name="$1"; shift
  read -r WALL[$name] CPU[$name] < <(best_of "$@")
  printf '  %-8s wall %7.3f s  cpu %7.3f s  %8.1f MiB/s\n' "$name" "${WALL[$name]}" "${CPU[$name]}" \
    "$(echo "$SIZE_MIB / ${WALL[$name]}" | bc -l)"
}

echo "bench: ${SIZE_MIB} MiB over loopback, best of $RUNS"
run_tool xldl "$FETCH" "$SDK" "$URL" "$WORK/out/big.bin"
cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "xldl: file differs" >&2; exit 1; }
run_tool curl curl -s -o "$WORK/out/big.bin" "$URL"
run_tool wget wget -q -O "$WORK/out/big.bin" "$URL"
run_tool aria2c aria2c -q --allow-overwrite=true --file-allocation=none -d "$WORK/out" -o big.bin "$URL"

echo "bench: ratios (other tool's wall / xldl's wall = xldl's throughput advantage; cpu xldl / other)"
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

echo "bench: SIGKILL mid-download, then resume (server send buffer bounded to $((BOUNDED_SNDBUF / 1024)) KiB)"
KILL_URL="http://127.0.0.1:$BOUNDED_PORT/big.bin"
rm -f "$WORK"/out/* && : > "$WORK/access.log"
kill -USR1 "$NGINX_PID"  # reopen the access log
sleep 0.2
# Limited so that the whole file would take about four seconds; killed after two.
"$FETCH" --limit "$((SIZE_MIB * 1024 / 4))" "$SDK" "$KILL_URL" "$WORK/out/k.bin" >/dev/null &
FETCH_PID=$!
sleep 2
kill -KILL "$FETCH_PID"; wait "$FETCH_PID" 2>/dev/null || true
# Allocated blocks: segments are written at their offsets, so the size may run ahead.
kept="$(stat -c "%b %B %s" "$WORK/out/k.bin.td" | awk '{ b = $1 * $2; print b < $3 ? b : $3 }')"
"$FETCH" "$SDK" "$KILL_URL" "$WORK/out/k.bin" >/dev/null
cmp -s "$WORK/out/k.bin" "$WORK/www/big.bin" || { echo "resumed file differs" >&2; exit 1; }
sleep 0.2
sent="$(awk '$1 == "/big.bin" { s += $3 } END { print s }' "$WORK/access.log")"
size="$(stat -c %s "$WORK/www/big.bin")"
printf '  kept %d bytes in the working file; served %d bytes in all; fetched again %d bytes (%.2f MiB)\n' \
  "$kept" "$sent" "$((sent - size))" "$(echo "($sent - $size) / 1048576" | bc -l)"
