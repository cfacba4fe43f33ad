#!/usr/bin/env bash
# bench/zabbix_sizing.sh: how many values per second one Zabbix 6.0 server,
# one Zabbix proxy and one cwmp-shipper take on this machine, with Debian's
# default process and cache settings and with the tuned ones of the README.
# Prints one "zabbix_sizing" line per measurement. Nothing here asserts.
#
#   bench/zabbix_sizing.sh --sender-files DIR --shipper BIN --template YAML --proxy-root DIR
#
# DIR holds sender files written by the collector (e.g. by cpe_sim against
# a production build); their hosts are created first. Runs the stack of
# tests/zabbix/stack.sh (PostgreSQL without fsync: the database's disk is
# not measured) and the proxy unpacked by scripts/fetch-zabbix-proxy.sh.
# Every process is started here and stopped by its PID.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/zabbix/stack.sh"
source "$here/../tests/zabbix/api.sh"

FILES= SHIPPER= TEMPLATE= PROXY_ROOT=
while [ $# -gt 0 ]; do
  case $1 in
    --sender-files) FILES=$2 ;;
    --shipper) SHIPPER=$2 ;;
    --template) TEMPLATE=$2 ;;
    --proxy-root) PROXY_ROOT=$2 ;;
    *) die "unknown argument $1" ;;
  esac
  shift 2
done
senders=${SIZING_SENDERS:-8}   # zabbix_sender processes at once
repeat=${SIZING_REPEAT:-1}     # the sender lines sent this many times over
per_file=${SIZING_FILE_LINES:-1633}  # lines per file for the shipper: 10 000 routers every 5 minutes

STACK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/cwmp-zabbix-sizing.XXXXXX")
chmod 755 "$STACK_DIR"
ZBX_CACHE_SECONDS=5
TOKEN_FILE=$STACK_DIR/api_token
trap 'stop_zabbix_daemon zabbix_proxy 30; stop_stack; [ "${SIZING_KEEP:-0}" = 1 ] || rm -rf "$STACK_DIR"' EXIT
trap 'exit 130' INT TERM

cat "$FILES"/tlm_sender-* >"$STACK_DIR/lines.txt"
# Each copy an hour older: Zabbix keeps one value per item and second.
for r in $(seq 0 $((repeat - 1))); do
  awk -v o=$((r * 3600)) '{ $3 = $3 - o; print }' "$STACK_DIR/lines.txt"
done >"$STACK_DIR/all.txt"
total=$(wc -l <"$STACK_DIR/all.txt")
[ "$total" -gt 0 ] || die "no sender lines in $FILES"
split -n "l/$senders" -d "$STACK_DIR/all.txt" "$STACK_DIR/part."

# Debian's defaults for what decides the intake, or the tuned values.
settings() {
  case $1 in
    default) printf 'StartTrappers=5\nStartDBSyncers=4\nHistoryCacheSize=16M\nStartPreprocessors=3\n' ;;
    tuned) printf 'StartTrappers=16\nStartDBSyncers=8\nHistoryCacheSize=256M\nHistoryIndexCacheSize=64M\nStartPreprocessors=8\n' ;;
  esac
}
set_server_settings() {
  local conf=$STACK_DIR/zabbix/zabbix_server.conf
  sed -i -e '/^StartTrappers=/d' -e '/^StartDBSyncers=/d' -e '/^HistoryCacheSize=/d' \
    -e '/^HistoryIndexCacheSize=/d' -e '/^StartPreprocessors=/d' "$conf"
  settings "$1" >>"$conf"
}

sql() { psql -q -X -t -A -h 127.0.0.1 -p "$PG_PORT" -U zabbix zabbix -c "$1"; }
clear_history() { sql "TRUNCATE history, history_uint, history_str, history_text, history_log" >/dev/null; }
# Values stored for the trapper items of the routers' hosts.
stored() {
  sql "SELECT (SELECT count(*) FROM history h JOIN items i USING (itemid) WHERE i.type = 2 AND i.hostid IN (SELECT hostid FROM hosts WHERE host LIKE 'IMSI-%'))
            + (SELECT count(*) FROM history_uint h JOIN items i USING (itemid) WHERE i.type = 2 AND i.hostid IN (SELECT hostid FROM hosts WHERE host LIKE 'IMSI-%'))
            + (SELECT count(*) FROM history_str h JOIN items i USING (itemid) WHERE i.type = 2 AND i.hostid IN (SELECT hostid FROM hosts WHERE host LIKE 'IMSI-%'))
            + (SELECT count(*) FROM history_text h JOIN items i USING (itemid) WHERE i.type = 2 AND i.hostid IN (SELECT hostid FROM hosts WHERE host LIKE 'IMSI-%'))"
}

# measure LABEL PORT: all parts sent at once to PORT; prints the rate at
# which the values were stored (until the count stops growing for 5 s).
measure() {
  local label=$1 port=$2 t0 t_sent t_last count last=0 deadline
  clear_history
  t0=$(date +%s.%N)
  local pids=()
  for part in "$STACK_DIR"/part.*; do
    zabbix_sender -z 127.0.0.1 -p "$port" -T -i "$part" >"$part.out" 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
  t_sent=$(date +%s.%N)
  t_last=$t_sent
  deadline=$((SECONDS + 300))
  local quiet=0
  while [ "$SECONDS" -lt "$deadline" ] && [ "$quiet" -lt 10 ]; do
    sleep 0.5
    count=$(stored)
    if [ "$count" -gt "$last" ]; then last=$count; t_last=$(date +%s.%N); quiet=0; else quiet=$((quiet + 1)); fi
    [ "$count" -ge "$total" ] && break
  done
  local processed
  processed=$(cat "$STACK_DIR"/part.*.out | sed -n 's/.*processed: \([0-9]*\).*/\1/p' | awk '{ s += $1 } END { print s + 0 }')
  printf 'zabbix_sizing label=%s values=%s processed=%s stored=%s senders=%s send_s=%.2f store_s=%.2f taken_per_s=%.0f stored_per_s=%.0f\n' \
    "$label" "$total" "$processed" "$last" "$senders" \
    "$(awk -v a="$t0" -v b="$t_sent" 'BEGIN { print b - a }')" "$(awk -v a="$t0" -v b="$t_last" 'BEGIN { print b - a }')" \
    "$(awk -v n="$processed" -v a="$t0" -v b="$t_sent" 'BEGIN { print n / (b - a) }')" \
    "$(awk -v n="$last" -v a="$t0" -v b="$t_last" 'BEGIN { print n / (b - a) }')"
}

start_stack
make_api_token
import_yaml "$TEMPLATE"
TEMPLATE_ID=$(api template.get '{"output":["templateid"],"filter":{"host":["CWMP LTE router"]}}' | jq -r '.[0].templateid')
[ "$TEMPLATE_ID" != null ] || die "template not found after import"
group_id=$(api hostgroup.create '{"name":"LTE routers"}' | jq -r '.groupids[0]')
PROXY_ID=$(api proxy.create '{"host":"sizing proxy","status":5}' | jq -r '.proxyids[0]')
# The hosts of the sender files, on the server first.
cut -d' ' -f1 "$STACK_DIR/lines.txt" | sort -u >"$STACK_DIR/hosts"
jq -R -s --arg g "$group_id" --arg t "$TEMPLATE_ID" \
  'split("\n") | map(select(length > 0)) | map({host: ., groups: [{groupid: $g}], templates: [{templateid: $t}]})' \
  "$STACK_DIR/hosts" >"$STACK_DIR/hosts.json"
jq -c '. as $all | range(0; length; 100) | $all[.:. + 100]' "$STACK_DIR/hosts.json" |
  while IFS= read -r chunk; do api host.create "$chunk" >/dev/null; done
log "$(wc -l <"$STACK_DIR/hosts") hosts, $total values in $senders parts"

for variant in default tuned; do
  stop_zabbix_server
  set_server_settings "$variant"
  start_zabbix_server
  sleep $((ZBX_CACHE_SECONDS + 3))
  measure "server-$variant" "$ZBX_PORT"
done

# One shipper, one pass over the same values, into the tuned server, in
# files of the size one second of a fleet gives.
clear_history
mkdir -p "$STACK_DIR/ship"
split -l "$per_file" -d -a 6 "$STACK_DIR/all.txt" "$STACK_DIR/ship/chunk."
second=1000000000
for chunk in "$STACK_DIR"/ship/chunk.*; do mv "$chunk" "$STACK_DIR/ship/tlm_sender-$second"; second=$((second + 1)); done
t0=$(date +%s.%N)
"$SHIPPER" --once --sender-prefix "$STACK_DIR/ship/tlm_sender-" --state-dir "$STACK_DIR/ship-state" --grace 0 \
  --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" 2>"$STACK_DIR/shipper.log"
t1=$(date +%s.%N)
printf 'zabbix_sizing label=shipper values=%s file_lines=%s seconds=%.2f values_per_s=%.0f\n' "$total" "$per_file" \
  "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$(awk -v n="$total" -v a="$t0" -v b="$t1" 'BEGIN { print n / (b - a) }')"

# The proxy: the hosts move to it, then the same values go to it.
PROXY_BIN=$PROXY_ROOT/usr/sbin/zabbix_proxy
[ -x "$PROXY_BIN" ] || { log "no zabbix_proxy at $PROXY_BIN: proxy not measured"; exit 0; }
api host.get '{"output":["hostid"],"search":{"host":"IMSI-"}}' | jq -c '. as $all | range(0; length; 100) | $all[.:. + 100] | map({hostid})' |
  while IFS= read -r chunk; do api host.massupdate "{\"hosts\":$chunk,\"proxy_hostid\":\"$PROXY_ID\"}" >/dev/null; done
sleep $((ZBX_CACHE_SECONDS + 2))
for variant in default tuned; do
  dir=$STACK_DIR/proxy-$variant
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown zabbix: "$dir"
  PROXY_PORT=$(free_port)
  {
    printf 'ProxyMode=0\nServer=127.0.0.1:%s\nHostname=sizing proxy\nListenIP=127.0.0.1\nListenPort=%s\n' "$ZBX_PORT" "$PROXY_PORT"
    printf 'LogFile=%s/zabbix_proxy.log\nLogFileSize=0\nPidFile=%s/zabbix_proxy.pid\nSocketDir=%s\nDBName=%s/proxy.db\n' "$dir" "$dir" "$dir" "$dir"
    printf 'ConfigFrequency=5\nDataSenderFrequency=1\nStartPollers=1\nStartPingers=0\nStartDiscoverers=0\nStartHTTPPollers=0\n'
    settings "$variant"
  } >"$dir/zabbix_proxy.conf"
  : >"$dir/zabbix_proxy.log"
  [ "$(id -u)" = 0 ] && chown zabbix: "$dir/zabbix_proxy.log"
  "$PROXY_BIN" -f -c "$dir/zabbix_proxy.conf" >>"$dir/console.log" 2>&1 &
  STARTED_PID[zabbix_proxy]=$!
  wait_until 60 "Zabbix proxy on port $PROXY_PORT" bash -c "exec 3<>/dev/tcp/127.0.0.1/$PROXY_PORT"
  sleep 8   # its first configuration
  measure "proxy-$variant" "$PROXY_PORT"
  stop_zabbix_daemon zabbix_proxy 30
done
