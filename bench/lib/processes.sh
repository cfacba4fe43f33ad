# shellcheck shell=bash disable=SC2154
# bench/lib/processes.sh: the processes run.sh starts. Starting, stopping
# by PID (never by name) and waiting for a port are
# scripts/lib/processes.sh's, which the shell test beds share; here only
# what the bench adds: pinning to CPUs. Sourced by run.sh; needs die() and
# say().

log() { say "$*"; }
# shellcheck source=../../scripts/lib/processes.sh
source "$here/../scripts/lib/processes.sh"

# on_cpus CPUS COMMAND...: COMMAND pinned to CPUS (taskset list), or as it
# is when CPUS is empty.
on_cpus() {
  local cpus=$1
  shift
  if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
}

# start_process NAME PORT WORKDIR CPUS COMMAND...: starts COMMAND in WORKDIR
# as NAME (STARTED_PID), pinned to CPUS unless empty, output to
# WORKDIR/stdout.txt and stderr.txt, and waits until it listens on PORT;
# sets $last_pid. Stopped by stop_started NAME.
start_process() {
  local name=$1 port=$2 dir=$3 cpus=$4
  shift 4
  ! port_open 127.0.0.1 "$port" || die "$name: port $port already in use"
  mkdir -p -- "$dir"
  # taskset execs the command: the PID stays the command's own.
  local pin=()
  [ -z "$cpus" ] || pin=(taskset -c "$cpus")
  start_bg "$name" "$dir" "${pin[@]}" "$@" >>"$dir/stdout.txt" 2>>"$dir/stderr.txt"
  last_pid=${STARTED_PID[$name]}
  wait_port 127.0.0.1 "$port" "$name (see $dir/stderr.txt)" 10 "$last_pid"
}
