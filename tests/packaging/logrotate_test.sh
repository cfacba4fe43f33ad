#!/usr/bin/env bash
# The packaged logrotate rule against a debug-logs build of the collector:
# with copytruncate, the runtime's RECV.log, SENT.log and TEST.log (opened
# for append, some kept open by the listening context) go on at the start
# of the truncated file, with no hole of NUL bytes where the old content
# was, and the rotated copy holds what came before.
#
#   logrotate_test.sh --collector BIN --rule FILE --debug-logs ON|OFF
#
# The collector listens on a free port and lands in the test's own
# directory (CWMP_TEST_PORT, CWMP_TEST_VAR_DIR).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
TESTBED_NAME=logrotate
source "$here/../support/testbed.sh"

COLLECTOR= RULE= DEBUG_LOGS=
parse_options --collector=COLLECTOR --rule=RULE --debug-logs=DEBUG_LOGS -- "$@"

case $DEBUG_LOGS in ON | on | 1 | TRUE | true | YES | yes) ;; *) skip "this build has CWMP_DEBUG_LOGS off: no logs to rotate" ;; esac
command -v logrotate >/dev/null || skip "logrotate is not installed (bash scripts/install-deps.sh test)"
[ -x "$COLLECTOR" ] && [ -r "$RULE" ] || die "usage: --collector BIN --rule FILE --debug-logs ON|OFF"
source "$here/../zabbix/e2e_informs.sh"

make_work_dir logrotate
PORT=$(free_port)
mkdir -p "$WORK/logs" "$WORK/var/json_data"
start_bg collector "$WORK/logs" env CWMP_TEST_PORT="$PORT" CWMP_TEST_VAR_DIR="$WORK/var" "$COLLECTOR" \
  >"$WORK/collector.log" 2>&1
wait_port 127.0.0.1 "$PORT" "the collector" 20

send_inform() {   # IMSI
  inform_values plain "$1"
  inform_envelope "$1" | curl -sS --max-time 10 -o /dev/null -w '%{http_code}' \
    -H 'Content-Type: text/xml; charset="utf-8"' -H 'SOAPAction: ""' --data-binary @- \
    "http://127.0.0.1:$PORT/" | grep -qx 200 || die "Inform of IMSI $1 not answered with 200"
}

# The packaged rule, pointed at this directory; forced, its own state file.
sed "s#^/var/lib/cwmp-collector/#$WORK/logs/#" "$RULE" >"$WORK/logrotate.conf"
grep -q "^$WORK/logs/" "$WORK/logrotate.conf" || die "the rule names no /var/lib/cwmp-collector/*.log"

send_inform 001010000000201
for f in RECV SENT TEST; do
  [ -s "$WORK/logs/$f.log" ] || die "the debug build wrote no $f.log"
done
size_before=$(stat -c %s "$WORK/logs/TEST.log")
logrotate -f -s "$WORK/state" "$WORK/logrotate.conf" 2>"$WORK/logrotate.err" ||
  { cat "$WORK/logrotate.err" >&2; die "logrotate failed"; }

send_inform 001010000000202
for f in RECV SENT TEST; do
  now=$WORK/logs/$f.log old=$WORK/logs/$f.log.1
  [ -s "$old" ] || die "no rotated $f.log.1"
  [ -s "$now" ] || die "$f.log got nothing after the rotation"
  nuls=$(tr -cd '\0' <"$now" | wc -c)
  [ "$nuls" = 0 ] || die "$f.log has $nuls NUL bytes: the runtime wrote at its old offset"
done
grep -q 001010000000201 "$WORK/logs/RECV.log.1" || die "the rotated RECV.log.1 lacks the first Inform"
grep -q 001010000000201 "$WORK/logs/RECV.log" && die "RECV.log still holds the first Inform after the rotation"
grep -q 001010000000202 "$WORK/logs/RECV.log" || die "RECV.log lacks the Inform sent after the rotation"
size_after=$(stat -c %s "$WORK/logs/TEST.log")
[ "$size_after" -lt "$size_before" ] || die "TEST.log is $size_after bytes after the rotation, $size_before before: not truncated"
log "copytruncate: logs go on from the start (TEST.log $size_before bytes before, $size_after after one Inform)"
