#!/usr/bin/env bash
# The dashboard "LTE fleet" in a real browser: a real Zabbix stack
# (stack.sh), routers whose Informs go through the collector's test build,
# its sender files and cwmp-shipper, which creates the hosts and the
# dashboard; then headless Chromium logs in, opens the dashboard, and the
# test checks every widget's title, the worst router at the top of the RSRP
# table, the silent router in "stopped reporting", and that no widget shows
# an error. The screenshot is kept at --screenshot.
#
#   fleet_dashboard_e2e.sh --shipper BIN --collector BIN --router-template YAML
#                          --collector-template YAML --screenshot PNG
#
# Skips (77) with its reason where Chromium or the stack's packages are
# missing. Set CWMP_E2E_KEEP=1 to keep its directory.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
TESTBED_NAME=fleet-dashboard
source "$here/stack.sh"
source "$here/api.sh"
source "$here/e2e_informs.sh"

SHIPPER= COLLECTOR= ROUTER_TEMPLATE= COLLECTOR_TEMPLATE= SCREENSHOT=
parse_options --shipper=SHIPPER --collector=COLLECTOR --router-template=ROUTER_TEMPLATE \
  --collector-template=COLLECTOR_TEMPLATE --screenshot=SCREENSHOT -- "$@"
[ -x "$SHIPPER" ] || die "--shipper: no program at '$SHIPPER'"
[ -x "$COLLECTOR" ] || die "--collector: no program at '$COLLECTOR'"
[ -r "$ROUTER_TEMPLATE" ] && [ -r "$COLLECTOR_TEMPLATE" ] || die "--router-template and --collector-template are needed"
[ -n "$SCREENSHOT" ] || die "--screenshot is needed"

CHROMIUM=$(command -v chromium || true)
[ -n "$CHROMIUM" ] || skip "Chromium not installed (Debian package chromium)"
command -v python3 >/dev/null || skip "python3 not installed"
missing=$( (check_packages) 2>&1) || skip "Zabbix stack not available: ${missing##*FAIL: }"

make_stack_dir fleet-dashboard
# The frontend shows an error in every widget when the machine lacks the
# en_US locale of the default user: compiled here, PHP finds it by LOCPATH.
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf-\?8'; then
  command -v localedef >/dev/null && [ -r /usr/share/i18n/locales/en_US ] ||
    skip "no en_US.UTF-8 locale and no way to make one (Debian package locales)"
  mkdir -p "$STACK_DIR/locale"
  localedef -i en_US -f UTF-8 "$STACK_DIR/locale/en_US.UTF-8" 2>"$STACK_DIR/localedef.log" ||
    die "localedef en_US.UTF-8 failed, see $STACK_DIR/localedef.log"
  export LOCPATH=$STACK_DIR/locale
fi
SELF_HOST=fleet-node-cwmp
STATE_DIR=$STACK_DIR/shipper-state
t_start=$SECONDS

# The routers: IMSI, RSRP1, SINR1, RSRQ, eNodeB ID, cell ID, product class.
# IMSI ...13 has the worst radio; ...15 sends one Inform and falls silent.
ROUTERS=(
  "001010000000011 -78 22 -7 123456 31604737 R100"
  "001010000000012 -95 9 -12 123456 31604737 R100"
  "001010000000013 -121 -3 -19 123457 31604993 R200"
  "001010000000014 -104 4 -14 123457 31604993 R100"
  "001010000000015 -99 11 -11 123458 31605249 R200"
)
WORST=IMSI-001010000000013
SILENT=IMSI-001010000000015
TITLES=(
  "Router problems by severity"
  "Routers that stopped reporting (no Inform for 3 periodic intervals)"
  "Weakest signal (RSRP): 20 worst routers"
  "Most interference (SINR): 20 worst routers"
  "Poorest quality (RSRQ): 20 worst routers"
  "Routers by cell (sorted by cell ID)"
  "Pipeline backlog: oldest file (s)"
  "Values delivered/s, refused/sample"
  "Collector up (1) or down (0)"
  "Collector's free disk space (%)"
)

start_collector() {
  COLLECTOR_PORT=$(free_port)
  COLLECTOR_VAR_DIR=$STACK_DIR/collector-var
  mkdir -p "$COLLECTOR_VAR_DIR/json_data" "$STACK_DIR/collector"
  SPOOL_PREFIX=$COLLECTOR_VAR_DIR/tlm_sender-
  (cd "$STACK_DIR/collector" &&
    CWMP_TEST_PORT=$COLLECTOR_PORT CWMP_TEST_VAR_DIR=$COLLECTOR_VAR_DIR exec "$COLLECTOR") \
    >"$STACK_DIR/collector/stdout" 2>"$STACK_DIR/collector/stderr" &
  STARTED_PID[collector]=$!
  wait_until 20 "the collector on port $COLLECTOR_PORT" port_open 127.0.0.1 "$COLLECTOR_PORT"
}

# send_router "IMSI RSRP SINR RSRQ ENODEB CELL CLASS": one Inform to the collector.
send_router() {
  local imsi rsrp sinr rsrq enodeb cell class
  read -r imsi rsrp sinr rsrq enodeb cell class <<<"$1"
  inform_values plain "$imsi"
  value WEB_GUI.Network.LTE_Setting.Status.RSRP1 "$rsrp"
  value WANDevice.1.X_TGT_WANNetConfigInfo.SINR1 "$sinr"
  value WANDevice.1.X_TGT_WANNetConfigInfo.RSRQ "$rsrq"
  value WANDevice.1.X_TGT_WANNetConfigInfo.EnodeBId "$enodeb"
  value WANDevice.1.X_TGT_WANNetConfigInfo.CellId "$cell"
  value DeviceInfo.ProductClass "$class"
  inform_envelope "$imsi" | curl -sS -o /dev/null -w '%{http_code}' -H 'Content-Type: text/xml; charset="utf-8"' \
    -H 'SOAPAction: ""' --data-binary @- "http://127.0.0.1:$COLLECTOR_PORT/" | grep -qx 200 ||
    die "the collector did not answer the Inform from IMSI $imsi with 200"
}

start_shipper() {   # start_shipper [OPTION...]: one more run, in the background
  "$SHIPPER" --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" --grace 0 --poll 0.2 --max-backoff 2 \
    --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" --api-url "$API_URL" --api-token-file "$TOKEN_FILE" \
    --host-wait 60 --held-retry 1 --self-monitor 2 --self-host "$SELF_HOST" \
    --collector "127.0.0.1:$COLLECTOR_PORT" --spool-dir "$COLLECTOR_VAR_DIR/json_data" "$@" 2>>"$SHIPPER_LOG" &
  STARTED_PID[shipper]=$!
}

stop_shipper() {
  kill -TERM "${STARTED_PID[shipper]}"
  wait "${STARTED_PID[shipper]}" || die "the shipper exited with $? on SIGTERM"
  unset 'STARTED_PID[shipper]'
}

host_id() { api host.get "{\"output\":[\"hostid\"],\"filter\":{\"host\":[\"$1\"]}}" | jq -r '.[0].hostid // empty'; }

# Every router's RSRP and the self-monitoring host's trapper items hold a
# value (its internal items, the server's caches, are read once a minute).
values_arrived() {
  local r imsi
  for r in "${ROUTERS[@]}"; do
    imsi=${r%% *}
    [ "$(api item.get "{\"host\":\"IMSI-$imsi\",\"filter\":{\"key_\":\"$IGD.WEB_GUI.Network.LTE_Setting.Status.RSRP1\"},\"output\":[\"lastclock\"]}" |
         jq -r '.[0].lastclock // "0"')" != 0 ] || return 1
  done
  [ "$(api item.get "{\"host\":\"$SELF_HOST\",\"filter\":{\"type\":2},\"output\":[\"lastclock\"]}" |
       jq '[.[] | select(.lastclock == "0")] | length')" = 0 ]
}

silent_router_problem() {
  [ "$(api problem.get "{\"hostids\":[\"$(host_id "$SILENT")\"],\"search\":{\"name\":\"No Inform for 3 periodic intervals\"},\"countOutput\":true}")" != '"0"' ]
}

dashboard() {
  api dashboard.get '{"output":["dashboardid","name"],"filter":{"name":["LTE fleet"]},"selectPages":"extend"}'
}

widget_titles() { dashboard | jq -r '.[0].pages[0].widgets | map(.name) | sort | .[]'; }

start_stack
make_api_token
own_host=$(api host.get '{"output":["hostid"],"filter":{"host":["Zabbix server"]}}' | jq -r '.[0].hostid')
[ "$own_host" = null ] || api host.update "{\"hostid\":\"$own_host\",\"status\":1}" >/dev/null
import_yaml "$ROUTER_TEMPLATE"
import_yaml "$COLLECTOR_TEMPLATE"
log "templates imported"
start_collector
start_shipper

# 1. The routers through the real pipeline; the shipper creates their hosts.
for r in "${ROUTERS[@]}"; do send_router "$r"; done
wait_until 90 "the shipper to create the routers' hosts" bash -c "[ -z \"\$(ls '$STATE_DIR/held/' 2>/dev/null)\" ] && ! ls '$SPOOL_PREFIX'* >/dev/null 2>&1"
wait_until 60 "every router's values and the self-monitoring samples in Zabbix" values_arrived
log "5 routers and $SELF_HOST in Zabbix"

# 2. One start made the dashboard, with every widget.
[ "$(dashboard | jq length)" = 1 ] || die "no dashboard \"LTE fleet\" after the shipper's start: $(grep dashboard "$SHIPPER_LOG")"
DASHBOARD_ID=$(dashboard | jq -r '.[0].dashboardid')
[ "$(widget_titles)" = "$(printf '%s\n' "${TITLES[@]}" | sort)" ] || die "widgets of the dashboard: $(widget_titles)"
grep -q 'created dashboard "LTE fleet"' "$SHIPPER_LOG" || die "the shipper did not log the dashboard it made"
log "dashboard \"LTE fleet\" ($DASHBOARD_ID) has its ${#TITLES[@]} widgets"

# 3. The silent router: three of its intervals (10 s here) without an Inform.
api usermacro.create "{\"hostid\":\"$(host_id "$SILENT")\",\"macro\":\"{\$CWMP.INFORM.INTERVAL}\",\"value\":\"10s\"}" >/dev/null
for r in "${ROUTERS[@]:0:4}"; do send_router "$r"; done
wait_until 120 "the \"no Inform\" problem of $SILENT" silent_router_problem
log "$SILENT reported as silent"

# 4. The browser.
mkdir -p "$(dirname "$SCREENSHOT")"
t_browser=$SECONDS
page=$(python3 "$here/dashboard_browser.py" "$CHROMIUM" "http://127.0.0.1:$WEB_PORT" "$DASHBOARD_ID" "$SCREENSHOT" \
         "$STACK_DIR") || die "the browser could not show the dashboard"
printf '%s\n' "$page" >"$STACK_DIR/page.json"
log "Chromium showed the dashboard in $((SECONDS - t_browser))s; screenshot $SCREENSHOT"
[ -z "$(jq -r '.page_errors[]' <<<"$page")" ] || die "the page shows errors: $(jq -c .page_errors <<<"$page")"
errors=$(jq -r '.widgets[] | select(.errors | length > 0) | "\(.title): \(.errors | join(" / "))"' <<<"$page")
[ -z "$errors" ] || die "widgets show errors:
$errors"
for title in "${TITLES[@]}"; do
  jq -e --arg t "$title" '[.widgets[] | select(.title == $t)] | length == 1' <<<"$page" >/dev/null ||
    die "no widget titled \"$title\" on the page; titles: $(jq -c '[.widgets[].title]' <<<"$page")"
done
# The first router named in the RSRP table is the worst one.
first=$(jq -r '.widgets[] | select(.title | startswith("Weakest signal")) | .text' <<<"$page" | grep -o 'IMSI-[0-9]*' | head -n 1)
[ "$first" = "$WORST" ] || die "the RSRP table starts with '$first', not $WORST: $(jq '.widgets[] | select(.title | startswith("Weakest signal")) | .text' <<<"$page")"
jq -e --arg h "$SILENT" '.widgets[] | select(.title | startswith("Routers that stopped")) | .text | contains($h)' \
  <<<"$page" >/dev/null || die "$SILENT is not in \"Routers that stopped reporting\""
for r in "${ROUTERS[@]}"; do
  jq -e --arg h "IMSI-${r%% *}" '.widgets[] | select(.title | startswith("Routers by cell")) | .text | contains($h)' \
    <<<"$page" >/dev/null || die "IMSI-${r%% *} is not in \"Routers by cell\""
done
log "every widget titled and without errors; $WORST first by RSRP; $SILENT among the silent"
stop_shipper

# 5. An operator's edit stays over a restart; --dashboard-refresh replaces it.
api dashboard.update "{\"dashboardid\":\"$DASHBOARD_ID\",\"pages\":[{\"widgets\":[{\"type\":\"problems\",\"name\":\"Our own view\",\"x\":0,\"y\":0,\"width\":12,\"height\":5}]}]}" >/dev/null
"$SHIPPER" --once --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" --zabbix-server 127.0.0.1 \
  --zabbix-port "$ZBX_PORT" --api-url "$API_URL" --api-token-file "$TOKEN_FILE" 2>>"$SHIPPER_LOG" ||
  die "the shipper's --once run failed"
[ "$(widget_titles)" = "Our own view" ] || die "a restart changed the edited dashboard: $(widget_titles)"
"$SHIPPER" --once --dashboard-refresh --sender-prefix "$SPOOL_PREFIX" --state-dir "$STATE_DIR" \
  --zabbix-server 127.0.0.1 --zabbix-port "$ZBX_PORT" --api-url "$API_URL" --api-token-file "$TOKEN_FILE" \
  --self-host "$SELF_HOST" 2>>"$SHIPPER_LOG" || die "the shipper's --dashboard-refresh run failed"
[ "$(widget_titles)" = "$(printf '%s\n' "${TITLES[@]}" | sort)" ] || die "--dashboard-refresh left: $(widget_titles)"
[ "$(dashboard | jq -r '.[0].dashboardid')" = "$DASHBOARD_ID" ] || die "--dashboard-refresh made a new dashboard"
if grep -qFf "$TOKEN_FILE" "$SHIPPER_LOG"; then die "the API token appears in the shipper's log"; fi
log "an edited dashboard survives a restart; --dashboard-refresh puts the widgets back"

log "PASS: dashboard \"LTE fleet\" in Chromium; test took $((SECONDS - t_start))s"
