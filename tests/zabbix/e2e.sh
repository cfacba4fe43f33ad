#!/usr/bin/env bash
# End-to-end: router values through sender files and cwmp-shipper into a
# real Zabbix server (6.0 or 7.0, the release's own), read back with
# history.get.
#
#   e2e.sh --shipper BIN --template YAML [--server-fragment CONF]
#          [--collector BIN [--collector-port PORT --collector-var-dir DIR]]
#
# --server-fragment: a zabbix_server.conf fragment the server includes
# (zabbix/zabbix_server.conf.d/cwmp-fleet.conf).
#
# The collector is the test build; without --collector-port and
# --collector-var-dir it listens on a free port and writes under the
# temporary directory, told so by CWMP_TEST_PORT and CWMP_TEST_VAR_DIR.
#
# Starts PostgreSQL, zabbix_server and the API on free loopback ports with
# all data in a temporary directory (stack.sh), and stops them by PID on
# every exit. Set CWMP_E2E_KEEP=1 to keep the directory for a post-mortem.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/stack.sh"
source "$here/api.sh"
source "$here/e2e_informs.sh"

SHIPPER= TEMPLATE= COLLECTOR= COLLECTOR_PORT= COLLECTOR_VAR_DIR=
parse_options --shipper=SHIPPER --template=TEMPLATE --collector=COLLECTOR --collector-port=COLLECTOR_PORT \
  --collector-var-dir=COLLECTOR_VAR_DIR --server-fragment=STACK_SERVER_FRAGMENT -- "$@"
[ -x "$SHIPPER" ] || die "--shipper: no program at '$SHIPPER'"
[ -r "$TEMPLATE" ] || die "--template: no file at '$TEMPLATE'"

make_stack_dir zabbix-e2e
STATE_DIR=$STACK_DIR/shipper-state

# --- Zabbix API (api.sh) ---------------------------------------------------

import_template() {
  import_yaml "$TEMPLATE"
  TEMPLATE_ID=$(api template.get '{"output":["templateid"],"filter":{"host":["CWMP LTE router"]}}' |
                jq -r '.[0].templateid')
  [ "$TEMPLATE_ID" != null ] || die "template not found after import"
}

create_host() {   # create_host NAME
  local group_id
  group_id=$(api hostgroup.get '{"output":["groupid"],"filter":{"name":["LTE routers"]}}' | jq -r '.[0].groupid')
  [ "$group_id" != null ] || group_id=$(api hostgroup.create '{"name":"LTE routers"}' | jq -r '.groupids[0]')
  api host.create "{\"host\":\"$1\",\"groups\":[{\"groupid\":\"$group_id\"}],
                    \"templates\":[{\"templateid\":\"$TEMPLATE_ID\"}]}" >/dev/null
}

# --- Producing sender files ---------------------------------------------------

# The value text the collector writes between the quotes of a sender line
# for parameter $1 with value $2, into the variable ESCAPED: the modulation
# mapping of the two MCS parameters, then \ as \\, " as \", line feed as \n.
sender_value() {
  local v=$2
  case $1 in
    *.LTE_Setting.Status.DL_MCS | *.LTE_Setting.Status.UL_MCS)
      case $v in QPSK) v=4 ;; QAM8) v=8 ;; QAM16) v=16 ;; QAM32) v=32 ;; QAM64) v=64 ;; esac ;;
  esac
  v=${v//\\/\\\\}
  v=${v//\"/\\\"}
  ESCAPED=${v//$'\n'/\\n}
}

# Prints the sender lines of the Inform in SENT from IMSI $1 stamped $2.
sender_lines() {
  local name
  for name in "${!SENT[@]}"; do
    sender_value "$name" "${SENT[$name]}"
    printf 'IMSI-%s %s %s "%s"\n' "$1" "$name" "$2" "$ESCAPED"
  done
}

# Writes the lines the collector writes for one Inform (SENT, from IMSI $1)
# into the current second's sender file.
write_sender_lines() {
  local now
  now=$(date +%s)
  sender_lines "$1" "$now" >>"$SPOOL_PREFIX$now"
}

# Sends one Inform (SENT, from IMSI $1) to the collector's test build.
send_inform_to_collector() {
  local imsi=$1 body
  body=$(inform_envelope "$imsi")
  curl -sS -o /dev/null -w '%{http_code}' -H 'Content-Type: text/xml; charset="utf-8"' -H 'SOAPAction: ""' \
    --data-binary "$body" "http://127.0.0.1:$COLLECTOR_PORT/" | grep -qx 200 ||
    die "the collector did not answer the Inform from IMSI $imsi with 200"
}

start_collector() {
  [ -n "$COLLECTOR_PORT" ] || COLLECTOR_PORT=$(free_port)
  [ -n "$COLLECTOR_VAR_DIR" ] || COLLECTOR_VAR_DIR=$STACK_DIR/collector-var
  mkdir -p "$COLLECTOR_VAR_DIR/json_data" "$STACK_DIR/collector"
  SPOOL_PREFIX=$COLLECTOR_VAR_DIR/tlm_sender-
  rm -f "$SPOOL_PREFIX"*
  (cd "$STACK_DIR/collector" &&
    CWMP_TEST_PORT=$COLLECTOR_PORT CWMP_TEST_VAR_DIR=$COLLECTOR_VAR_DIR exec "$COLLECTOR") \
    >"$STACK_DIR/collector/stdout" 2>"$STACK_DIR/collector/stderr" &
  STARTED_PID[collector]=$!
  wait_until 20 "the collector on port $COLLECTOR_PORT" port_open 127.0.0.1 "$COLLECTOR_PORT"
}

# Makes the sender files of one Inform of kind $1 from IMSI $2, and records
# the window of seconds in which its lines are stamped. Two Informs of one
# router never share a second, so the window finds each value in history.
#
# HOOK: the values come from the collector when e2e.sh is given --collector
# (its test build, listening on --collector-port, writing its sender files
# under --collector-var-dir). Without it, the lines are written here exactly
# as the collector writes them.
produce_inform() {   # produce_inform KIND IMSI
  local kind=$1 imsi=$2 last=${LAST_SECOND[$2]:-0}
  while [ "$(date +%s)" -le "$last" ]; do sleep 0.05; done
  inform_values "$kind" "$imsi"
  local before
  before=$(date +%s)
  if [ -n "$COLLECTOR" ]; then
    send_inform_to_collector "$imsi"
  else
    write_sender_lines "$imsi"
  fi
  LAST_SECOND[$imsi]=$(date +%s)
  INFORMS+=("$kind $imsi $before ${LAST_SECOND[$imsi]}")
}
declare -A LAST_SECOND=()
INFORMS=()

# --- Checks -------------------------------------------------------------------

# check_inform KIND IMSI FROM TILL: every parameter's item has the right
# type, is supported, and holds exactly one value stamped within FROM..TILL,
# equal to what the router sent (after the template's conversion), or none
# where the template discards the value.
check_inform() {
  local kind=$1 imsi=$2 from=$3 till=$4 host_id items expected history=[] vt
  inform_values "$kind" "$imsi"
  host_id=$(api host.get "{\"output\":[\"hostid\"],\"filter\":{\"host\":[\"IMSI-$imsi\"]}}" | jq -r '.[0].hostid')
  [ "$host_id" != null ] || die "no host IMSI-$imsi"
  items=$(api item.get "{\"hostids\":[\"$host_id\"],\"output\":[\"itemid\",\"key_\",\"value_type\",\"state\",\"error\"]}")
  local name triples=()
  for name in "${!STORED[@]}"; do triples+=("$name" "${STORED[$name]}" "${TYPE[$name]}"); done
  expected=$(jq -n '[$ARGS.positional as $a | range(0; $a | length; 3) as $i
                     | {key: $a[$i], value: $a[$i + 1], type: $a[$i + 2]}]' --args "${triples[@]}")
  for vt in 0 1 3 4; do
    local ids
    ids=$(jq -c --arg vt "$vt" '[.[] | select(.value_type == $vt) | .itemid]' <<<"$items")
    [ "$ids" = "[]" ] && continue
    history=$(jq -s 'add' <(echo "$history") <(api history.get \
      "{\"history\":$vt,\"itemids\":$ids,\"time_from\":$from,\"time_till\":$till,\"output\":\"extend\"}"))
  done
  local problems
  problems=$(jq -rn --argjson items "$items" --argjson want "$expected" --argjson got "$history" '
    def same($a; $b; $t): if $t == "0" or $t == "3" then ($a | tonumber) == ($b | tonumber) else $a == $b end;
    $want[] as $w
    | ($items | map(select(.key_ == $w.key)) | first) as $item
    | if $item == null then "\($w.key): no such item"
      elif $item.value_type != $w.type then "\($w.key): value type \($item.value_type), want \($w.type)"
      elif $item.state != "0" then "\($w.key): unsupported: \($item.error)"
      else ([$got[] | select(.itemid == $item.itemid)]) as $h
        | if $w.value == "-" then (if ($h | length) == 0 then empty else "\($w.key): \($h | length) values, want none" end)
          elif ($h | length) != 1 then "\($w.key): \($h | length) values, want 1 (\($h | map(.value)))"
          elif same($h[0].value; $w.value; $w.type) | not then "\($w.key): \($h[0].value | @json), want \($w.value | @json)"
          else empty end
      end')
  [ -z "$problems" ] || die "Inform $kind from IMSI $imsi in Zabbix:
$problems"
  log "Inform $kind from IMSI-$imsi: all 49 values in Zabbix as sent"
}

check_all_informs() {
  local inform
  for inform in "${INFORMS[@]}"; do check_inform $inform; done
}

# The per-second rate of a byte counter between the two Informs.
check_rate() {   # check_rate IMSI COUNTER
  local host_id rates counters
  host_id=$(api host.get "{\"output\":[\"hostid\"],\"filter\":{\"host\":[\"IMSI-$1\"]}}" | jq -r '.[0].hostid')
  counters=$(api history.get "{\"history\":3,\"hostids\":[\"$host_id\"],\"output\":\"extend\",\"sortfield\":\"clock\",
    \"itemids\":$(api item.get "{\"hostids\":[\"$host_id\"],\"filter\":{\"key_\":\"$IGD.WANDevice.1.WANEthernetInterfaceConfig.Stats.$2\"},\"output\":[\"itemid\"]}" | jq -c 'map(.itemid)')}")
  rates=$(api history.get "{\"history\":0,\"sortfield\":\"clock\",\"output\":\"extend\",
    \"itemids\":$(api item.get "{\"hostids\":[\"$host_id\"],\"filter\":{\"key_\":\"cwmp.rate[$2]\"},\"output\":[\"itemid\"]}" | jq -c 'map(.itemid)')}")
  # The server gives values sent with whole seconds a nanosecond part of its
  # own, so the rate is compared to within a millionth.
  jq -en --argjson c "$counters" --argjson r "$rates" '
    def t: (.clock | tonumber) + (.ns | tonumber) / 1e9;
    ($c | length) >= 2 and ($r | length) == (($c | length) - 1) and
    ([range(1; $c | length) as $i
      | (($c[$i].value | tonumber) - ($c[$i-1].value | tonumber)) * 8 / (($c[$i] | t) - ($c[$i-1] | t))]) as $want
    | [range(0; $r | length) as $i
       | (($r[$i].value | tonumber) - $want[$i]) | fabs <= 1e-6 * ($want[$i] | fabs) + 1e-3]
    | all' >/dev/null ||
    die "rate of $2: counters $(jq -c 'map([.clock,.ns,.value])' <<<"$counters"), rates $(jq -c 'map([.clock,.ns,.value])' <<<"$rates")"
  log "cwmp.rate[$2] is the byte counter's change in bit/s"
}

# The shipper claims a file (moves it into its state directory, or beside
# the sender files when that is another file system) before reading it.
claimed_files() { ls "$STATE_DIR/claimed/"* "${SPOOL_PREFIX%/*}/.cwmp-shipper-claimed/"* 2>/dev/null; }
sender_files_left() { { ls "$SPOOL_PREFIX"* 2>/dev/null; claimed_files; } | wc -l; }
no_files_left() { [ "$(sender_files_left)" = 0 ] && [ -z "$(ls "$STATE_DIR/held/" 2>/dev/null)" ]; }
unsent_lines() { cat "$SPOOL_PREFIX"* $(claimed_files) 2>/dev/null | sort | md5sum; }

# eventually SECONDS COMMAND...: runs COMMAND in a subshell until it passes
# (history is written by the server's syncers a moment after a send), and a
# last time in the open so that its failure ends the test with its message.
eventually() {
  local deadline=$((SECONDS + $1))
  shift
  until ("$@") >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then "$@"; return; fi
    sleep 0.5
  done
  "$@"
}

bulk_values_are() {   # bulk_values_are COUNT IMSI: each UpTime value went once
  local host_id item_id
  host_id=$(api host.get "{\"output\":[\"hostid\"],\"filter\":{\"host\":[\"IMSI-$2\"]}}" | jq -r '.[0].hostid')
  item_id=$(api item.get "{\"hostids\":[\"$host_id\"],\"filter\":{\"key_\":\"$IGD.DeviceInfo.UpTime\"},\"output\":[\"itemid\"]}" | jq -r '.[0].itemid')
  [ "$(api history.get "{\"history\":3,\"itemids\":[\"$item_id\"],\"countOutput\":true}" | jq -r .)" = "$1" ]
}

# Waits until the probe item of host $1 takes a value: the server has then
# loaded the host and its items into its configuration cache.
wait_for_host_in_server() {
  local file=$STACK_DIR/probe
  echo "$1 cwmp.e2e.probe 0" >"$file.in"
  local deadline=$((SECONDS + 30))
  until zabbix_sender -z 127.0.0.1 -p "$ZBX_PORT" -i "$file.in" >"$file.out" 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || die "the server did not load host $1: $(cat "$file.out")"
    sleep 0.3
  done
}

run_shipper_once() {
  "$SHIPPER" --once --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" --grace 0 \
    --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" 2>>"$SHIPPER_LOG"
}

# --- The test -----------------------------------------------------------------

IMSI_A=001010000000001
IMSI_B=001010000000002
IMSI_BULK=001010000000003
IMSI_C=001010000000004

start_stack
make_api_token
log "Zabbix $(api_version)${STACK_SERVER_FRAGMENT:+ with $(basename "$STACK_SERVER_FRAGMENT")}"
# The stock "Zabbix server" host polls an agent that is not there; disabled,
# it keeps the server's log to what this test does.
own_host=$(api host.get '{"output":["hostid"],"filter":{"host":["Zabbix server"]}}' | jq -r '.[0].hostid')
[ "$own_host" = null ] || api host.update "{\"hostid\":\"$own_host\",\"status\":1}" >/dev/null
import_template
log "template imported"
for imsi in "$IMSI_A" "$IMSI_BULK"; do
  create_host "IMSI-$imsi"
  host_id=$(api host.get "{\"output\":[\"hostid\"],\"filter\":{\"host\":[\"IMSI-$imsi\"]}}" | jq -r '.[0].hostid')
  api item.create "{\"hostid\":\"$host_id\",\"name\":\"e2e probe\",\"key_\":\"cwmp.e2e.probe\",\"type\":2,\"value_type\":3}" >/dev/null
done
for imsi in "$IMSI_A" "$IMSI_BULK"; do wait_for_host_in_server "IMSI-$imsi"; done
log "hosts IMSI-$IMSI_A and IMSI-$IMSI_BULK created and loaded by the server"
[ -n "$COLLECTOR" ] && start_collector

# 1. Ordinary and hostile values, shipped once.
produce_inform plain "$IMSI_A"
produce_inform hostile "$IMSI_A"
sleep 1.1
run_shipper_once || die "the shipper did not deliver"
[ "$(sender_files_left)" = 0 ] || die "sender files left after shipping: $(ls "$SPOOL_PREFIX"*; claimed_files)"
eventually 20 check_all_informs
eventually 20 check_rate "$IMSI_A" BytesSent
eventually 20 check_rate "$IMSI_A" BytesReceived

# 2. Throughput: 200 Informs of 49 values in 20 files of 490 lines.
bulk_now=$(date +%s)
inform_values plain "$IMSI_BULK"
for s in $(seq 20); do
  for i in $(seq 10); do sender_lines "$IMSI_BULK" "$((bulk_now - 100 + s))"; done >"$SPOOL_PREFIX$((bulk_now - 100 + s))"
done
bulk_lines=$(cat "$SPOOL_PREFIX"* | wc -l)
t0=$(date +%s.%N)
run_shipper_once || die "the shipper did not deliver the bulk files"
t1=$(date +%s.%N)
VALUES_PER_SECOND=$(awk -v n="$bulk_lines" -v a="$t0" -v b="$t1" 'BEGIN { printf "%d", n / (b - a) }')
log "shipper: $bulk_lines values in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')s, $VALUES_PER_SECOND values/s"
wait_until 60 "200 values of each bulk item in history" bulk_values_are 200 "$IMSI_BULK"

# 3. Zabbix server down: the files stay. Up again: they go, nothing lost.
stop_zabbix_server
log "zabbix_server stopped"
produce_inform later "$IMSI_A"
sleep 1.1
files_before=$(unsent_lines)
run_shipper_once && die "the shipper reported success with the server down"
[ "$(unsent_lines)" = "$files_before" ] || die "sender files changed while the server was down"
log "server down: the shipper kept the files"

"$SHIPPER" --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" --grace 0 --poll 0.2 --max-backoff 2 \
  --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" \
  --api-url "$API_URL" --api-token-file "$TOKEN_FILE" --host-wait 60 --held-retry 1 2>>"$SHIPPER_LOG" &
STARTED_PID[shipper]=$!
sleep 2
start_zabbix_server
log "zabbix_server started again"
wait_until 60 "the kept files to be shipped" no_files_left

# 4. A router with no host: created by the shipper, its values land.
produce_inform plain "$IMSI_B"
wait_until 90 "the values of IMSI-$IMSI_B (host provisioning)" no_files_left
groups=$(api host.get "{\"output\":[\"host\"],\"filter\":{\"host\":[\"IMSI-$IMSI_B\"]},\"selectGroups\":[\"name\"],\"selectParentTemplates\":[\"host\"]}")
jq -e '.[0].groups[0].name == "LTE routers" and .[0].parentTemplates[0].host == "CWMP LTE router"' \
  <<<"$groups" >/dev/null || die "host IMSI-$IMSI_B not as provisioned: $groups"
eventually 20 check_all_informs

kill -TERM "${STARTED_PID[shipper]}"
wait "${STARTED_PID[shipper]}"
shipper_status=$?
unset 'STARTED_PID[shipper]'
[ "$shipper_status" = 0 ] || die "the shipper exited with $shipper_status on SIGTERM"
[ -z "$(ls "$STATE_DIR/rejected" 2>/dev/null)" ] || die "values rejected: $(ls "$STATE_DIR/rejected")"
[ -z "$(claimed_files)" ] || die "claimed files left: $(claimed_files)"
if grep -qFf "$TOKEN_FILE" "$SHIPPER_LOG"; then die "the API token appears in the shipper's log"; fi
grep -q "created host IMSI-$IMSI_B" "$SHIPPER_LOG" || die "the shipper did not log the host it created"

start_provisioning_shipper() {   # start_provisioning_shipper TOKEN_FILE
  "$SHIPPER" --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" --grace 0 --poll 0.2 --max-backoff 2 \
    --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" \
    --api-url "$API_URL" --api-token-file "$1" --host-wait 60 --held-retry 1 2>>"$SHIPPER_LOG" &
  STARTED_PID[shipper]=$!
}
stop_shipper() {
  kill -TERM "${STARTED_PID[shipper]}"
  wait "${STARTED_PID[shipper]}" || die "the shipper exited with $? on SIGTERM"
  unset 'STARTED_PID[shipper]'
}
undecided_waiting() { ls "$STATE_DIR/held/"*+undecided-* >/dev/null 2>&1; }

# 5. A value the server refuses for a host it knows: with the API, only that
# line is set aside, with the API's reason; its batch-mate is stored.
start_provisioning_shipper "$TOKEN_FILE"
refused_second=$(($(date +%s) - 3))
printf 'IMSI-%s %s %s "%s"\nIMSI-%s cwmp.no.such.item %s "1"\n' "$IMSI_BULK" "$IGD.DeviceInfo.UpTime" \
  "$refused_second" 4242 "$IMSI_BULK" "$refused_second" >"$SPOOL_PREFIX$refused_second"
wait_until 30 "the refused line in rejected/" bash -c "ls '$STATE_DIR'/rejected/*.refused"
stop_shipper
[ "$(cat "$STATE_DIR"/rejected/*.refused)" = "IMSI-$IMSI_BULK cwmp.no.such.item $refused_second \"1\"" ] ||
  die "rejected/ holds more than the refused line: $(cat "$STATE_DIR"/rejected/*.refused)"
grep -qx "host IMSI-$IMSI_BULK has no item cwmp.no.such.item" "$STATE_DIR"/rejected/*.refused.reasons ||
  die "no reason for the refused line: $(cat "$STATE_DIR"/rejected/*.refused.reasons)"
[ -z "$(ls "$STATE_DIR/held/")" ] || die "values held: $(ls "$STATE_DIR/held/")"
log "a refused line alone in rejected/, with the API's reason"
rm -f "$STATE_DIR"/rejected/*

# 6. A new router while the API refuses the token, then while it is down:
# its values wait in held/, unsent, and land once the API answers.
printf 'not-a-token' >"$STACK_DIR/bad_token"
start_provisioning_shipper "$STACK_DIR/bad_token"
produce_inform plain "$IMSI_C"
wait_until 30 "the values of IMSI-$IMSI_C to wait in held/" undecided_waiting
stop_shipper
grep -q "Zabbix API: .*values of new hosts wait in held/" "$SHIPPER_LOG" || die "the wrong token was not reported at start"
stop_started php 10
log "API stopped; a wrong token held the values of IMSI-$IMSI_C"
start_provisioning_shipper "$TOKEN_FILE"
sleep 3
undecided_waiting || die "the values of IMSI-$IMSI_C left held/ while the API was down"
[ -z "$(ls "$STATE_DIR/rejected" 2>/dev/null)" ] || die "values rejected while the API was down: $(ls "$STATE_DIR/rejected")"
start_frontend
log "API started again"
wait_until 90 "the values of IMSI-$IMSI_C once the API is back" no_files_left
eventually 20 check_all_informs
stop_shipper

log "PASS: Zabbix stack started in ${STACK_START_SECONDS}s; shipper $VALUES_PER_SECOND values/s"
