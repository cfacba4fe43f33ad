#!/usr/bin/env bash
# The Zabbix server's caches against a fleet, on a real server:
#
# 1. With the sizing fragment (zabbix/zabbix_server.conf.d/cwmp-fleet.conf)
#    the server holds ROUTERS routers (hosts made through the API in bulk,
#    with the router template) and one value of each of their items (sent
#    with zabbix_sender): every value is taken and stored, the server stays
#    up and its configuration cache keeps room. Prints what one router
#    takes of the configuration cache and of the value cache, and how fast
#    the API creates hosts, the figures of the README's Sizing.
# 2. Values the server acknowledged while its history tables were locked
#    (the database lagging), then zabbix_server and its children killed
#    with -9: none of them reaches history. What the README says an
#    acknowledged value is worth.
# 3. The same server restarted with a CacheSize just above what the fleet
#    uses: the self-monitoring template's "configuration cache filling up"
#    trigger fires on the collector's host.
#
#   cache_e2e.sh --template ROUTER_YAML --self-template COLLECTOR_YAML
#                --fragment CONF [--routers N]
#
# The stack is stack.sh's (PostgreSQL, zabbix_server, the API on free
# loopback ports, all under one temporary directory); every wait is bounded.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/stack.sh"
source "$here/api.sh"
source "$here/e2e_informs.sh"

TEMPLATE= SELF_TEMPLATE= FRAGMENT= ROUTERS=2000
parse_options --template=TEMPLATE --self-template=SELF_TEMPLATE --fragment=FRAGMENT --routers=ROUTERS -- "$@"
[ -r "$TEMPLATE" ] || die "--template: no file at '$TEMPLATE'"
[ -r "$SELF_TEMPLATE" ] || die "--self-template: no file at '$SELF_TEMPLATE'"
[ -r "$FRAGMENT" ] || die "--fragment: no file at '$FRAGMENT'"
[[ $ROUTERS =~ ^[1-9][0-9]{0,5}$ ]] || die "--routers: 1 to 999999, not '$ROUTERS'"

make_stack_dir zabbix-cache
SELF_HOST=cache-e2e-cwmp
STACK_SERVER_FRAGMENT=$FRAGMENT

# sum_of WORD FILE: the sum of zabbix_sender's "WORD: N" over its answers (one per 250 values).
sum_of() { sed -n "s/.*$1: \([0-9]*\).*/\1/p" "$2" | awk '{ s += $1 } END { print s + 0 }'; }

sql() { psql -q -X -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U zabbix zabbix -c "$1"; }

# Values in history for the items of the routers' hosts.
router_values_stored() {
  local t sum=0 n
  for t in history history_uint history_str history_text; do
    n=$(sql "SELECT count(*) FROM $t h JOIN items i USING (itemid) JOIN hosts o USING (hostid) WHERE o.host LIKE 'IMSI-%'") || return 1
    sum=$((sum + n))
  done
  echo "$sum"
}

# wait_stored SECONDS: until every value sent is in history; ends the test
# at once when the server exits meanwhile.
wait_stored() {
  local deadline=$((SECONDS + $1)) stored
  while stored=$(router_values_stored) && [ "$stored" -lt "$EXPECTED_VALUES" ]; do
    server_alive
    [ "$SECONDS" -lt "$deadline" ] || die "after $1 s, $stored of $EXPECTED_VALUES values in history"
    sleep 0.5
  done
}

zstat() { zabbix_stats | jq -r "$1"; }   # zstat JQ_PATH: one figure of zabbix_stats
server_knows_hosts() { [ "$(zstat .hosts)" -ge "$1" ]; }

self_item() {   # self_item KEY: the item's id on the collector's host
  api item.get "{\"hostids\":[\"$SELF_ID\"],\"filter\":{\"key_\":\"$1\"},\"output\":[\"itemid\"]}" | jq -r '.[0].itemid'
}
trigger_id() {   # trigger_id NAME_START
  api trigger.get "{\"hostids\":[\"$SELF_ID\"],\"search\":{\"description\":\"$1\"},\"startSearch\":true,\"output\":[\"triggerid\"]}" |
    jq -r '.[0].triggerid // empty'
}
problems_of() {   # problems_of TRIGGER_ID: problem events so far
  api event.get "{\"source\":0,\"object\":0,\"objectids\":[\"$1\"],\"value\":1,\"countOutput\":true}" | jq -r .
}
problem_of() { [ "$(problems_of "$1")" -ge 1 ]; }
# item_value_after ITEM CLOCK: a value of the float item newer than CLOCK
item_value_after() {
  api history.get "{\"history\":0,\"itemids\":[\"$1\"],\"time_from\":$(($2 + 1)),\"output\":[\"value\"],\"sortfield\":\"clock\",\"sortorder\":\"DESC\",\"limit\":1}" |
    jq -er '.[0].value'
}

server_alive() {
  kill -0 "${STARTED_PID[zabbix_server]}" 2>/dev/null || die "zabbix_server exited: $(tail -n 5 "$STACK_DIR/zabbix/zabbix_server.log")"
  if grep -i -A1 "out of memory" "$STACK_DIR/zabbix/zabbix_server.log" | tail -n 2 >&2; then
    die "the server ran out of a cache"
  fi
}

start_stack
make_api_token
log "Zabbix $(api_version) with $(basename "$FRAGMENT")"
own_host=$(api host.get '{"output":["hostid"],"filter":{"host":["Zabbix server"]}}' | jq -r '.[0].hostid')
[ "$own_host" = null ] || api host.update "{\"hostid\":\"$own_host\",\"status\":1}" >/dev/null
import_yaml "$TEMPLATE"
import_yaml "$SELF_TEMPLATE"
template_id() {
  api template.get "{\"output\":[\"templateid\"],\"filter\":{\"host\":[\"$1\"]}}" | jq -er '.[0].templateid' ||
    die "template $1 not found after import"
}
ROUTER_TEMPLATE_ID=$(template_id "CWMP LTE router")
SELF_TEMPLATE_ID=$(template_id "CWMP collector")
ROUTER_GROUP_ID=$(api hostgroup.create '{"name":"LTE routers"}' | jq -r '.groupids[0]')
self_group=$(api hostgroup.create '{"name":"CWMP collectors"}' | jq -r '.groupids[0]')

# The collector's host, its caches read every 5 s.
SELF_ID=$(api host.create "{\"host\":\"$SELF_HOST\",\"groups\":[{\"groupid\":\"$self_group\"}],
  \"templates\":[{\"templateid\":\"$SELF_TEMPLATE_ID\"}],
  \"macros\":[{\"macro\":\"{\$CWMP.ZBX.CACHE.INTERVAL}\",\"value\":\"5s\"}]}" | jq -r '.hostids[0]')
wait_until 60 "the server to load host $SELF_HOST" server_knows_hosts 1
sleep "$ZBX_CACHE_SECONDS"
base_used=$(zstat .rcache.used)
base_hosts=$(zstat .hosts)
base_items=$(zstat .items)

# --- 1. The fleet -------------------------------------------------------------

imsi_of() { printf '00101%010d' "$1"; }
# Single creations first, as the shipper makes them, to time one.
singles=10
t0=$(date +%s.%N)
for n in $(seq 1 "$singles"); do
  api host.create "{\"host\":\"IMSI-$(imsi_of "$n")\",\"groups\":[{\"groupid\":\"$ROUTER_GROUP_ID\"}],
                    \"templates\":[{\"templateid\":\"$ROUTER_TEMPLATE_ID\"}]}" >/dev/null
done
t1=$(date +%s.%N)
# The rest in calls of 100 hosts.
for ((from = singles + 1; from <= ROUTERS; from += 100)); do
  till=$((from + 99 > ROUTERS ? ROUTERS : from + 99))
  jq -cn --arg g "$ROUTER_GROUP_ID" --arg t "$ROUTER_TEMPLATE_ID" --argjson a "$from" --argjson b "$till" \
    '[range($a; $b + 1) | {host: "IMSI-00101\(1e10 + . | tostring | .[1:])", groups: [{groupid: $g}], templates: [{templateid: $t}]}]' \
    >"$STACK_DIR/hosts.json"
  api host.create "$(cat "$STACK_DIR/hosts.json")" >/dev/null
done
t2=$(date +%s.%N)
single_per_min=$(awk -v n="$singles" -v a="$t0" -v b="$t1" 'BEGIN { printf "%d", n * 60 / (b - a) }')
bulk_per_s=$(awk -v n=$((ROUTERS - singles)) -v a="$t1" -v b="$t2" 'BEGIN { printf "%d", n / (b - a) }')
log "API: $singles hosts one by one at $single_per_min hosts/min; $((ROUTERS - singles)) in calls of 100 at $bulk_per_s hosts/s"

wait_until 120 "the server to load the $ROUTERS routers" server_knows_hosts $((base_hosts + ROUTERS))
sleep "$ZBX_CACHE_SECONDS"
server_alive
fleet_used=$(zstat .rcache.used)
fleet_items=$(zstat .items)
per_router=$(( (fleet_used - base_used) / ROUTERS ))
log "configuration cache: $base_used bytes with no router, $fleet_used with $ROUTERS ($((fleet_items - base_items)) items): $per_router bytes per router; $(zstat .rcache.pfree | cut -c1-5)% of $(zstat .rcache.total) free"

# One value of each item of each router, as the collector writes them.
inform_values plain "@IMSI@"
now=$(date +%s)
for name in "${!SENT[@]}"; do
  v=${SENT[$name]}
  case $name in
    *.LTE_Setting.Status.DL_MCS | *.LTE_Setting.Status.UL_MCS) v=${v#QAM} ;;
  esac
  printf 'IMSI-@IMSI@ %s %s "%s"\n' "$name" "$now" "$v"
done >"$STACK_DIR/router.lines"
EXPECTED_VALUES=0
for name in "${!STORED[@]}"; do [ "${STORED[$name]}" = - ] || EXPECTED_VALUES=$((EXPECTED_VALUES + 1)); done
EXPECTED_VALUES=$((EXPECTED_VALUES * ROUTERS))
seq 1 "$ROUTERS" | awk 'NR == FNR { line[++k] = $0; next }
  { imsi = sprintf("00101%010d", $1); for (i = 1; i <= k; i++) { s = line[i]; gsub(/@IMSI@/, imsi, s); print s } }' \
  "$STACK_DIR/router.lines" - >"$STACK_DIR/values.in"
lines=$(wc -l <"$STACK_DIR/values.in")
# The history tables locked for a while: the values wait in the history
# cache, all at once, which shows what one value and one item take there.
lock_seconds=15
sql "BEGIN; LOCK TABLE history, history_uint, history_str, history_text; SELECT pg_sleep($lock_seconds); COMMIT" >/dev/null &
STARTED_PID[lock]=$!
sleep 1
t0=$(date +%s.%N)
timeout 300 zabbix_sender -z 127.0.0.1 -p "$ZBX_PORT" -T -i "$STACK_DIR/values.in" >"$STACK_DIR/values.out" 2>&1
sender_status=$?
t1=$(date +%s.%N)
sleep 1
waiting=$(zabbix_stats)
wait "${STARTED_PID[lock]}"
unset 'STARTED_PID[lock]'
processed=$(sum_of processed "$STACK_DIR/values.out")
failed=$(sum_of failed "$STACK_DIR/values.out")
[ "$sender_status" = 0 ] && [ "$processed" = "$lines" ] && [ "$failed" = 0 ] ||
  die "zabbix_sender (exit $sender_status): $processed of $lines values processed, $failed failed: $(tail -n 3 "$STACK_DIR/values.out")"
log "zabbix_sender: $lines values taken in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')s"
log "waiting for the database: $(jq -r '"\(.wcache.values.all) values, history cache \(.wcache.history.used) bytes used, history index cache \(.wcache.index.used)"' <<<"$waiting") \
($(jq -r --argjson n "$lines" '.wcache.history.used / $n | floor' <<<"$waiting") bytes per value, $(jq -r --argjson n "$ROUTERS" '.wcache.index.used / $n | floor' <<<"$waiting") of index per router)"
wait_stored 120
server_alive
after=$(zabbix_stats)
log "after the values: value cache $(jq -r .vcache.buffer.used <<<"$after") bytes used ($(jq -r --argjson n "$ROUTERS" '.vcache.buffer.used / $n | floor' <<<"$after") per router), trend cache $(jq -r '.wcache.trend.used // "?"' <<<"$after") ($(jq -r --argjson n "$ROUTERS" '(.wcache.trend.used // 0) / $n | floor' <<<"$after") per router)"
fleet_used=$(zstat .rcache.used)
fleet_pfree=$(zstat .rcache.pfree)
awk -v p="$fleet_pfree" 'BEGIN { exit !(p >= 25) }' ||
  die "with the fragment, $ROUTERS routers leave only $fleet_pfree% of the configuration cache free"

# The fragment is sized for the fleet it names ("# routers: N"): what the
# routers here took of each cache, grown to N routers, leaves at least the
# quarter free at which the self-monitoring warns.
FLEET=$(sed -n 's/^# routers: \([0-9]*\)$/\1/p' "$FRAGMENT")
[ -n "$FLEET" ] || die "the fragment names no fleet (a line '# routers: N')"
fits_fleet() {   # fits_fleet CACHE USED_BEFORE USED_WITH_ROUTERS TOTAL
  local need
  need=$(( $2 + ($3 - $2) * FLEET / ROUTERS ))
  log "$1: $(( ($3 - $2) / ROUTERS )) bytes a router; $FLEET routers need $((need >> 20)) MiB of $(($4 >> 20)) MiB"
  [ $((need * 4)) -le $(($4 * 3)) ] || die "$1 of the fragment is too small for its $FLEET routers: $need of $4 bytes"
}
fits_fleet CacheSize "$base_used" "$fleet_used" "$(zstat .rcache.total)"
fits_fleet HistoryIndexCacheSize 0 "$(jq .wcache.index.used <<<"$waiting")" "$(jq .wcache.index.total <<<"$waiting")"
fits_fleet TrendCacheSize 0 "$(jq .wcache.trend.used <<<"$after")" "$(jq .wcache.trend.total <<<"$after")"
fits_fleet ValueCacheSize 0 "$(jq .vcache.buffer.used <<<"$after")" "$(jq .vcache.buffer.total <<<"$after")"

# The self-monitoring items read this server; nothing fires on the fragment's sizes.
rcache_item=$(self_item 'zabbix[rcache,buffer,pfree]')
wcache_item=$(self_item 'zabbix[wcache,history,pfree]')
warn_trigger=$(trigger_id "Zabbix configuration cache filling up")
crit_trigger=$(trigger_id "Zabbix configuration cache almost full")
[ -n "$warn_trigger" ] && [ -n "$crit_trigger" ] || die "the configuration cache triggers are not on $SELF_HOST"
t_fleet=$(date +%s)
wait_until 60 "a configuration cache sample of $SELF_HOST" item_value_after "$rcache_item" "$t_fleet"
wait_until 60 "a history cache sample of $SELF_HOST" item_value_after "$wcache_item" "$t_fleet"
sampled=$(item_value_after "$rcache_item" "$t_fleet")
awk -v a="$sampled" -v b="$fleet_pfree" 'BEGIN { d = a - b; exit !(d < 1 && d > -1) }' ||
  die "zabbix[rcache,buffer,pfree] is $sampled, the server says $fleet_pfree"
[ "$(problems_of "$warn_trigger")" = 0 ] && [ "$(problems_of "$crit_trigger")" = 0 ] ||
  die "a configuration cache trigger fired with the fragment's CacheSize"
log "PASS 1: $ROUTERS routers, $lines values: all stored, $(cut -c1-5 <<<"$fleet_pfree")% of the configuration cache free"

# --- 2. Acknowledged, then lost ------------------------------------------------

# kill_server_hard: zabbix_server and every process it started, with -9 at
# once, as a crash or the OOM killer takes it; by their PIDs.
kill_server_hard() {
  local main=${STARTED_PID[zabbix_server]} children
  children=$(ps -o pid= --ppid "$main")
  kill -STOP "$main" $children 2>/dev/null
  kill -KILL "$main" $children 2>/dev/null
  unset 'STARTED_PID[zabbix_server]'
  wait "$main" 2>/dev/null
  local pid
  for pid in $children; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  done
}
uptime_values_at() {   # uptime_values_at CLOCK: the routers' UpTime values stamped CLOCK
  sql "SELECT count(*) FROM history_uint h JOIN items i USING (itemid) JOIN hosts o USING (hostid)
       WHERE o.host LIKE 'IMSI-%' AND i.key_ = '$IGD.DeviceInfo.UpTime' AND h.clock = $1"
}

lost_clock=$(date +%s)
seq 1 "$ROUTERS" | awk -v k="$IGD.DeviceInfo.UpTime" -v c="$lost_clock" \
  '{ printf "IMSI-00101%010d %s %s \"4242\"\n", $1, k, c }' >"$STACK_DIR/lost.in"
sql "BEGIN; LOCK TABLE history_uint; SELECT pg_sleep(20); COMMIT" >/dev/null 2>&1 &
STARTED_PID[lock]=$!
sleep 1
timeout 60 zabbix_sender -z 127.0.0.1 -p "$ZBX_PORT" -T -i "$STACK_DIR/lost.in" >"$STACK_DIR/lost.out" 2>&1 ||
  die "zabbix_sender: $(tail -n 3 "$STACK_DIR/lost.out")"
[ "$(sum_of processed "$STACK_DIR/lost.out")" = "$ROUTERS" ] && [ "$(sum_of failed "$STACK_DIR/lost.out")" = 0 ] ||
  die "the server did not acknowledge the $ROUTERS values: $(tail -n 3 "$STACK_DIR/lost.out")"
sleep 1
kill_server_hard
sql "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(20)%' AND pid <> pg_backend_pid()" >/dev/null
wait "${STARTED_PID[lock]}" 2>/dev/null
unset 'STARTED_PID[lock]'
log "$ROUTERS values acknowledged (processed, none failed), then zabbix_server killed with -9"

# --- 3. A cache too small for the fleet -----------------------------------------

# About 18% free once the server has loaded the same fleet: below the
# warning's 25%, above the high trigger's 10%.
small_kb=$(( fleet_used * 100 / 82 / 1024 ))
STACK_SERVER_FRAGMENT=
STACK_SERVER_SETTINGS="CacheSize=${small_kb}K"
write_server_config
start_zabbix_server
t_small=$(date +%s)
server_alive
small_pfree=$(zstat .rcache.pfree)
log "restarted with CacheSize=${small_kb}K: $(cut -c1-5 <<<"$small_pfree")% free"
awk -v p="$small_pfree" 'BEGIN { exit !(p > 10 && p < 25) }' ||
  die "CacheSize=${small_kb}K leaves $small_pfree% free, not between the triggers' 10% and 25%: the fleet's share of the cache was not measured right"
wait_until 90 "the \"configuration cache filling up\" problem" problem_of "$warn_trigger"
[ "$(problems_of "$crit_trigger")" = 0 ] || die "the high trigger fired at $small_pfree% free"
server_alive
lost=$(uptime_values_at "$lost_clock")
[ "$lost" = 0 ] || die "$lost of the $ROUTERS values acknowledged before the kill are in history: the README says they are lost"
log "none of the $ROUTERS acknowledged values is in history after the kill"
log "PASS: $per_router bytes of configuration cache per router; the warning fired $(( $(date +%s) - t_small ))s after the restart"
