#!/usr/bin/env bash
# A swarm lab: one origin namespace behind a delayed (optionally lossy) link, and host
# namespaces on one bridge, each a machine of its own (address, ports, processes).
#
#   origin 10.232.0.1 ── vde hub ── wirefilter (delay) ── tap ─┐ bridge (namespace slB<pid>)
#   host i 10.232.1.i ── veth ─────────────────────────────────┤ full speed between hosts
#
# The origin runs nginx (the file and its .torrent: the web seed; port 8080, also on its own
# loopback) and opentracker (port 6969; this build tracks only the info-hashes it is given).
# Hosts reach each other at full speed and the origin across the filter, as peers on one LAN
# reach a distant server. Everything the lab makes goes on swarmlab_down.
#
# As a library:  source bench/swarm/swarmlab.sh
#                swarmlab_up ONE_WAY_DELAY_MS LOSS_PERCENT WWW_DIR HOSTS INFO_HASH_FILE
#                swarmlab_exec HOST_INDEX CMD...   (or swarmlab_origin_exec CMD...)
#                swarmlab_origin_bytes             (bytes nginx sent for the lab file so far)
#                swarmlab_down                     (from the caller's EXIT, INT and TERM traps)
# Loss drops that share of what the origin sends (the data direction). Needs root, iproute2,
# vde2, nftables (for loss), nginx and opentracker.

SWARMLAB_ORIGIN_ADDR=10.232.0.1
SWARMLAB_WEB_PORT=8080
SWARMLAB_TRACKER_PORT=6969

swarmlab_host_addr() { echo "10.232.1.$1"; }
swarmlab_host_ns() { echo "slH$$-$1"; }

swarmlab_down() {
  local ns pid
  [ -n "${SWARMLAB_DIR:-}" ] || return 0
  for ns in $SWARMLAB_NAMESPACES; do
    # Everything still running inside a namespace of ours was started by the lab.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  done
  for pid in $(cat "$SWARMLAB_DIR"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  sleep 0.3
  for ns in $SWARMLAB_NAMESPACES; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
  done
  rm -rf "$SWARMLAB_DIR"
  SWARMLAB_DIR=""
  SWARMLAB_NAMESPACES=""
}

swarmlab_wait_for() {  # up to 10 s for a command to succeed
  local i
  for i in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

swarmlab_exec() { local i="$1"; shift; ip netns exec "$(swarmlab_host_ns "$i")" "$@"; }
swarmlab_origin_exec() { ip netns exec "$SWARMLAB_ORIGIN_NS" "$@"; }

# The bytes nginx has sent (headers included) for every request since the lab came up or since
# the last swarmlab_reset_origin_log.
swarmlab_origin_bytes() {
  awk '{ s += $NF } END { printf "%.0f\n", s }' "$SWARMLAB_DIR/access.log" 2>/dev/null || echo 0
}
swarmlab_reset_origin_log() {
  : >"$SWARMLAB_DIR/access.log"
  kill -USR1 "$(cat "$SWARMLAB_DIR/nginx.pid")" 2>/dev/null || true  # reopen the log
}

swarmlab_add_host() {
  local i="$1" ns
  ns="$(swarmlab_host_ns "$i")"
  ip netns add "$ns" || return 1
  SWARMLAB_NAMESPACES+=" $ns"
  ip -n "$ns" link set lo up
  ip -n "$SWARMLAB_BRIDGE_NS" link add "vh$i" type veth peer name eth0 netns "$ns" || return 1
  ip -n "$SWARMLAB_BRIDGE_NS" link set "vh$i" master br0 up
  ip -n "$ns" addr add "$(swarmlab_host_addr "$i")/16" dev eth0
  ip -n "$ns" link set eth0 up
}

swarmlab_up() {
  local delay="$1" loss="$2" www="$3" hosts="$4" hashes="$5" i
  for tool in ip vde_switch wirefilter nginx opentracker; do
    command -v "$tool" >/dev/null || { echo "swarmlab: missing $tool" >&2; return 2; }
  done
  SWARMLAB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/swarmlab.XXXXXX")
  SWARMLAB_BRIDGE_NS="slB$$"
  SWARMLAB_ORIGIN_NS="slO$$"
  SWARMLAB_NAMESPACES="$SWARMLAB_BRIDGE_NS $SWARMLAB_ORIGIN_NS"
  chmod 755 "$SWARMLAB_DIR"
  mkdir -p "$SWARMLAB_DIR/tmp" "$SWARMLAB_DIR/vde"
  ip netns add "$SWARMLAB_BRIDGE_NS" && ip netns add "$SWARMLAB_ORIGIN_NS" || return 1
  ip -n "$SWARMLAB_BRIDGE_NS" link set lo up
  ip -n "$SWARMLAB_ORIGIN_NS" link set lo up
  ip -n "$SWARMLAB_BRIDGE_NS" link add br0 type bridge
  ip -n "$SWARMLAB_BRIDGE_NS" link set br0 up
  # The origin's tap belongs to a hub; wirefilter joins the hub to a tap on the bridge, so every
  # frame between the origin and the hosts crosses the filter (this kernel has no netem).
  ip netns exec "$SWARMLAB_ORIGIN_NS" vde_switch --daemon --hub --tap sltap0 \
    --sock "$SWARMLAB_DIR/vde" --pidfile "$SWARMLAB_DIR/switch.pid" </dev/null >"$SWARMLAB_DIR/switch.log" 2>&1
  swarmlab_wait_for test -S "$SWARMLAB_DIR/vde/ctl" || { echo "swarmlab: vde_switch did not start" >&2; return 1; }
  local filter=(wirefilter -v "$SWARMLAB_DIR/vde:tap://sltap1")
  [ "$delay" -gt 0 ] && filter+=(-d "$delay")
  # wirefilter reads commands on its standard input; an idle pipe keeps it running.
  ip netns exec "$SWARMLAB_BRIDGE_NS" setsid -f sh -c \
    "echo \$\$ > '$SWARMLAB_DIR/filter.pid'; sleep infinity | ${filter[*]}" </dev/null >"$SWARMLAB_DIR/filter.log" 2>&1
  swarmlab_wait_for ip -n "$SWARMLAB_BRIDGE_NS" link show sltap1 || { echo "swarmlab: wirefilter did not start" >&2; return 1; }
  ip -n "$SWARMLAB_BRIDGE_NS" link set sltap1 master br0 up
  ip -n "$SWARMLAB_ORIGIN_NS" addr add "$SWARMLAB_ORIGIN_ADDR/16" dev sltap0
  ip -n "$SWARMLAB_ORIGIN_NS" link set sltap0 up
  if [ "$loss" -gt 0 ]; then
    command -v nft >/dev/null || { echo "swarmlab: missing nft" >&2; return 2; }
    ip netns exec "$SWARMLAB_ORIGIN_NS" nft -f - <<NFT
table inet swarmlab {
  chain output {
    type filter hook output priority 0; policy accept;
    oifname "sltap0" numgen random mod 100 < $loss drop
  }
}
NFT
  fi
  for i in $(seq "$hosts"); do swarmlab_add_host "$i" || return 1; done
  cat >"$SWARMLAB_DIR/nginx.conf" <<CONF
daemon off;
worker_processes 4;
error_log $SWARMLAB_DIR/error.log;
pid $SWARMLAB_DIR/nginx.pid;
events { worker_connections 1024; }
http {
  log_format sent '\$remote_addr \$request_uri \$status \$bytes_sent';
  access_log $SWARMLAB_DIR/access.log sent;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $SWARMLAB_DIR/tmp; proxy_temp_path $SWARMLAB_DIR/tmp;
  fastcgi_temp_path $SWARMLAB_DIR/tmp; uwsgi_temp_path $SWARMLAB_DIR/tmp; scgi_temp_path $SWARMLAB_DIR/tmp;
  server { listen $SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT; listen 127.0.0.1:$SWARMLAB_WEB_PORT; root $www; }
}
CONF
  ip netns exec "$SWARMLAB_ORIGIN_NS" nginx -c "$SWARMLAB_DIR/nginx.conf" -p "$SWARMLAB_DIR" \
    </dev/null >"$SWARMLAB_DIR/nginx.log" 2>&1 &
  echo $! >"$SWARMLAB_DIR/nginx-main.pid"
  # opentracker chroots into -d and drops to nobody: the whitelist is read from inside.
  mkdir -p "$SWARMLAB_DIR/tracker"
  cp "$hashes" "$SWARMLAB_DIR/tracker/whitelist"
  chmod 755 "$SWARMLAB_DIR/tracker"; chmod 644 "$SWARMLAB_DIR/tracker/whitelist"
  ip netns exec "$SWARMLAB_ORIGIN_NS" opentracker -i "$SWARMLAB_ORIGIN_ADDR" -p "$SWARMLAB_TRACKER_PORT" \
    -P "$SWARMLAB_TRACKER_PORT" -d "$SWARMLAB_DIR/tracker" -w /whitelist \
    </dev/null >"$SWARMLAB_DIR/tracker.log" 2>&1 &
  echo $! >"$SWARMLAB_DIR/tracker.pid"
  SWARMLAB_WEB_URL="http://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_WEB_PORT"
  SWARMLAB_TRACKER_URL="http://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_TRACKER_PORT/announce"
  export SWARMLAB_WEB_URL SWARMLAB_TRACKER_URL
  swarmlab_wait_for swarmlab_exec 1 curl -s -o /dev/null "$SWARMLAB_WEB_URL/" || {
    echo "swarmlab: nginx does not answer" >&2; cat "$SWARMLAB_DIR/error.log" >&2; return 1; }
  swarmlab_wait_for swarmlab_exec 1 curl -s -o /dev/null "http://$SWARMLAB_ORIGIN_ADDR:$SWARMLAB_TRACKER_PORT/stats" || {
    echo "swarmlab: opentracker does not answer" >&2; cat "$SWARMLAB_DIR/tracker.log" >&2; return 1; }
}
