# Helpers of the deployment tests (front proxy, balancer, several
# instances). Sourced. Every process is started here, recorded by its PID
# and stopped by that PID; all files live under one temporary directory.

SKIP_CODE=77
declare -A STARTED_PID=()

say() { printf '[%s %s] %s\n' "$TEST_NAME" "$(date +%T)" "$*" >&2; }
die() { say "FAIL: $*"; exit 1; }
skip() { say "SKIP: $*"; exit "$SKIP_CODE"; }

# make_work_dir: WORK, removed on exit unless CWMP_DEPLOY_KEEP=1.
make_work_dir() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/cwmp-$TEST_NAME.XXXXXX")
  chmod 755 "$WORK"
  trap cleanup EXIT
}

cleanup() {
  local name
  for name in "${!STARTED_PID[@]}"; do stop_started "$name"; done
  if [ "${CWMP_DEPLOY_KEEP:-0}" = 1 ]; then say "kept $WORK"; else rm -rf "$WORK"; fi
}

# start_bg NAME DIR COMMAND...: runs COMMAND in DIR, output in DIR/NAME.log.
start_bg() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && exec "$@") >"$WORK/$name.log" 2>&1 &
  STARTED_PID[$name]=$!
}

# stop_started NAME [SIGNAL]: signal (TERM by default), wait, then KILL.
stop_started() {
  local name=$1 signal=${2:-TERM} pid=${STARTED_PID[$1]:-}
  [ -n "$pid" ] || return 0
  unset "STARTED_PID[$name]"
  kill "-$signal" "$pid" 2>/dev/null || return 0
  local deadline=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || { kill -KILL "$pid" 2>/dev/null; break; }
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
}

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# wait_port HOST PORT WHAT: up to 10 s.
wait_port() {
  local deadline=$((SECONDS + 10))
  until port_open "$1" "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || die "$3 does not listen on $1:$2"
    sleep 0.05
  done
}

# A fresh landing directory of a collector test build (spool and senders).
fresh_var_dir() {
  rm -rf "$1"
  mkdir -p "$1/json_data"
}

# Sender lines under a prefix (all files), and device documents in a dir.
sender_lines() { cat "$1"* 2>/dev/null | wc -l; }
documents() { cat "$1"/* 2>/dev/null | grep -c '^    "_id": ' || true; }
