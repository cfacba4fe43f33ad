#!/usr/bin/env bash
# Two collector "nodes" on 127.0.0.2 and 127.0.0.3 (the test builds bound
# there with CWMP_BIND_ADDRESS) behind the shipped HAProxy configuration
# (deploy/haproxy/cwmp-collector.cfg). The simulator informs through
# HAProxy for 20 s; node 127.0.0.2 is killed half-way. Then every Inform
# answered 200 is on disk on one of the nodes exactly once, and no Inform
# that failed was answered 200.
#
# usage: haproxy_nodes.sh --node2 BIN --node3 BIN --cpe-sim BIN --spool-audit BIN --config FILE
#
# Both nodes listen on one free port, each on its own address, and land in
# directories of their own under the work directory (their environment names
# them); HAProxy listens on another free port.
set -euo pipefail
TESTBED_NAME=haproxy_nodes
source "$(dirname "$0")/lib.sh"

parse_options --node2='node_bin[2]' --node3='node_bin[3]' \
  --cpe-sim=cpe_sim --spool-audit=spool_audit --config=shipped_config -- "$@"
seconds=${CWMP_DEPLOY_SIM_SECONDS:-20}
concurrency=4

haproxy_bin=$(command -v haproxy || echo /usr/sbin/haproxy)
[ -x "$haproxy_bin" ] || skip "haproxy not installed (apt-get install haproxy, see scripts/install-deps.sh)"
make_work_dir "$TESTBED_NAME" CWMP_DEPLOY_KEEP
front_port=$(free_port)
node_port=$(free_port)
var_dir=$WORK/var
ulimit -n 8192 2>/dev/null || true

# ---- the two nodes, each landing in its own directory
for n in 2 3; do
  fresh_var_dir "$var_dir-node$n"
  mkdir -p "$WORK/node$n"
  start_test_collector "node$n" "$WORK/node$n" "${node_bin[$n]}" "$node_port" "$var_dir-node$n"
  wait_port "127.0.0.$n" "$node_port" "node $n"
done
# The bind address holds: nothing listens on the same port elsewhere.
! port_open 127.0.0.1 "$node_port" || die "a node listens on 127.0.0.1:$node_port, not only on its own address"

# ---- the shipped configuration from "defaults" on, moved to the nodes
cfg=$WORK/haproxy.cfg
{
  printf 'global\n    maxconn 4000\n\n'
  sed -n '/^defaults/,$p' "$shipped_config" |
    sed -e "s#^\(    bind \):8001#\1127.0.0.1:$front_port#" \
        -e "s#192\.0\.2\.11:8001#127.0.0.2:$node_port#" \
        -e "s#192\.0\.2\.12:8001#127.0.0.3:$node_port#" \
        -e "s#^\(    log global\)#    no log#" \
        -e "s#inter 2s#inter 500ms#"
} >"$cfg"
for wanted in "bind 127.0.0.1:$front_port" "127.0.0.2:$node_port check" "127.0.0.3:$node_port check"; do
  grep -qF "$wanted" "$cfg" || die "the shipped configuration changed: \"$wanted\" not made in $cfg"
done
"$haproxy_bin" -c -q -f "$cfg" >"$WORK/haproxy-c.log" 2>&1 || die "haproxy rejects the configuration: $(cat "$WORK/haproxy-c.log")"
start_bg haproxy "$WORK" "$haproxy_bin" -db -f "$cfg" >"$WORK/haproxy.log" 2>&1
wait_port 127.0.0.1 "$front_port" "HAProxy"
sleep 1.5   # both nodes pass their first checks

informs_of() { grep -c '^Inform Recieved from' "$WORK/$1.log" || true; }

# ---- 20 s of Informs; node 2 is killed half-way
"$cpe_sim" --target "127.0.0.1:$front_port" --concurrency "$concurrency" --threads 2 --seconds "$seconds" \
  --max-seconds $((seconds + 30)) --timeout-ms 10000 --devices 400 --device-base 5000 \
  --expect-file "$WORK/expect.txt" --label haproxy >"$WORK/sim.out" 2>"$WORK/sim.err" &
sim_pid=$!
sleep $((seconds / 2))
before_kill2=$(informs_of node2)
before_kill3=$(informs_of node3)
kill_started node2
log "node 2 killed after $before_kill2 Informs (node 3: $before_kill3)"
wait "$sim_pid" || true
after3=$(informs_of node3)
result=$(grep '^cpe_sim_result' "$WORK/sim.out" || true)
[ -n "$result" ] || die "cpe_sim printed no result: $(tail -n 5 "$WORK/sim.err")"
log "$result"
kv() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
informs_ok=$(kv informs_ok "$result")
errors=$(kv errors "$result")

[ "$before_kill2" -gt 0 ] && [ "$before_kill3" -gt 0 ] || die "both nodes should have served before the kill"
[ "$after3" -gt "$before_kill3" ] || die "node 3 took no Informs after node 2 was killed"
[ "$informs_ok" -gt 0 ] || die "no Inform answered"
# Only what was under way on node 2 when it died may fail: connections that
# it refused afterwards went to node 3.
[ "$errors" -le $((2 * concurrency)) ] || die "$errors exchanges failed; more than the $concurrency under way at the kill"

# ---- what landed, both nodes together, against what was answered
stop_started node3
audit=$("$spool_audit" --sender-prefix "$var_dir-node2/tlm_sender-,$var_dir-node3/tlm_sender-" \
  --spool-dir "$var_dir-node2/json_data,$var_dir-node3/json_data" \
  --expect "$WORK/expect.txt" --label haproxy) || die "what landed does not match what was answered: $audit"
log "$audit"
[ "$(kv informs_ok "$audit")" = "$informs_ok" ] || die "the expect file and cpe_sim disagree on the answered Informs"
log "PASS: $informs_ok Informs answered 200, each on disk once; $errors failed exchanges, none answered 200"
