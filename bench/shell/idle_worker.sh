#!/usr/bin/env bash
# An idle worker for a while (default 60 s): CPU seconds it used and its resident memory.
# Usage: bench/shell/idle_worker.sh [CLIENT_DIR] [SECONDS]
set -euo pipefail
client_dir=${1:-build/release/client}
seconds=${2:-60}
holder=${ENDPOINT_HOLDER:-$(dirname "$client_dir")/tests/src/shell/endpoint_holder}

run_dir=$(mktemp -d)
chmod 700 "$run_dir"
export XDG_RUNTIME_DIR="$run_dir" XDG_CONFIG_HOME="$run_dir/config"
cleanup() { kill -9 "${worker:-0}" "${client:-0}" 2>/dev/null || true; rm -rf "$run_dir"; }
trap cleanup EXIT

"$holder" 1 & client=$!; disown
sleep 0.3
"$client_dir/NuvoDownHost" & worker=$!; disown
sleep 1
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$worker/stat"; }
start=$(cpu)
sleep "$seconds"
end=$(cpu)
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$worker/status")
threads=$(awk '/Threads/ {print $2}' "/proc/$worker/status")
awk -v s="$start" -v e="$end" -v t="$ticks" -v secs="$seconds" -v rss="$rss_kb" -v th="$threads" \
  'BEGIN { printf "idle worker over %d s: %.3f CPU seconds, resident %.1f MiB, %d threads\n", secs, (e - s) / t, rss / 1024, th }'
