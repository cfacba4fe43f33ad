#!/usr/bin/env bash
# The packaged logrotate rule against a debug-logs build of the collector:
# with copytruncate, the runtime's RECV.log, SENT.log and TEST.log (opened
# for append, some kept open by the listening context) go on at the start
# of the truncated file, with no hole of NUL bytes where the old content
# was, and the rotated copy holds what came before.
#
#   logrotate_test.sh --collector BIN --port PORT --var-dir DIR --rule FILE --debug-logs ON|OFF
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

COLLECTOR= PORT= VAR_DIR= RULE= DEBUG_LOGS=
while [ $# -gt 0 ]; do
  case $1 in
    --collector) COLLECTOR=$2 ;;
    --port) PORT=$2 ;;
    --var-dir) VAR_DIR=$2 ;;
    --rule) RULE=$2 ;;
    --debug-logs) DEBUG_LOGS=$2 ;;
    *) echo "logrotate_test: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
log() { printf '[logrotate %s] %s\n' "$(date +%T)" "$*" >&2; }
die() { log "FAIL: $*"; exit 1; }
skip() { log "SKIPPED: $*"; exit 77; }

case $DEBUG_LOGS in ON | on | 1 | TRUE | true | YES | yes) ;; *) skip "this build has CWMP_DEBUG_LOGS off: no logs to rotate" ;; esac
command -v logrotate >/dev/null || skip "logrotate is not installed (bash scripts/install-deps.sh test)"
[ -x "$COLLECTOR" ] && [ -r "$RULE" ] || die "usage: --collector BIN --port PORT --var-dir DIR --rule FILE"
source "$here/../zabbix/e2e_informs.sh"

DIR=$(mktemp -d "${TMPDIR:-/tmp}/cwmp-logrotate.XXXXXX")
PID=
cleanup() {
  local status=$?
  [ -n "$PID" ] && kill -TERM "$PID" 2>/dev/null && wait "$PID" 2>/dev/null
  rm -f "$VAR_DIR"/tlm_sender-* "$VAR_DIR"/json_data/00A0C6-R100-SN00101000000020[12]_*
  if [ "$status" = 0 ]; then rm -rf "$DIR"; else log "kept $DIR"; fi
  exit "$status"
}
trap cleanup EXIT

mkdir -p "$DIR/logs" "$VAR_DIR/json_data"
rm -f "$VAR_DIR"/tlm_sender-*
(cd "$DIR/logs" && exec "$COLLECTOR") >"$DIR/stdout" 2>"$DIR/stderr" &
PID=$!
deadline=$((SECONDS + 20))
until (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || die "the collector does not listen on port $PORT"
  sleep 0.1
done

send_inform() {   # IMSI
  inform_values plain "$1"
  inform_envelope "$1" | curl -sS --max-time 10 -o /dev/null -w '%{http_code}' \
    -H 'Content-Type: text/xml; charset="utf-8"' -H 'SOAPAction: ""' --data-binary @- \
    "http://127.0.0.1:$PORT/" | grep -qx 200 || die "Inform of IMSI $1 not answered with 200"
}

# The packaged rule, pointed at this directory; forced, its own state file.
sed "s#^/var/lib/cwmp-collector/#$DIR/logs/#" "$RULE" >"$DIR/logrotate.conf"
grep -q "^$DIR/logs/" "$DIR/logrotate.conf" || die "the rule names no /var/lib/cwmp-collector/*.log"

send_inform 001010000000201
for f in RECV SENT TEST; do
  [ -s "$DIR/logs/$f.log" ] || die "the debug build wrote no $f.log"
done
size_before=$(stat -c %s "$DIR/logs/TEST.log")
logrotate -f -s "$DIR/state" "$DIR/logrotate.conf" 2>"$DIR/logrotate.err" ||
  { cat "$DIR/logrotate.err" >&2; die "logrotate failed"; }

send_inform 001010000000202
for f in RECV SENT TEST; do
  now=$DIR/logs/$f.log old=$DIR/logs/$f.log.1
  [ -s "$old" ] || die "no rotated $f.log.1"
  [ -s "$now" ] || die "$f.log got nothing after the rotation"
  nuls=$(tr -cd '\0' <"$now" | wc -c)
  [ "$nuls" = 0 ] || die "$f.log has $nuls NUL bytes: the runtime wrote at its old offset"
done
grep -q 001010000000201 "$DIR/logs/RECV.log.1" || die "the rotated RECV.log.1 lacks the first Inform"
grep -q 001010000000201 "$DIR/logs/RECV.log" && die "RECV.log still holds the first Inform after the rotation"
grep -q 001010000000202 "$DIR/logs/RECV.log" || die "RECV.log lacks the Inform sent after the rotation"
size_after=$(stat -c %s "$DIR/logs/TEST.log")
[ "$size_after" -lt "$size_before" ] || die "TEST.log is $size_after bytes after the rotation, $size_before before: not truncated"
log "copytruncate: logs go on from the start (TEST.log $size_before bytes before, $size_after after one Inform)"
