#!/usr/bin/env bash
# The shipper's self-monitoring against a real Zabbix server (6.0 or 7.0):
# the template "CWMP collector" imported, the shipper creates its own host,
# every item gets a plausible value (the server's own caches included), and
# the "pipeline stalled" trigger fires when the server was stopped for
# longer than its threshold (10 s here, by a host macro; samples every 2 s).
#
#   self_monitor_e2e.sh --shipper BIN --template YAML [--server-fragment CONF]
#
# The stack is stack.sh's (PostgreSQL, zabbix_server, the API on free
# loopback ports, all under one temporary directory). The collector's port
# the shipper probes is the API's own port: something that answers.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/stack.sh"
source "$here/api.sh"

SHIPPER= TEMPLATE=
parse_options --shipper=SHIPPER --template=TEMPLATE --server-fragment=STACK_SERVER_FRAGMENT -- "$@"
[ -x "$SHIPPER" ] || die "--shipper: no program at '$SHIPPER'"
[ -r "$TEMPLATE" ] || die "--template: no file at '$TEMPLATE'"

make_stack_dir self-monitor-e2e
SELF_HOST=e2e-node-cwmp
mkdir -p "$STACK_DIR/docs"

self_host_id() {
  api host.get "{\"output\":[\"hostid\"],\"filter\":{\"host\":[\"$SELF_HOST\"]}}" | jq -r '.[0].hostid // empty'
}

self_items() {
  api item.get "{\"hostids\":[\"$HOST_ID\"],\"output\":[\"key_\",\"lastvalue\",\"lastclock\",\"state\",\"error\"]}"
}

every_item_has_a_value() {
  [ "$(self_items | jq '[.[] | select(.lastclock == "0")] | length')" = 0 ]
}

self_host_exists() { [ -n "$(self_host_id)" ]; }

stall_fired() { [ "$(stall_problem_events)" -ge 1 ]; }

# Some sample after the outage counted the backlog's value as delivered.
delivered_rate_rose() {
  local item
  item=$(api item.get "{\"hostids\":[\"$HOST_ID\"],\"filter\":{\"key_\":\"cwmp.values.delivered_rate\"},\"output\":[\"itemid\"]}" |
         jq -r '.[0].itemid')
  [ "$(api history.get "{\"history\":0,\"itemids\":[\"$item\"],\"output\":[\"value\"]}" |
       jq '[.[] | .value | tonumber | select(. > 0)] | length')" -ge 1 ]
}

# Samples every 2 s during a 16 s outage: most must arrive afterwards.
samples_of_outage_arrived() {
  local item
  item=$(api item.get "{\"hostids\":[\"$HOST_ID\"],\"filter\":{\"key_\":\"cwmp.sender_files.oldest_age\"},\"output\":[\"itemid\"]}" |
         jq -r '.[0].itemid')
  [ "$(api history.get "{\"history\":3,\"itemids\":[\"$item\"],\"time_from\":$((outage_from + 1)),\"time_till\":$outage_till,\"countOutput\":true}" | jq -r .)" -ge 5 ]
}

spool_empty() { ! ls "$SPOOL_PREFIX"* >/dev/null 2>&1; }

stall_problem_events() {
  api event.get "{\"source\":0,\"object\":0,\"objectids\":[\"$STALL_TRIGGER\"],\"value\":1,\"countOutput\":true}" | jq -r .
}

start_stack
make_api_token
import_yaml "$TEMPLATE"
log "template CWMP collector imported"

"$SHIPPER" --sender-prefix "$SPOOL_PREFIX" --state-dir "$STACK_DIR/state" --grace 0 --poll 0.2 --max-backoff 2 \
  --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" --api-url "$API_URL" --api-token-file "$TOKEN_FILE" \
  --self-monitor 2 --self-host "$SELF_HOST" --collector "127.0.0.1:$WEB_PORT" --spool-dir "$STACK_DIR/docs" \
  2>>"$SHIPPER_LOG" &
STARTED_PID[shipper]=$!

# 1. The shipper creates its host with the template; every item gets a value.
wait_until 60 "the shipper to create host $SELF_HOST" self_host_exists
HOST_ID=$(self_host_id)
templates=$(api host.get "{\"hostids\":[\"$HOST_ID\"],\"selectParentTemplates\":[\"host\"],\"selectGroups\":[\"name\"]}")
jq -e '.[0].parentTemplates[0].host == "CWMP collector" and .[0].groups[0].name == "CWMP collectors"' \
  <<<"$templates" >/dev/null || die "host $SELF_HOST not as created: $templates"
for m in '{$CWMP.STALL.TIME}:10s' '{$CWMP.STALL.WINDOW}:2m' '{$CWMP.ZBX.CACHE.INTERVAL}:2s'; do
  api usermacro.create "{\"hostid\":\"$HOST_ID\",\"macro\":\"${m%%:*}\",\"value\":\"${m#*:}\"}" >/dev/null
done
wait_until 60 "a value in every item of $SELF_HOST" every_item_has_a_value
items=$(self_items)
problems=$(jq -r '. as $all | (map({(.key_): .}) | add) as $i
  | def num($k): ($i[$k].lastvalue | tonumber);
    (if $i["cwmp.collector.alive"].lastvalue != "1" then "collector.alive \($i["cwmp.collector.alive"].lastvalue), want 1" else empty end),
    (if num("cwmp.sender_files.waiting") != 0 then "sender_files.waiting not 0" else empty end),
    (if num("cwmp.sender_files.oldest_age") != 0 then "oldest_age not 0" else empty end),
    (if num("cwmp.values.rejected_waiting") != 0 then "rejected_waiting not 0" else empty end),
    (if num("cwmp.sender.failures") < 0 then "negative failures" else empty end),
    ("cwmp.fs.pfree[sender]", "cwmp.fs.pfree[documents]", "cwmp.fs.ipfree[documents]",
     "zabbix[rcache,buffer,pfree]", "zabbix[wcache,history,pfree]" | . as $k
      | if num($k) <= 0 or num($k) > 100 then "\($k) \($i[$k].lastvalue)" else empty end),
    ($all[] | select(.state != "0") | "\(.key_) unsupported: \(.error)")' <<<"$items")
[ -z "$problems" ] || die "self-monitoring values not plausible:
$problems"
log "all $(jq length <<<"$items") self-monitoring items hold plausible values"

STALL_TRIGGER=$(api trigger.get "{\"hostids\":[\"$HOST_ID\"],\"search\":{\"description\":\"Pipeline stalled\"},\"output\":[\"triggerid\"]}" |
                jq -r '.[0].triggerid // empty')
[ -n "$STALL_TRIGGER" ] || die "no trigger \"Pipeline stalled\" on $SELF_HOST"
[ "$(stall_problem_events)" = 0 ] || die "pipeline stalled before any stall"

# 2. Zabbix down longer than the threshold, with a sender file waiting: once
# it is back, the samples of the outage arrive and the trigger fires.
stop_zabbix_server
log "zabbix_server stopped"
outage_from=$(date +%s)
echo "$SELF_HOST cwmp.values.held $(date +%s) \"0\"" >"$SPOOL_PREFIX$(date +%s)"
sleep 16
outage_till=$(date +%s)
start_zabbix_server
log "zabbix_server started again"
wait_until 90 "the \"pipeline stalled\" problem" stall_fired
wait_until 30 "the waiting file to be delivered" spool_empty
wait_until 30 "the samples taken during the outage, with their time stamps" samples_of_outage_arrived
wait_until 30 "a delivered rate above 0" delivered_rate_rose
grep -q "self-monitoring: created host $SELF_HOST" "$SHIPPER_LOG" || die "the shipper did not log the host it created"
if grep -qFf "$TOKEN_FILE" "$SHIPPER_LOG"; then die "the API token appears in the shipper's log"; fi
log "PASS: self-monitoring items in Zabbix; pipeline stalled fired after the outage"
