# shellcheck shell=bash disable=SC2154
# bench/lib/processes.sh: processes run.sh starts, each stopped by its PID
# (never by name). Sourced by run.sh; needs die() and say().

started_pids=()

# stop_pid PID: TERM, wait up to 5 s, then KILL.
stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

stop_started() {
  local pid
  for pid in "${started_pids[@]}"; do stop_pid "$pid"; done
  started_pids=()
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_port PORT PID: until the port accepts, at most 10 s, while PID lives.
wait_port() {
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# on_cpus CPUS COMMAND...: COMMAND pinned to CPUS (taskset list), or as it
# is when CPUS is empty.
on_cpus() {
  local cpus=$1
  shift
  if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
}

# start_process NAME PORT WORKDIR CPUS COMMAND...: starts COMMAND in WORKDIR
# (pinned to CPUS unless empty), output to WORKDIR/stdout.txt and
# stderr.txt, waits until it listens on PORT; sets $last_pid.
start_process() {
  local name=$1 port=$2 dir=$3 cpus=$4
  shift 4
  port_free "$port" || die "$name: port $port already in use"
  mkdir -p -- "$dir"
  # taskset execs the command: the PID stays the command's own.
  (
    cd -- "$dir" || exit 1
    exec >>"$dir/stdout.txt" 2>>"$dir/stderr.txt"
    if [ -n "$cpus" ]; then exec taskset -c "$cpus" "$@"; else exec "$@"; fi
  ) &
  last_pid=$!
  started_pids+=("$last_pid")
  wait_port "$port" "$last_pid" || die "$name did not listen on $port: see $dir/stderr.txt"
}
