#!/usr/bin/env bash
# The Debian packages on a real systemd: builds them (scripts/build-packages.sh),
# boots a container of the machine's own Debian release (12 or 13, whose
# libraries the packages were built against) with systemd-nspawn and, as
# an operator would, installs them there with apt; then checks the
# services, an Inform from the host, the values at a Zabbix trapper,
# restarts, a reboot, the tmpfiles age and remove/purge.
#
#   container_test.sh --source DIR --work DIR --port PORT
#
# The container shares the host's network: the packages are built with
# PORT (never the default 8001), and the trapper is a small listener on a
# free loopback port (trapper_listener.py) that takes zabbix_sender's
# requests as a Zabbix server does. The root file system is made once
# under WORK (rootfs.sh) and copied per run, since a reboot must keep the
# container's disk. Exits 77 (skipped) with the reason when the machine
# cannot make or boot the container.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
TESTBED_NAME=packages
source "$here/../support/testbed.sh"
source "$here/rootfs.sh"

SOURCE= WORK= PORT=
parse_options --source=SOURCE --work=WORK --port=PORT -- "$@"

[ -d "$SOURCE" ] && [ -n "$WORK" ] && [ -n "$PORT" ] || die "usage: --source DIR --work DIR --port PORT"
[ "$PORT" != 8001 ] || die "the container shares the host's network: use a port other than 8001"
[ "$(id -u)" = 0 ] || skip "needs root (debootstrap, systemd-nspawn)"
for tool in debootstrap systemd-nspawn nsenter python3 curl jq; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (bash scripts/install-deps.sh test)"
done
source "$SOURCE/tests/zabbix/e2e_informs.sh"

mkdir -p "$WORK"
RUN=$WORK/run
DEBS=$WORK/debs
TRAPPER_OUT=$WORK/trapper.jsonl
NSPAWN_PID= PID1=

# The container first (it holds the host's test port); then the library
# stops the trapper listener.
before_clean_up() {
  local status=$1
  if [ -n "$NSPAWN_PID" ] && kill -0 "$NSPAWN_PID" 2>/dev/null; then
    if [ "$status" != 0 ] && [ -n "$PID1" ]; then
      in_ct journalctl --no-pager -n 40 -u cwmp-collector -u cwmp-shipper >&2 2>/dev/null
    fi
    stop_container
  fi
  [ "$status" = 0 ] && rm -rf "$RUN"
  [ "$status" != 0 ] && [ "$status" != "$TESTBED_SKIP_CODE" ] && log "kept $RUN and logs in $WORK"
  return 0
}
clean_up_on_exit

# --- the container ----------------------------------------------------------

in_ct() { nsenter -t "$PID1" -a "$@"; }

system_is_up() {
  local state
  state=$(in_ct systemctl is-system-running 2>/dev/null)
  [ "$state" = running ] || [ "$state" = degraded ]
}

boot_container() {
  setsid systemd-nspawn -D "$RUN" --boot --register=no --keep-unit -M cwmp-pkg-test \
    --bind-ro="$DEBS:/root/debs" --bind="$WORK/apt-archives:/var/cache/apt/archives" \
    </dev/null >>"$WORK/nspawn.log" 2>&1 &
  NSPAWN_PID=$!
  local deadline=$((SECONDS + 20))
  PID1=
  while [ -z "$PID1" ]; do
    kill -0 "$NSPAWN_PID" 2>/dev/null || skip "systemd-nspawn could not boot the container (see $WORK/nspawn.log)"
    [ "$SECONDS" -lt "$deadline" ] || die "no PID 1 in the container after 20s"
    PID1=$(container_init "$NSPAWN_PID")
    [ -n "$PID1" ] || sleep 0.1
  done
  wait_until 60 "systemd in the container to finish booting" system_is_up
}

# container_init NSPAWN_PID: the PID of the container's systemd, or nothing
# yet. systemd-nspawn's first child is a helper that makes the namespaces
# and exits; only a child in a PID namespace of its own that runs systemd
# is the container's PID 1.
container_init() {
  local pid ours
  ours=$(readlink /proc/self/ns/pid)
  for pid in $(ps -o pid= --ppid "$1"); do
    [ "$(readlink "/proc/$pid/ns/pid" 2>/dev/null)" != "$ours" ] || continue
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = systemd ] || continue
    echo "$pid"
    return
  done
}

# wait_for_nspawn SECONDS: true when systemd-nspawn has ended by then.
wait_for_nspawn() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$NSPAWN_PID" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
  wait "$NSPAWN_PID" 2>/dev/null
  return 0
}

stop_container() {
  in_ct systemctl poweroff >/dev/null 2>&1
  if ! wait_for_nspawn 30; then
    log "the container did not power off in 30s; killing it (systemd-nspawn $NSPAWN_PID)"
    # Killing the container's PID 1 ends every process of its PID namespace,
    # the collector on the host's port among them; systemd-nspawn alone
    # would leave them running.
    local init
    init=$(container_init "$NSPAWN_PID")
    [ -n "$init" ] && kill -KILL "$init" 2>/dev/null
    wait_for_nspawn 10 || kill -KILL "$NSPAWN_PID" 2>/dev/null
    wait "$NSPAWN_PID" 2>/dev/null
  fi
  NSPAWN_PID= PID1=
}

reboot_container() {
  in_ct systemctl reboot >/dev/null 2>&1
  wait_for_nspawn 30 || die "the container did not shut down for its reboot in 30s"
  NSPAWN_PID= PID1=
  boot_container
}

# --- what the operator sees --------------------------------------------------

main_pid() { in_ct systemctl show -p MainPID --value "$1"; }

check_service_runs_as_cwmp() {   # UNIT
  local state pid user
  state=$(in_ct systemctl is-active "$1")
  [ "$state" = active ] || die "$1 is $state, not active"
  pid=$(main_pid "$1")
  [ "${pid:-0}" != 0 ] || die "$1 has no main process"
  user=$(in_ct stat -c %U "/proc/$pid")
  [ "$user" = cwmp ] || die "$1 runs as $user, not cwmp"
}

check_both_services() {
  wait_until 30 "cwmp-collector on port $PORT" port_open 127.0.0.1 "$PORT"
  check_service_runs_as_cwmp cwmp-collector.service
  check_service_runs_as_cwmp cwmp-shipper.service
}

# send_inform IMSI: one Inform from the host; its answer must be an
# InformResponse.
send_inform() {
  local answer
  inform_values plain "$1"
  answer=$(inform_envelope "$1" | curl -sS --max-time 10 -w '\n%{http_code}' -H 'Content-Type: text/xml; charset="utf-8"' \
             -H 'SOAPAction: ""' --data-binary @- "http://127.0.0.1:$PORT/") ||
    die "no answer from the collector in the container to the Inform of IMSI $1"
  [ "$(tail -n 1 <<<"$answer")" = 200 ] || die "Inform of IMSI $1 answered $(tail -n 1 <<<"$answer")"
  grep -q 'InformResponse' <<<"$answer" || die "Inform of IMSI $1 answered without an InformResponse"
}

values_at_trapper() {   # IMSI: how many values the trapper took for the host
  [ -r "$TRAPPER_OUT" ] || { echo 0; return; }
  jq -s --arg h "IMSI-$1" '[.[] | select(.host == $h)] | length' "$TRAPPER_OUT"
}

# check_values_delivered IMSI: the Inform's 49 values reach the trapper,
# each once, with the text the router sent.
check_values_delivered() {
  local imsi=$1 deadline=$((SECONDS + 30))
  while [ "$(values_at_trapper "$imsi")" -lt 49 ]; do
    [ "$SECONDS" -lt "$deadline" ] || die "after 30s the trapper has $(values_at_trapper "$imsi") of the 49 values of IMSI-$imsi"
    sleep 0.5
  done
  inform_values plain "$imsi"
  # The text the router sent; the modulation the collector writes as its
  # order (QAM16 as 16).
  local name pairs=() problems
  for name in "${!SENT[@]}"; do
    case $name in
      *_MCS) pairs+=("$name" "${STORED[$name]}") ;;
      *) pairs+=("$name" "${SENT[$name]}") ;;
    esac
  done
  problems=$(jq -rn --slurpfile got "$TRAPPER_OUT" --arg h "IMSI-$imsi" '
      [$ARGS.positional as $a | range(0; $a | length; 2) as $i | {key: $a[$i], value: $a[$i + 1]}] as $want
      | ($got | map(select(.host == $h))) as $have
      | if ($have | length) != 49 then "\($have | length) values, want 49" else empty end,
        ($want[] | . as $w | [$have[] | select(.key == $w.key)] as $h
         | if ($h | length) != 1 then "\($w.key): \($h | length) values"
           elif $h[0].value != $w.value then "\($w.key): \($h[0].value | @json), sent \($w.value | @json)"
           else empty end)' --args "${pairs[@]}")
  [ -z "$problems" ] || die "values of IMSI-$imsi at the trapper:
$problems"
}

document_of() {   # IMSI: path of the newest document of the router, or nothing
  in_ct sh -c "ls -t /var/tmp/json_data/00A0C6-R100-SN$1_* 2>/dev/null | head -n 1"
}

# --- the test ---------------------------------------------------------------

log "building the packages with port $PORT"
rm -rf "$DEBS"
CWMP_PACKAGE_BUILD_DIR=$WORK/build bash "$SOURCE/scripts/build-packages.sh" "$DEBS" -DCWMP_PORT="$PORT" \
  >"$WORK/build-packages.log" 2>&1 || { tail -n 30 "$WORK/build-packages.log" >&2; die "build-packages.sh failed"; }
grep -E '^[EW]: ' "$WORK/build-packages.log" >&2
grep -q '^E: ' "$WORK/build-packages.log" && die "lintian reports errors"

log "root file system (cached in $WORK/rootfs)"
ensure_rootfs "$WORK/rootfs" || skip "$ROOTFS_WHY"
rm -rf "$RUN"
cp -a "$WORK/rootfs" "$RUN" || die "could not copy the root file system to $RUN"
mkdir -p "$WORK/apt-archives/partial"

TRAPPER_PORT_FILE=$WORK/trapper.port
rm -f "$TRAPPER_OUT" "$TRAPPER_PORT_FILE"
python3 "$here/trapper_listener.py" "$TRAPPER_OUT" >"$TRAPPER_PORT_FILE" 2>"$WORK/trapper.log" &
STARTED_PID[trapper]=$!
wait_until 10 "the trapper listener" test -s "$TRAPPER_PORT_FILE"
TRAPPER_PORT=$(cat "$TRAPPER_PORT_FILE")

log "booting the container"
boot_container
# zabbix_sender comes with Debian's zabbix-agent, whose own service would
# listen on the host's port 10050: keep it from starting.
in_ct systemctl mask zabbix-agent.service >/dev/null 2>&1

log "apt-get install"
# The dependencies (zabbix-agent, libcurl) come from the mirror, as for an
# operator; a mirror out of reach is this machine's limit, not a fault.
in_ct apt-get -q update >"$WORK/apt-update.log" 2>&1 ||
  skip "apt-get update inside the container cannot reach the mirror (see $WORK/apt-update.log)"
grep -q '^[WE]: Failed to fetch' "$WORK/apt-update.log" &&
  skip "apt-get update inside the container cannot reach the mirror (see $WORK/apt-update.log)"
in_ct sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q /root/debs/*.deb' >"$WORK/apt-install.log" 2>&1 ||
  { tail -n 30 "$WORK/apt-install.log" >&2; die "apt-get install of the packages failed"; }
in_ct systemd-analyze verify cwmp-collector.service cwmp-shipper.service >"$WORK/verify.log" 2>&1 ||
  { cat "$WORK/verify.log" >&2; die "systemd-analyze verify failed"; }
[ ! -s "$WORK/verify.log" ] || { cat "$WORK/verify.log" >&2; die "systemd-analyze verify has remarks"; }
check_both_services
[ "$(in_ct stat -c '%U %a' /var/tmp/json_data)" = "cwmp 755" ] || die "spool directory not made for cwmp"

log "pointing the shipper at the trapper on port $TRAPPER_PORT"
in_ct sed -i -e "s/^ZABBIX_PORT=.*/ZABBIX_PORT=$TRAPPER_PORT/" \
  -e 's/^SHIPPER_OPTIONS=.*/SHIPPER_OPTIONS="--grace 1"/' /etc/default/cwmp-shipper
in_ct systemctl restart cwmp-shipper.service
check_both_services

log "an Inform from the host"
send_inform 001010000000101
doc=$(document_of 001010000000101)
[ -n "$doc" ] || die "no device document for the Inform"
in_ct grep -q 001010000000101 "$doc" || die "document $doc does not hold the router's IMSI"
log "document $(basename "$doc"): $(in_ct stat -c %s "$doc") bytes"
check_values_delivered 001010000000101

log "kill -9 of the collector"
old=$(main_pid cwmp-collector.service)
in_ct sh -c "kill -KILL $old"   # the shell's own kill: the root has no procps
wait_until 20 "systemd to restart the collector" \
  bash -c "[ \"\$(nsenter -t $PID1 -a systemctl show -p MainPID --value cwmp-collector.service)\" != $old ] &&
           [ \"\$(nsenter -t $PID1 -a systemctl is-active cwmp-collector.service)\" = active ]"
check_both_services
send_inform 001010000000102
check_values_delivered 001010000000102

log "systemd-tmpfiles --clean and a document older than the age"
in_ct sh -c 'echo "{}" >/var/tmp/json_data/00A0C6-R100-SNold_1 && touch -d "3 days ago" /var/tmp/json_data/00A0C6-R100-SNold_1'
in_ct systemd-tmpfiles --clean
in_ct test -e /var/tmp/json_data/00A0C6-R100-SNold_1 && die "systemd-tmpfiles --clean left the back-dated document"
[ -n "$(document_of 001010000000102)" ] || die "systemd-tmpfiles --clean removed a fresh document"

log "reboot"
reboot_container
check_both_services
send_inform 001010000000103
check_values_delivered 001010000000103

log "apt-get remove keeps the data"
in_ct env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q cwmp-collector cwmp-shipper >"$WORK/apt-remove.log" 2>&1 ||
  die "apt-get remove failed (see $WORK/apt-remove.log)"
for unit in cwmp-collector.service cwmp-shipper.service; do
  state=$(in_ct systemctl is-active "$unit")
  [ "$state" != active ] || die "$unit still active after apt-get remove"
done
port_open 127.0.0.1 "$PORT" && die "port $PORT still answers after apt-get remove"
[ -n "$(document_of 001010000000103)" ] || die "apt-get remove took the device documents"
in_ct getent passwd cwmp >/dev/null || die "apt-get remove took the user cwmp"
in_ct test -d /var/tmp/cwmp-shipper || die "apt-get remove took the shipper's state directory"

log "apt-get purge removes it"
in_ct env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q cwmp-collector cwmp-shipper >"$WORK/apt-purge.log" 2>&1 ||
  die "apt-get purge failed (see $WORK/apt-purge.log)"
for path in /var/tmp/json_data /var/lib/cwmp-collector /var/tmp/cwmp-shipper /etc/default/cwmp-shipper /etc/cwmp-shipper; do
  in_ct test -e "$path" && die "$path is still there after apt-get purge"
done
[ -z "$(in_ct sh -c 'ls /var/tmp/tlm_sender-* 2>/dev/null')" ] || die "sender files left after apt-get purge"

log "all checks passed"
