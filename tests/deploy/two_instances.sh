#!/usr/bin/env bash
# Two instances of the collector's test build on one port (the listening
# socket sets SO_REUSEPORT), writing the same sender files and spool: the
# kernel shares the connections between them, both serve, and every value
# of every answered Inform lands exactly once, in whole lines.
#
# usage: two_instances.sh --collector BIN --port P --var-dir DIR --cpe-sim BIN --spool-audit BIN
set -euo pipefail
TEST_NAME=two_instances
source "$(dirname "$0")/lib.sh"

while [ $# -gt 0 ]; do
  case $1 in
    --collector) collector=$2 ;;
    --port) port=$2 ;;
    --var-dir) var_dir=$2 ;;
    --cpe-sim) cpe_sim=$2 ;;
    --spool-audit) spool_audit=$2 ;;
    *) die "unknown argument $1" ;;
  esac
  shift 2
done

make_work_dir
fresh_var_dir "$var_dir"
for n in a b; do
  mkdir -p "$WORK/$n"
  start_bg "instance-$n" "$WORK/$n" "$collector"
  wait_port 127.0.0.1 "$port" "instance $n"
done
sleep 0.2
for n in a b; do
  kill -0 "${STARTED_PID[instance-$n]}" 2>/dev/null || die "instance $n did not stay up: $(cat "$WORK/instance-$n.log")"
done

"$cpe_sim" --target "127.0.0.1:$port" --concurrency 8 --threads 2 --seconds 5 --max-seconds 60 \
  --devices 200 --device-base 9000 --expect-file "$WORK/expect.txt" --label two-instances \
  >"$WORK/sim.out" 2>"$WORK/sim.err" || die "exchanges failed: $(grep '^cpe_sim_result' "$WORK/sim.out")"
say "$(grep '^cpe_sim_result' "$WORK/sim.out")"

served_a=$(grep -c '^Inform Recieved from' "$WORK/instance-a.log" || true)
served_b=$(grep -c '^Inform Recieved from' "$WORK/instance-b.log" || true)
say "instance a served $served_a Informs, instance b $served_b"
[ "$served_a" -gt 0 ] && [ "$served_b" -gt 0 ] || die "both instances should serve"
stop_started instance-a
stop_started instance-b

audit=$("$spool_audit" --sender-prefix "$var_dir/tlm_sender-" --spool-dir "$var_dir/json_data" \
  --expect "$WORK/expect.txt" --label two-instances) || die "what landed does not match what was answered: $audit"
say "$audit"
grep -q ' informs_uncertain=0 ' <<<"$audit" || die "every Inform should have been answered"
say "PASS"
