# shellcheck shell=bash
# scripts/lib/processes.sh: the processes a bench or test script starts,
# each recorded by its PID and stopped by that PID, never by name; waiting
# for a port and picking a free one. Sourced by bench/lib/processes.sh
# (bench/run.sh) and tests/support/testbed.sh (the shell test beds); the
# script that sources it defines log MESSAGE and die MESSAGE (log, then
# exit 1) first.

declare -gA STARTED_PID=()

# port_open HOST PORT: whether something accepts connections there.
port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# wait_port HOST PORT WHAT [SECONDS [PID]]: until something listens there,
# at most SECONDS (10); with PID, the wait ends at once when that process
# has ended. Dies with WHAT when nothing came.
wait_port() {
  local host=$1 port=$2 what=$3 limit=${4:-10} pid=${5:-}
  local deadline=$((SECONDS + limit))
  until port_open "$host" "$port"; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then die "$what ended before listening on $host:$port"; fi
    [ "$SECONDS" -lt "$deadline" ] || die "$what does not listen on $host:$port after ${limit}s"
    sleep 0.05
  done
}

# free_port: prints a TCP port of 127.0.0.1 that nothing listens on and no
# other script holds. 20000-32000: away from the well-known Zabbix and
# PostgreSQL ports, below the kernel's ephemeral ports and 32768, the
# highest ListenPort zabbix_server accepts, and apart from the C++ test
# harness's 10000-18499 and the bench's fixed 18080-18199.
#
# The port is held from here to the end of this script by a file named
# after it that holds the script's PID ($$, the same in a command
# substitution), made only where no such file is: two scripts never take
# one port in the moment before their servers listen (the collector and
# HAProxy set SO_REUSEPORT and would share it without a word). A file of a
# script that has ended is removed and its port left for a later pick.
TESTBED_PORT_CLAIMS=/tmp/cwmp-test-ports
free_port() {
  local port holder
  mkdir -p -m 1777 "$TESTBED_PORT_CLAIMS" || die "cannot make $TESTBED_PORT_CLAIMS, where scripts hold their ports"
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 12000))
    port_open 127.0.0.1 "$port" && continue
    if (set -C && echo "$$" >"$TESTBED_PORT_CLAIMS/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
    holder=$(cat "$TESTBED_PORT_CLAIMS/$port" 2>/dev/null)
    if [ -n "$holder" ] && ! kill -0 "$holder" 2>/dev/null; then rm -f "$TESTBED_PORT_CLAIMS/$port"; fi
  done
  die "no free port found"
}

# release_ports: gives up the ports this script holds.
release_ports() {
  local claim
  for claim in "$TESTBED_PORT_CLAIMS"/*; do
    [ "$(cat "$claim" 2>/dev/null)" = "$$" ] && rm -f "$claim"
  done
  return 0
}

# start_bg NAME DIR COMMAND...: runs COMMAND in DIR in the background, its
# PID in STARTED_PID[NAME]. Its output goes where the call's does: redirect
# the call (start_bg web "$dir" server >"$dir/web.log" 2>&1). A script that
# starts a process in its own way records it in STARTED_PID itself.
start_bg() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && exec "$@") &
  STARTED_PID[$name]=$!
}

# stop_pid PID [SECONDS [WHAT]]: SIGTERM, up to SECONDS (10) for it to end,
# then SIGKILL, said in the log with WHAT (default "process").
stop_pid() {
  local pid=$1 limit=${2:-10} what=${3:-process}
  kill -TERM "$pid" 2>/dev/null || return 0
  local deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      log "$what ($pid) did not stop in ${limit}s, killing it"
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
}

# stop_started NAME [SECONDS]: stop_pid of the process started as NAME,
# which is forgotten.
stop_started() {
  local name=$1 pid=${STARTED_PID[$1]:-}
  [ -n "$pid" ] || return 0
  unset "STARTED_PID[$name]"
  stop_pid "$pid" "${2:-10}" "$name"
}

# kill_started NAME: SIGKILL at once, as a crash.
kill_started() {
  local pid=${STARTED_PID[$1]:-}
  [ -n "$pid" ] || return 0
  unset "STARTED_PID[$1]"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

stop_all_started() {
  local name
  for name in "${!STARTED_PID[@]}"; do stop_started "$name"; done
}
