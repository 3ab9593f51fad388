#!/usr/bin/env bash
# Peers for swarm runs, shared by the swarm tests (on loopback) and the swarm lab (each in a
# network namespace): opentracker, Transmission daemons and our workers through nuvo-client.
# Every function takes the place to run in as SWARM_RUN (empty here; "ip netns exec NS" in the
# lab) and writes the process ids it starts into SWARM_PIDS (a file), so that the caller ends
# exactly what it started with swarm_stop_all.
#
#   swarm_tracker_start DIR ADDR PORT HASH...     opentracker for these info-hashes only
#   swarm_transmission_start DIR ADDR RPC PEER    a daemon bound to ADDR (or any), RPC on
#                                                 127.0.0.1:RPC
#   swarm_transmission_add RPC TORRENT FOLDER     seeds when FOLDER holds the file, else fetches
#   swarm_transmission_done RPC                   whether its one torrent is complete
#   swarm_worker_start DIR ID URL SAVE            nuvo-client start ... --watch with folders of
#                                                 its own under DIR: a worker of its own
#   swarm_wait_files SECONDS FILE...              until every file exists (or the time is up)
# SWARM_TRANSMISSION_UTP=false keeps Transmission daemons started afterwards on TCP.
SWARM_RUN="${SWARM_RUN:-}"

swarm_missing_tools() {  # prints the tools of the list that are not installed
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || printf '%s ' "$tool"; done
}

swarm_remember() { echo "$1" >>"$SWARM_PIDS"; }

swarm_stop_all() {
  local pid
  [ -n "${SWARM_PIDS:-}" ] && [ -f "$SWARM_PIDS" ] || return 0
  for pid in $(cat "$SWARM_PIDS"); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in $(cat "$SWARM_PIDS"); do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in $(cat "$SWARM_PIDS"); do kill -KILL "$pid" 2>/dev/null || true; done
  : >"$SWARM_PIDS"
}

swarm_poll() {  # SECONDS COMMAND...: polls every 0.1 s until the command succeeds
  local tries=$(($1 * 10)); shift
  while [ "$tries" -gt 0 ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; tries=$((tries - 1)); done
  return 1
}

swarm_tracker_start() {
  local dir="$1" addr="$2" port="$3"; shift 3
  mkdir -p "$dir"
  printf '%s\n' "$@" >"$dir/whitelist"
  chmod 755 "$dir"; chmod 644 "$dir/whitelist"
  # Debian's build tracks only listed info-hashes. As root it chroots into -d and drops to
  # nobody, so the list is named from inside; as a user it stays where it is.
  local list="$dir/whitelist"
  [ "$(id -u)" = 0 ] && list=/whitelist
  (cd "$dir" && exec $SWARM_RUN opentracker -i "$addr" -p "$port" -P "$port" -d "$dir" -w "$list" \
    </dev/null >"$dir/tracker.log" 2>&1) &
  swarm_remember $!
  swarm_poll 10 $SWARM_RUN curl -s -o /dev/null "http://$addr:$port/scrape"
}

swarm_transmission_start() {
  local dir="$1" addr="$2" rpc="$3" peer="$4"
  mkdir -p "$dir/config" "$dir/files"
  # Transmission's tracker requests go out from ADDR too; without one it takes the system's.
  local bind=""
  [ "$addr" != any ] && bind="  \"bind-address-ipv4\": \"$addr\","
  cat >"$dir/config/settings.json" <<JSON
{
$bind
  "peer-port": $peer,
  "peer-port-random-on-start": false,
  "port-forwarding-enabled": false,
  "dht-enabled": false,
  "lpd-enabled": false,
  "pex-enabled": true,
  "utp-enabled": ${SWARM_TRANSMISSION_UTP:-true},
  "encryption": 1,
  "rpc-enabled": true,
  "rpc-bind-address": "127.0.0.1",
  "rpc-port": $rpc,
  "rpc-authentication-required": false,
  "rpc-whitelist-enabled": false,
  "rpc-host-whitelist-enabled": false,
  "download-dir": "$dir/files",
  "incomplete-dir-enabled": false,
  "rename-partial-files": true,
  "start-added-torrents": true,
  "ratio-limit-enabled": false,
  "idle-seeding-limit-enabled": false,
  "speed-limit-up-enabled": false,
  "speed-limit-down-enabled": false,
  "message-level": 1
}
JSON
  $SWARM_RUN transmission-daemon -f -g "$dir/config" </dev/null >"$dir/daemon.log" 2>&1 &
  swarm_remember $!
  swarm_poll 10 $SWARM_RUN transmission-remote "127.0.0.1:$rpc" -l
}

swarm_transmission_add() {
  $SWARM_RUN transmission-remote "127.0.0.1:$1" -a "$2" -w "$3" >/dev/null
}

swarm_transmission_done() {
  $SWARM_RUN transmission-remote "127.0.0.1:$1" -t all -i 2>/dev/null | grep -q 'Percent Done: 100%'
}

swarm_worker_start() {
  local dir="$1" id="$2" url="$3" save="$4"
  mkdir -p "$dir/config/NuvoGame5/data" "$dir/config/NuvoGame5/temp" "$dir/home"
  mkdir -p -m 700 "$dir/run"
  # The worker's single-instance lock and IPC endpoints live in XDG_RUNTIME_DIR and its data in
  # XDG_CONFIG_HOME, so each folder set is a worker of its own.
  (exec $SWARM_RUN env XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" HOME="$dir/home" \
    NUVO_RELAY_LOG="$dir/relay.log" "$SWARM_CLIENT/nuvo-client" start "$id" "$url" "$save" --watch \
    </dev/null >"$dir/reports.log" 2>"$dir/client.err") &
  swarm_remember $!
}

swarm_wait_files() {
  local seconds="$1" f; shift
  local deadline=$((SECONDS + seconds))
  for f in "$@"; do
    while [ ! -e "$f" ]; do
      [ "$SECONDS" -ge "$deadline" ] && return 1
      sleep 0.05
    done
  done
}
