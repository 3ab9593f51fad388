#!/usr/bin/env bash
# The main job: installs what is missing, builds, installs a client folder, then shows a fresh
# client without the Thunder module provisioning it from a loopback content server, and a
# download through the worker from a loopback file server, with a progress bar.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build="$PWD/build/release"
cmake --install "$build" --prefix "$build/client" >/dev/null

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/NuvoGame5/data" "$XDG_CONFIG_HOME/NuvoGame5/temp" "$work/www" "$work/save"

# A client folder as a fresh install has it: without plugin/xunlei.
client="$work/client"
cp -a "$build/client" "$client"
rm -rf "$client/plugin/xunlei"

"$build/tools/content-server/nuvo-content-server" --root "$build/content" --port 0 \
  --port-file "$work/content.port" >"$work/content.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/content.port" ] && break; sleep 0.05; done
export NUVO_CONTENT_HOST="127.0.0.1:$(cat "$work/content.port")"

echo "== provisioning: the worker fetches XlModule.cab from $NUVO_CONTENT_HOST"
"$client/NuvoDownHost" -action:addfw
echo "content server saw:"; sed 's/^/  /' "$work/content.log"
echo "plugin/xunlei now holds:"; (cd "$client/plugin/xunlei" && find . -type f | sort | sed 's/^/  /')
echo "settings: $(grep -h xlfirewall "$XDG_CONFIG_HOME/NuvoGame5/data/NuvoGame.ini" || echo 'no xlfirewall flag')"

size_mib=${DEMO_SIZE_MIB:-256}
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/game.bin"
# Its torrent beside it, as every file a server of ours publishes has one: a relay:// link to
# the file would be fetched in a swarm with the file's own address as web seed.
echo "== publishing game.bin's torrent: $("$build/tools/nuvo-torrent/nuvo-torrent" "$work/www/game.bin")"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

url="http://127.0.0.1:$port/game.bin"
echo "== downloading ${size_mib} MiB from $url at 64 MiB/s through the worker"
"$client/nuvo-client" download "$url" "$work/save/game.bin" --limit 65536
if cmp -s "$work/www/game.bin" "$work/save/game.bin"; then
  echo "the file arrived intact ($(stat -c %s "$work/save/game.bin") bytes)"
else
  echo "the file differs from the original" >&2
  exit 1
fi
