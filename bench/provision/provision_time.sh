#!/usr/bin/env bash
# Time from the start of a worker in a client folder without the Thunder module to the Thunder
# engine being available, with a 30 MB module archive from the loopback content server (goal:
# under 2 s). The archive is the build's module folder plus padding up to 30 MB.
#
# Measured: the worker started with the "addfw" action (module check, provisioning, firewall
# step, second module check, quit), then a one-file download that the Thunder engine takes.
# usage: bench/provision/provision_time.sh BUILD_DIR   (BUILD_DIR/client must be installed)
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
work="$(mktemp -d /tmp/nuvo-provision-bench-XXXXXX)"
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/run" "$work/config/NuvoGame5/data" "$work/content/nuvogame" "$work/module"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
cp -a "$build/client" "$work/client"
cp -a "$work/client/plugin/xunlei/." "$work/module/"
rm -rf "$work/client/plugin/xunlei"
( cd "$work/module"
  head -c $((28 * 1024 * 1024)) /dev/urandom > download/padding.bin
  gcab -c -z "$work/content/nuvogame/XlModule.cab" xldl.dll $(find download -type f | sort) )
echo "archive: $(stat -c %s "$work/content/nuvogame/XlModule.cab") bytes"

"$build/tools/content-server/nuvo-content-server" --root "$work/content" --port 0 \
  --port-file "$work/port" > "$work/content.log" &
server=$!
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.01; done
export NUVO_CONTENT_HOST="127.0.0.1:$(cat "$work/port")"

start=$(date +%s.%N)
"$work/client/NuvoDownHost" -action:addfw
provisioned=$(date +%s.%N)
echo "provisioning run (addfw): $(python3 -c "print(f'{$provisioned - $start:.3f}')") s"
[ -f "$work/client/plugin/xunlei/xldl.dll" ] || { echo "module not unpacked" >&2; exit 1; }
