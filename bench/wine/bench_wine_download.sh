#!/usr/bin/env bash
# One file from nginx on loopback (BENCH_SIZE_MIB, default 256), downloaded by the Linux client
# folder's nuvo-client and by the Windows client folder's nuvo-client.exe under Wine, in
# BENCH_PAIRS (default 3) rounds run Linux, Wine, Linux, Wine... With BENCH_LINUX_RELAY=1 each
# round also runs a copy of the Linux client folder without the Thunder SDK, so that Linux
# downloads on the Relay engine too. Each run starts its own worker; each file's
# SHA-256 is checked. Prints per run, and as medians: the time from the client's start until the
# whole file is at the save path, the time from the first data on disk until then, the engine
# that took the link (bench/wine/time_download.py), and the ratios Wine/Linux of the throughputs.
#   bench/wine/bench_wine_download.sh [LINUX_CLIENT_DIR] [WIN32_CLIENT_DIR]
# The folders default to build/release/client and build/win32/client (`cmake --install BUILD
# --prefix BUILD/client`). Wine runs in a fresh prefix of its own, with one persistent
# wineserver that is ended on exit, on an X display (xvfb-run when there is none).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then exec xvfb-run -a bash "$0" "$@"; fi
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_dir=$(cd "${1:-$root/build/release/client}" && pwd)
win_dir=$(cd "${2:-$root/build/win32/client}" && pwd)
size_mib=${BENCH_SIZE_MIB:-256}
pairs=${BENCH_PAIRS:-3}
systems="linux wine"
[ "${BENCH_LINUX_RELAY:-0}" = 1 ] && systems="linux wine linux-relay"
for f in "$linux_dir/nuvo-client" "$linux_dir/NuvoDownHost" "$win_dir/nuvo-client.exe" "$win_dir/NuvoDownHost.exe"; do
  [ -f "$f" ] || { echo "missing $f: install the client folder first" >&2; exit 2; }
done
for tool in nginx curl wine wineserver wineboot winepath python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/wine_bench.XXXXXX")
nginx_pid=""
export WINEDEBUG=-all WINEPREFIX="$work/wineprefix"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/tmp" "$work/run" "$work/config" "$WINEPREFIX"
chmod 700 "$work/run"
# The Linux worker's endpoints, lock and settings stay in the work folder.
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
if [[ $systems == *linux-relay* ]]; then
  cp -a "$linux_dir" "$work/linux-relay-client"
  rm -f "$work/linux-relay-client/plugin/xunlei/xldl.dll"
fi

echo "bench: writing a $size_mib MiB file"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/big.bin"
chmod 755 "$work" "$work/www"; chmod 644 "$work/www/big.bin"
size_bytes=$((size_mib * 1024 * 1024))
digest=$(sha256sum < "$work/www/big.bin" | cut -d' ' -f1)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 256; }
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
# A worker without a usable Thunder module asks the content server for the module archive: this
# one answers 404 at once, so no run waits on, or gets a module from, anything else.
export NUVO_CONTENT_HOST="127.0.0.1:$port"

# The ids of live processes of this bench whose command line matches $1: their environment names
# this bench's runtime folder, so nothing else on the machine is ever waited for.
ours() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && echo "$pid"
  done
  return 0
}

echo "bench: starting Wine in $WINEPREFIX"
wineserver -p
timeout 300 wineboot --init >/dev/null 2>&1
out_win=$(winepath -w "$work/out")
# A program with a window for the whole bench keeps Wine's desktop process up, as Windows' own
# shell always is; else every run starts it again, and that start can stall ten seconds on the
# RPC service, which no client on Windows waits for.
wine notepad.exe >/dev/null 2>&1 &
for _ in $(seq 600); do [ -n "$(ours 'explorer\.exe')" ] && break; sleep 0.05; done
[ -n "$(ours 'explorer\.exe')" ] || { echo "bench: Wine's desktop did not come up" >&2; exit 1; }

# One download: run_one SYSTEM ROUND. Sets run_engine, run_done, run_data and run_exit (what
# bench/wine/time_download.py prints).
run_one() {
  local system=$1 round=$2 file="$work/out/$1.bin" line code
  rm -f "$work"/out/*; sync
  case $system in
    linux) set -- "$linux_dir/nuvo-client" download "$url" "$file" ;;
    linux-relay) set -- "$work/linux-relay-client/nuvo-client" download "$url" "$file" ;;
    wine) set -- wine "$win_dir/nuvo-client.exe" download "$url" "$out_win\\$system.bin" ;;
  esac
  # Bounded: 256 MiB in more than 10 minutes has failed anyway.
  line=$(python3 "$root/bench/wine/time_download.py" --size "$size_bytes" --log "$work/$system.log" \
    --timeout 600 "$file" -- "$@" --id "bench$round" --json)
  read -r run_engine run_done run_data run_exit code <<<"$(sed 's/[a-z]*=//g' <<<"$line")"
  if [ "$code" != 0 ] || [ "$run_done" = none ]; then
    echo "bench: the $system client failed in round $round ($line):" >&2; tail -3 "$work/$system.log" >&2; exit 1
  fi
  [ "$(sha256sum < "$file" | cut -d' ' -f1)" = "$digest" ] ||
    { echo "bench: the $system download differs from the served file" >&2; exit 1; }
  # The next run starts a worker of its own: this one ends when it sees its client gone.
  for _ in $(seq 600); do [ -z "$(ours NuvoDownHost)" ] && return 0; sleep 0.05; done
  echo "bench: the $system worker did not end within 30 s of its client" >&2; exit 1
}

rate() { awk -v m="$size_mib" -v s="$1" 'BEGIN { printf "%.1f", m / s }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A done_s data_s engines
echo "bench: $size_mib MiB over loopback, $pairs rounds of: $systems"
printf '  %-5s %-11s %-8s %8s %8s %8s %8s %8s\n' round system engine "done s" MiB/s "data s" MiB/s "exit s"
for round in $(seq "$pairs"); do
  for system in $systems; do
    run_one "$system" "$round"
    done_s[$system]+="$run_done "; data_s[$system]+="$run_data "; engines[$system]+="$run_engine "
    printf '  %-5s %-11s %-8s %8.3f %8s %8.3f %8s %8.3f\n' "$round" "$system" "$run_engine" \
      "$run_done" "$(rate "$run_done")" "$run_data" "$(rate "$run_data")" "$run_exit"
  done
done
echo "done: start to whole file; data: first data on disk to whole file; exit: start to the client's end"
declare -A med_done med_data
for system in $systems; do
  # shellcheck disable=SC2086
  med_done[$system]=$(median ${done_s[$system]}); med_data[$system]=$(median ${data_s[$system]})
  printf 'median %-11s (%s): %s MiB/s start to file, %s MiB/s first data to file\n' "$system" \
    "$(tr ' ' '\n' <<<"${engines[$system]}" | sort -u | xargs)" "$(rate "${med_done[$system]}")" \
    "$(rate "${med_data[$system]}")"
done
for base in $systems; do
  [ "$base" = wine ] && continue
  awk -v b="$base" -v bd="${med_done[$base]}" -v bt="${med_data[$base]}" -v wd="${med_done[wine]}" \
    -v wt="${med_data[wine]}" 'BEGIN {
    printf "ratio Wine/%s throughput: start to file %.2f, first data to file %.2f\n", b, bd / wd, bt / wt }'
done
