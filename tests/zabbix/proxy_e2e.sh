#!/usr/bin/env bash
# End-to-end through a Zabbix proxy: cwmp-shipper sends to a real
# zabbix_proxy (zabbix-proxy-sqlite3, active mode) of the real Zabbix 6.0
# server of stack.sh. The shipper creates the router's host assigned to the
# proxy (--proxy); the proxy takes its values once it has the host in its
# configuration, and passes them to the server, whose history holds them.
# Then it measures how many values per second go through the proxy.
#
#   proxy_e2e.sh --shipper BIN --template YAML --proxy-root DIR
#
# DIR holds the unpacked zabbix-proxy-sqlite3 (scripts/fetch-zabbix-proxy.sh):
# Debian makes the package conflict with the server's, so it is not
# installed. Exits 77 (skipped) when it is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/stack.sh"
source "$here/api.sh"

SHIPPER= TEMPLATE= PROXY_ROOT=
parse_options --shipper=SHIPPER --template=TEMPLATE --proxy-root=PROXY_ROOT -- "$@"
[ -x "$SHIPPER" ] || die "--shipper: no program at '$SHIPPER'"
[ -r "$TEMPLATE" ] || die "--template: no file at '$TEMPLATE'"
PROXY_BIN=$PROXY_ROOT/usr/sbin/zabbix_proxy
[ -x "$PROXY_BIN" ] ||
  skip "no zabbix_proxy at $PROXY_BIN: scripts/fetch-zabbix-proxy.sh could not unpack zabbix-proxy-sqlite3 at configure time"

make_stack_dir zabbix-proxy
STATE_DIR=$STACK_DIR/shipper-state
PROXY_NAME="cwmp site proxy"
FAILURE_LOGS=("$SHIPPER_LOG" "$STACK_DIR/proxy/zabbix_proxy.log" "$STACK_DIR/zabbix/zabbix_server.log")

# An active proxy with few processes, its database a SQLite file of its own,
# fetching its configuration every 2 s and sending its data every second.
start_proxy() {
  local dir=$STACK_DIR/proxy
  zabbix_dir proxy
  PROXY_PORT=$(free_port)
  cat >"$dir/zabbix_proxy.conf" <<CONF
ProxyMode=0
Server=127.0.0.1:$ZBX_PORT
Hostname=$PROXY_NAME
ListenIP=127.0.0.1
ListenPort=$PROXY_PORT
LogFile=$dir/zabbix_proxy.log
LogFileSize=0
PidFile=$dir/zabbix_proxy.pid
SocketDir=$dir
DBName=$dir/proxy.db
ConfigFrequency=2
DataSenderFrequency=1
StartPollers=1
StartPollersUnreachable=1
StartPingers=0
StartDiscoverers=0
StartHTTPPollers=0
StartPreprocessors=2
StartTrappers=3
${PROXY_TUNING:-}
Timeout=4
CONF
  start_zabbix_daemon "$dir" "$PROXY_BIN" "$PROXY_PORT" "Zabbix proxy trapper"
}

# Sender lines of router $1 stamped $2: three trapper items of the template.
router_lines() {
  printf 'IMSI-%s InternetGatewayDevice.DeviceInfo.UpTime %s "%s"\n' "$1" "$2" "$3"
  printf 'IMSI-%s InternetGatewayDevice.DeviceInfo.X_TGT_IMSI %s "%s"\n' "$1" "$2" "$1"
  printf 'IMSI-%s InternetGatewayDevice.DeviceInfo.SoftwareVersion %s "%s"\n' "$1" "$2" "1.0.$3"
}

# history_count HOST KEY TYPE: values of that item in the server's history.
history_count() {
  local item
  item=$(api item.get "{\"output\":[\"itemid\"],\"host\":\"$1\",\"filter\":{\"key_\":[\"$2\"]}}" | jq -r '.[0].itemid')
  [ "$item" != null ] || { echo 0; return; }
  api history.get "{\"output\":[\"clock\"],\"history\":$3,\"itemids\":[\"$item\"],\"limit\":100000}" | jq length
}
# Nothing left in the sender files, in the files the shipper has claimed
# (moved into its state directory before reading them), or in held/.
no_sender_files() {
  ! compgen -G "$SPOOL_PREFIX[0-9]*" >/dev/null && ! compgen -G "$STATE_DIR/claimed/*" >/dev/null &&
    ! compgen -G "${SPOOL_PREFIX%/*}/.cwmp-shipper-claimed/*" >/dev/null
}
nothing_pending() { no_sender_files && ! compgen -G "$STATE_DIR/held/*" >/dev/null; }
history_is() { [ "$(history_count "$1" "$2" "$3")" -ge "$4" ]; }

start_stack
make_api_token
import_yaml "$TEMPLATE"
TEMPLATE_ID=$(api template.get '{"output":["templateid"],"filter":{"host":["CWMP LTE router"]}}' | jq -r '.[0].templateid')
[ "$TEMPLATE_ID" != null ] || die "template not found after import"
grep -q '^InternetGatewayDevice.DeviceInfo.X_TGT_IMSI$' <(api item.get "{\"output\":[\"key_\"],\"templateids\":[\"$TEMPLATE_ID\"]}" |
  jq -r '.[].key_') || die "the template has no item InternetGatewayDevice.DeviceInfo.X_TGT_IMSI"
PROXY_ID=$(create_active_proxy "$PROXY_NAME")
start_proxy
log "zabbix_proxy \"$PROXY_NAME\" ($PROXY_ID) on port $PROXY_PORT, active towards the server on $ZBX_PORT"

"$SHIPPER" --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" --grace 0 --poll 0.2 --max-backoff 2 \
  --zabbix-server 127.0.0.1 --zabbix-port "$PROXY_PORT" --api-url "$API_URL" --api-token-file "$TOKEN_FILE" \
  --proxy "$PROXY_NAME" --host-wait 120 --held-retry 20 2>>"$SHIPPER_LOG" &
STARTED_PID[shipper]=$!
# --held-retry is well above the server's CacheUpdateFrequency (2 s here):
# the proxy builds its configuration from the database and may take the
# values of a new host before the server's cache has it, and the server then
# drops them without a word. Held values are first sent again after that
# pause; on a loaded machine of two cores the server's cache was seen to
# lag by more than 6 s.

# 1. A router with no host: created on the proxy, its values in the server.
IMSI_P=001010000000077
now=$(date +%s)
router_lines "$IMSI_P" "$((now - 5))" 1000 >"$SPOOL_PREFIX$((now - 5))"
sleep 0.5
wait_until 120 "the values of IMSI-$IMSI_P to leave the shipper" nothing_pending
# The host's proxy is proxy_hostid up to 6.4, proxyid (with monitored_by 1) from 7.0 on.
if api_at_least 7.0; then proxy_of='.[0].monitored_by == "1" and .[0].proxyid == $p' fields='"monitored_by","proxyid"'
else proxy_of='.[0].proxy_hostid == $p' fields='"proxy_hostid"'; fi
host=$(api host.get "{\"output\":[\"host\",$fields],\"filter\":{\"host\":[\"IMSI-$IMSI_P\"]}}")
jq -e --arg p "$PROXY_ID" "$proxy_of" <<<"$host" >/dev/null ||
  die "host IMSI-$IMSI_P not assigned to the proxy: $host"
grep -q "created host IMSI-$IMSI_P .*monitored by proxy \"$PROXY_NAME\"" "$SHIPPER_LOG" ||
  die "the shipper did not log the host it created on the proxy"
wait_until 60 "the UpTime value in the server's history" history_is "IMSI-$IMSI_P" InternetGatewayDevice.DeviceInfo.UpTime 3 1
wait_until 30 "the IMSI value in the server's history" history_is "IMSI-$IMSI_P" InternetGatewayDevice.DeviceInfo.X_TGT_IMSI 1 1
[ -z "$(ls "$STATE_DIR/rejected" 2>/dev/null)" ] || die "values rejected: $(ls "$STATE_DIR/rejected")"
log "host IMSI-$IMSI_P created on the proxy; its values reached the server's history through it"

# 2. Throughput through the proxy: 3000 values of that host in 10 files,
# each Inform of its own second, as a router's are: Zabbix 7.0 refuses a
# value of an item at the clock and ns of one it stored.
bulk_now=$(date +%s)
for s in $(seq 10); do
  for i in $(seq 100); do router_lines "$IMSI_P" "$((bulk_now - 1200 + s * 100 + i))" "$((s * 1000 + i))"; done \
    >"$SPOOL_PREFIX.part" && mv "$SPOOL_PREFIX.part" "$SPOOL_PREFIX$((bulk_now - 60 + s))"
done
t0=$(date +%s.%N)
wait_until 60 "the bulk files to be shipped" no_sender_files
t1=$(date +%s.%N)
wait_until 90 "1001 UpTime values in the server's history" history_is "IMSI-$IMSI_P" InternetGatewayDevice.DeviceInfo.UpTime 3 1001
t2=$(date +%s.%N)
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%d", n / (b - a) }'; }
log "proxy: 3000 values taken in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')s" \
  "($(rate 3000 "$t0" "$t1") values/s from the shipper), in the server's history after" \
  "$(awk -v a="$t0" -v b="$t2" 'BEGIN { printf "%.2f", b - a }')s ($(rate 3000 "$t0" "$t2") values/s end to end)"

if grep -qFf "$TOKEN_FILE" "$SHIPPER_LOG"; then die "the API token appears in the shipper's log"; fi
log "PASS"
