#!/usr/bin/env bash
# Installs what is missing, builds, installs a client folder, and shows the worker at work:
# the client starts the worker, holds endpoint 1 for a few seconds, then leaves, and the
# worker ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
client_dir="$PWD/build/release/client"
cmake --install build/release --prefix "$client_dir" >/dev/null
echo "client folder: $client_dir"

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
export XDG_RUNTIME_DIR="$run_dir"
chmod 700 "$run_dir"

echo "starting the client; it starts the worker and watches it for 5 s"
"$client_dir/nuvo-client" watch &
client=$!
sleep 5
"$client_dir/nuvo-client" limit 2048 512 && echo "speed limits sent"
kill -INT "$client"
wait "$client" || true
sleep 2
if pgrep -f "$client_dir/NuvoDownHost" >/dev/null; then
  echo "the worker is still running" >&2
  exit 1
fi
echo "the client left and the worker ended by itself"
