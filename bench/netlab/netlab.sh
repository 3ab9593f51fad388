#!/usr/bin/env bash
# A two-host network lab for download benchmarks: a server namespace and a client namespace
# joined by a vde link that delays both directions (wirefilter; this kernel has no netem), with
# optional random loss on the client's side (nftables numgen). nginx serves a folder in the
# server namespace on two ports: a plain server and one limited per connection. Everything the lab
# makes (namespaces, taps, vde processes, nginx, the work folder) goes on exit and on Ctrl-C.
#
# As a command:   bench/netlab/netlab.sh SCENARIO WWW_DIR -- COMMAND...
#   runs COMMAND in the client namespace with NETLAB_URL and NETLAB_LIMITED_URL set (the two
#   servers' roots, no trailing slash).
# As a library:   source bench/netlab/netlab.sh; netlab_up SCENARIO WWW_DIR; netlab_exec CMD...;
#   netlab_down (call it from the caller's EXIT, INT and TERM traps).
#
# Scenarios: plain (no delay), rtt50, rtt100loss1 (100 ms RTT, 1 % loss), rtt50limit2
# (50 ms RTT; the limited server sends 2 MiB/s per connection). Needs root, iproute2, vde2,
# nftables and nginx. Traffic stays between the two namespaces' addresses.

NETLAB_SERVER_ADDR=10.231.0.1
NETLAB_CLIENT_ADDR=10.231.0.2
NETLAB_PLAIN_PORT=8080
NETLAB_LIMITED_PORT=8081

netlab_scenario() {
  # Prints "ONE_WAY_DELAY_MS LOSS_PERCENT LIMIT_PER_CONNECTION" for a scenario.
  case "$1" in
    plain) echo "0 0 0" ;;
    rtt50) echo "25 0 0" ;;
    rtt100loss1) echo "50 1 0" ;;
    rtt50limit2) echo "25 0 2m" ;;
    *) return 1 ;;
  esac
}

netlab_down() {
  local ns pid
  [ -n "${NETLAB_DIR:-}" ] || return 0
  for ns in "${NETLAB_SERVER_NS:-}" "${NETLAB_CLIENT_NS:-}"; do
    [ -n "$ns" ] && ip netns list 2>/dev/null | grep -qw "$ns" || continue
    # Everything still running inside a namespace of ours was started by the lab.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  done
  for pid in $(cat "$NETLAB_DIR"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  sleep 0.2
  for ns in "${NETLAB_SERVER_NS:-}" "${NETLAB_CLIENT_NS:-}"; do
    [ -n "$ns" ] || continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
  done
  rm -rf "$NETLAB_DIR"
  NETLAB_DIR=""
}

netlab_wait_for() {  # up to 10 s for a command to succeed
  local i
  for i in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

netlab_up() {
  local scenario="$1" www="$2" delay loss limit
  read -r delay loss limit < <(netlab_scenario "$scenario") || {
    echo "netlab: unknown scenario $scenario" >&2; return 2; }
  for tool in ip vde_switch wirefilter nft nginx; do
    command -v "$tool" >/dev/null || { echo "netlab: missing $tool" >&2; return 2; }
  done
  NETLAB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/netlab.XXXXXX")
  NETLAB_SERVER_NS="nlS$$"
  NETLAB_CLIENT_NS="nlC$$"
  chmod 755 "$NETLAB_DIR"
  mkdir -p "$NETLAB_DIR/tmp" "$NETLAB_DIR/vde"
  ip netns add "$NETLAB_SERVER_NS" && ip netns add "$NETLAB_CLIENT_NS" || return 1
  ip -n "$NETLAB_SERVER_NS" link set lo up
  ip -n "$NETLAB_CLIENT_NS" link set lo up
  # The server's tap belongs to a hub; wirefilter joins the hub to the client's tap, so every
  # frame between the two crosses the filter.
  ip netns exec "$NETLAB_SERVER_NS" vde_switch --daemon --hub --tap nltap0 \
    --sock "$NETLAB_DIR/vde" --pidfile "$NETLAB_DIR/switch.pid" </dev/null >"$NETLAB_DIR/switch.log" 2>&1
  netlab_wait_for test -S "$NETLAB_DIR/vde/ctl" || { echo "netlab: vde_switch did not start" >&2; return 1; }
  local filter=(wirefilter -v "$NETLAB_DIR/vde:tap://nltap1")
  [ "$delay" -gt 0 ] && filter+=(-d "$delay")
  # wirefilter reads commands on its standard input; an idle pipe keeps it running.
  ip netns exec "$NETLAB_CLIENT_NS" setsid -f sh -c \
    "echo \$\$ > '$NETLAB_DIR/filter.pid'; sleep infinity | ${filter[*]}" </dev/null >"$NETLAB_DIR/filter.log" 2>&1
  netlab_wait_for ip -n "$NETLAB_CLIENT_NS" link show nltap1 || { echo "netlab: wirefilter did not start" >&2; return 1; }
  ip -n "$NETLAB_SERVER_NS" addr add "$NETLAB_SERVER_ADDR/24" dev nltap0
  ip -n "$NETLAB_SERVER_NS" link set nltap0 up
  ip -n "$NETLAB_CLIENT_NS" addr add "$NETLAB_CLIENT_ADDR/24" dev nltap1
  ip -n "$NETLAB_CLIENT_NS" link set nltap1 up
  if [ "$loss" -gt 0 ]; then
    # Loss on what the client receives: the data direction of a download.
    ip netns exec "$NETLAB_CLIENT_NS" nft -f - <<NFT
table inet netlab {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "nltap1" numgen random mod 100 < $loss drop
  }
}
NFT
  fi
  local limit_line=""
  [ "$limit" != 0 ] && limit_line="limit_rate $limit;"
  cat >"$NETLAB_DIR/nginx.conf" <<CONF
daemon off;
worker_processes 2;
error_log $NETLAB_DIR/error.log;
pid $NETLAB_DIR/nginx.pid;
events { worker_connections 256; }
http {
  log_format bytes '\$server_port \$request_uri \$status \$body_bytes_sent';
  access_log $NETLAB_DIR/access.log bytes;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $NETLAB_DIR/tmp; proxy_temp_path $NETLAB_DIR/tmp;
  fastcgi_temp_path $NETLAB_DIR/tmp; uwsgi_temp_path $NETLAB_DIR/tmp; scgi_temp_path $NETLAB_DIR/tmp;
  server { listen $NETLAB_SERVER_ADDR:$NETLAB_PLAIN_PORT; root $www; }
  server { listen $NETLAB_SERVER_ADDR:$NETLAB_LIMITED_PORT; root $www; $limit_line }
}
CONF
  ip netns exec "$NETLAB_SERVER_NS" nginx -c "$NETLAB_DIR/nginx.conf" -p "$NETLAB_DIR" \
    </dev/null >"$NETLAB_DIR/nginx.log" 2>&1 &
  NETLAB_URL="http://$NETLAB_SERVER_ADDR:$NETLAB_PLAIN_PORT"
  NETLAB_LIMITED_URL="http://$NETLAB_SERVER_ADDR:$NETLAB_LIMITED_PORT"
  export NETLAB_URL NETLAB_LIMITED_URL
  netlab_wait_for netlab_exec curl -s -o /dev/null "$NETLAB_URL/" || {
    echo "netlab: nginx does not answer" >&2; cat "$NETLAB_DIR/error.log" >&2; return 1; }
}

# Runs a command in the client namespace.
netlab_exec() { ip netns exec "$NETLAB_CLIENT_NS" "$@"; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 4 ] && [ "$3" = "--" ] || {
    echo "usage: $0 SCENARIO WWW_DIR -- COMMAND..." >&2; exit 2; }
  scenario="$1"; www="$(cd "$2" && pwd)"; shift 3
  trap netlab_down EXIT
  trap 'netlab_down; exit 130' INT TERM
  netlab_up "$scenario" "$www"
  netlab_exec "$@"
fi
