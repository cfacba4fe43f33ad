#!/usr/bin/env bash
# Two instances of the collector's test build on one port (the listening
# socket sets SO_REUSEPORT), writing the same sender files and spool: the
# kernel shares the connections between them, both serve, and every value
# of every answered Inform lands exactly once, in whole lines.
#
# usage: two_instances.sh --collector BIN --cpe-sim BIN --spool-audit BIN
#
# The port is a free one, the directory the test's own.
set -euo pipefail
TESTBED_NAME=two_instances
source "$(dirname "$0")/lib.sh"

parse_options --collector=collector --cpe-sim=cpe_sim --spool-audit=spool_audit -- "$@"

make_work_dir "$TESTBED_NAME" CWMP_DEPLOY_KEEP
port=$(free_port)
var_dir=$WORK/var
fresh_var_dir "$var_dir"
for n in a b; do
  mkdir -p "$WORK/$n"
  start_test_collector "instance-$n" "$WORK/$n" "$collector" "$port" "$var_dir"
  wait_port 127.0.0.1 "$port" "instance $n"
done
sleep 0.2
for n in a b; do
  kill -0 "${STARTED_PID[instance-$n]}" 2>/dev/null || die "instance $n did not stay up: $(cat "$WORK/instance-$n.log")"
done

"$cpe_sim" --target "127.0.0.1:$port" --concurrency 8 --threads 2 --seconds 5 --max-seconds 60 \
  --devices 200 --device-base 9000 --expect-file "$WORK/expect.txt" --label two-instances \
  >"$WORK/sim.out" 2>"$WORK/sim.err" || die "exchanges failed: $(grep '^cpe_sim_result' "$WORK/sim.out")"
log "$(grep '^cpe_sim_result' "$WORK/sim.out")"

served_a=$(grep -c '^Inform Recieved from' "$WORK/instance-a.log" || true)
served_b=$(grep -c '^Inform Recieved from' "$WORK/instance-b.log" || true)
log "instance a served $served_a Informs, instance b $served_b"
[ "$served_a" -gt 0 ] && [ "$served_b" -gt 0 ] || die "both instances should serve"
stop_started instance-a
stop_started instance-b

audit=$("$spool_audit" --sender-prefix "$var_dir/tlm_sender-" --spool-dir "$var_dir/json_data" \
  --expect "$WORK/expect.txt" --label two-instances) || die "what landed does not match what was answered: $audit"
log "$audit"
grep -q ' informs_uncertain=0 ' <<<"$audit" || die "every Inform should have been answered"
log "PASS"
