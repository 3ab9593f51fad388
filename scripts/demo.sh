#!/usr/bin/env bash
# Installs what is missing, builds, installs a client folder, and downloads a file through the
# worker from a loopback file server, with a progress bar.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
client_dir="$PWD/build/release/client"
cmake --install build/release --prefix "$client_dir" >/dev/null
echo "client folder: $client_dir"

work=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$work/www" "$work/save"

size_mib=${DEMO_SIZE_MIB:-256}
echo "making a ${size_mib} MiB file to serve"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/game.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

url="http://127.0.0.1:$port/game.bin"
echo "downloading $url through the worker"
"$client_dir/nuvo-client" download "$url" "$work/save/game.bin"
if cmp -s "$work/www/game.bin" "$work/save/game.bin"; then
  echo "the file arrived intact ($(stat -c %s "$work/save/game.bin") bytes)"
else
  echo "the file differs from the original" >&2
  exit 1
fi
