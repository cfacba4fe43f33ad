#!/usr/bin/env bash
# scripts/lib/processes.sh, which the bench and the shell test beds share:
# processes stopped by their PID, TERM and then KILL; waits for a port
# that end, with the reason, when nothing listens or the process is gone;
# free ports held by one script at a time.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../../scripts/lib/processes.sh
scratch=$(mktemp -d /tmp/cwmp-processes-test-XXXXXX)
listener_pid=
trap '[ -z "$listener_pid" ] || { kill -KILL "$listener_pid"; wait "$listener_pid"; } 2>/dev/null; rm -rf -- "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check WHY EXPECTED_STATUS EXPECTED_MESSAGE COMMAND...: COMMAND in a
# shell of its own with the library loaded, ended after 20 s; its status,
# and its messages holding EXPECTED_MESSAGE (empty: any).
check() {
  local why=$1 expected=$2 message=$3
  shift 3
  timeout -s KILL 20 bash -c 'log() { echo "$*" >&2; }; die() { log "$*"; exit 1; }; source "$0"; "$@"' \
    "$lib" "$@" >"$scratch/out" 2>&1
  local status=$?
  [ "$status" = "$expected" ] || fail "$why (status $status, expected $expected): $(cat "$scratch/out")"
  [ -z "$message" ] || grep -qF -- "$message" "$scratch/out" || fail "$why: no \"$message\" in: $(cat "$scratch/out")"
}

# A port nobody listens on: a free one, given up again.
idle_port=$( (log() { :; }; die() { exit 1; }; source "$lib"; free_port; release_ports) )
[ -n "$idle_port" ] || fail "free_port gave no port"

# A listener on a port of its own, for the waits that succeed.
python3 -c 'import socket,sys,time
s=socket.socket(); s.bind(("127.0.0.1",0)); s.listen(); print(s.getsockname()[1], flush=True); time.sleep(60)' \
  >"$scratch/listener" &
listener_pid=$!
for _ in $(seq 50); do [ -s "$scratch/listener" ] && break; sleep 0.1; done
open_port=$(cat "$scratch/listener")

# It would end by itself after 10 s, leaving a mark: no mark, it was killed.
stops_ignoring_term() {
  start_bg stubborn "$scratch" bash -c 'trap "" TERM; for _ in $(seq 100); do sleep 0.1; done; touch ended' \
    >/dev/null 2>&1
  local pid=${STARTED_PID[stubborn]}
  sleep 0.3
  stop_started stubborn 1
  ! kill -0 "$pid" 2>/dev/null && [ ! -e "$scratch/ended" ] && [ -z "${STARTED_PID[stubborn]:-}" ]
}
# It marks the TERM it got; a KILL leaves no mark.
stops_on_term() {
  start_bg quick "$scratch" bash -c 'trap "touch termed; kill \$!; exit 0" TERM; sleep 60 & wait' >/dev/null 2>&1
  local pid=${STARTED_PID[quick]}
  sleep 0.3
  stop_started quick 5
  ! kill -0 "$pid" 2>/dev/null && [ -e "$scratch/termed" ]
}
waits_for_a_listener() { wait_port 127.0.0.1 "$open_port" "the listener" 5; }
ends_with_the_process() {
  start_bg short "$scratch" sleep 0.2 >/dev/null 2>&1
  wait_port 127.0.0.1 "$idle_port" "the short one" 30 "${STARTED_PID[short]}"
}
output_follows_the_call() {
  start_bg talker "$scratch" echo said >"$scratch/talker.log" 2>&1
  wait "${STARTED_PID[talker]}"
  [ "$(cat "$scratch/talker.log")" = said ]
}
one_holder_per_port() {
  local port
  port=$(free_port)
  [ "$(cat "$TESTBED_PORT_CLAIMS/$port")" = "$$" ] || return 1
  release_ports
  [ ! -e "$TESTBED_PORT_CLAIMS/$port" ]
}

export scratch idle_port open_port
export -f stops_ignoring_term stops_on_term waits_for_a_listener ends_with_the_process output_follows_the_call \
  one_holder_per_port
check "a process that ignores TERM is killed after the time given" 0 "did not stop in 1s, killing it" stops_ignoring_term
check "a process is sent TERM first" 0 "" stops_on_term
check "stopping a name never started does nothing" 0 "" stop_started nobody
check "a port that listens ends the wait" 0 "" waits_for_a_listener
check "nothing listening ends the wait at the time given" 1 "does not listen on 127.0.0.1:$idle_port after 1s" \
  wait_port 127.0.0.1 "$idle_port" "nobody" 1
check "a process that ends ends the wait at once" 1 "the short one ended before listening on 127.0.0.1:$idle_port" \
  ends_with_the_process
check "a started process writes where the call redirects" 0 "" output_follows_the_call
check "a free port is held by this script until released" 0 "" one_holder_per_port

[ "$failures" = 0 ] && echo "processes: all cases pass"
exit $(( failures > 0 ))
