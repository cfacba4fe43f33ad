#!/usr/bin/env bash
# One sender file with the values of two routers, against a real Zabbix
# server whose configuration cache reloads only every 60 s: one router is
# loaded (it existed when the server started), the other was created
# through the API after that, so Zabbix refuses its values until the next
# reload. Every value of both must land in history once and nothing go to
# rejected/: the new router's values are held and sent again.
#
#   mixed_batch_e2e.sh --shipper BIN --template YAML
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/stack.sh"
source "$here/api.sh"

SHIPPER= TEMPLATE=
parse_options --shipper=SHIPPER --template=TEMPLATE -- "$@"
[ -x "$SHIPPER" ] || die "--shipper: no program at '$SHIPPER'"
[ -r "$TEMPLATE" ] || die "--template: no file at '$TEMPLATE'"

make_stack_dir mixed-batch-e2e
ZBX_CACHE_SECONDS=60
LOADED=IMSI-001010000000001
YOUNG=IMSI-001010000000002

create_host() {
  local group template
  group=$(api hostgroup.get '{"output":["groupid"],"filter":{"name":["LTE routers"]}}' | jq -r '.[0].groupid // empty')
  [ -n "$group" ] || group=$(api hostgroup.create '{"name":"LTE routers"}' | jq -r '.groupids[0]')
  template=$(api template.get '{"output":["templateid"],"filter":{"host":["CWMP LTE router"]}}' | jq -r '.[0].templateid')
  api host.create "{\"host\":\"$1\",\"groups\":[{\"groupid\":\"$group\"}],\"templates\":[{\"templateid\":\"$template\"}]}" >/dev/null
}

# Values of HOST at CLOCK in history, all value types.
history_count() {
  local ids n=0 type
  ids=$(api item.get "{\"host\":\"$1\",\"output\":[\"itemid\"]}" | jq -c '[.[].itemid]')
  for type in 0 1 2 3 4; do
    n=$((n + $(api history.get "{\"history\":$type,\"itemids\":$ids,\"time_from\":$2,\"time_till\":$2,\"countOutput\":true}" | jq -r .)))
  done
  echo "$n"
}

both_landed() { [ "$(history_count "$LOADED" "$CLOCK")" -ge "$KEYS" ] && [ "$(history_count "$YOUNG" "$CLOCK")" -ge "$KEYS" ]; }

check_packages
start_postgres
write_server_config
start_frontend
make_api_token
import_yaml "$TEMPLATE"
create_host "$LOADED"
start_zabbix_server
log "zabbix_server started with $LOADED loaded; CacheUpdateFrequency $ZBX_CACHE_SECONDS s"
create_host "$YOUNG"
log "$YOUNG created through the API after the server's start"

mapfile -t keys < <(sed -n "s/^          key: '\(.*\)'$/\1/p" "$TEMPLATE" | grep -v '\[' | sort -u)
KEYS=${#keys[@]}
[ "$KEYS" -ge 10 ] || die "too few item keys read from $TEMPLATE"
CLOCK=$(($(date +%s) - 10))
{
  for k in "${keys[@]}"; do printf '%s %s %s "1"\n' "$LOADED" "$k" "$CLOCK"; done
  for k in "${keys[@]}"; do printf '%s %s %s "1"\n' "$YOUNG" "$k" "$CLOCK"; done
} >"$SPOOL_PREFIX$CLOCK"

"$SHIPPER" --sender-prefix "$SPOOL_PREFIX" --state-dir "$STACK_DIR/state" --grace 0 --poll 0.2 --max-backoff 2 \
  --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" --api-url "$API_URL" --api-token-file "$TOKEN_FILE" \
  --self-monitor 0 2>>"$SHIPPER_LOG" &
STARTED_PID[shipper]=$!
t0=$SECONDS
wait_until 150 "both routers' $KEYS values in history" both_landed
log "both routers' values in history after $((SECONDS - t0))s"
sleep 3
loaded=$(history_count "$LOADED" "$CLOCK") young=$(history_count "$YOUNG" "$CLOCK")
[ "$loaded" = "$KEYS" ] || die "$LOADED: $loaded values in history at $CLOCK, expected $KEYS once each"
[ "$young" = "$KEYS" ] || die "$YOUNG: $young values in history at $CLOCK, expected $KEYS once each"
rejected=$(find "$STACK_DIR/state/rejected" -type f | wc -l)
[ "$rejected" = 0 ] || die "files in rejected/: $(ls "$STACK_DIR/state/rejected")"
grep -q "Zabbix took $KEYS and refused $KEYS" "$SHIPPER_LOG" || die "the log does not give Zabbix's counts"
log "PASS: $KEYS values of each router in history once, nothing in rejected/"
