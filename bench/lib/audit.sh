# shellcheck shell=bash disable=SC2154
# bench/lib/audit.sh: what a server variant left on disk, checked against
# what cpe_sim says it answered. Sourced by run.sh; needs $bin, $logs, kv(),
# work_rm() and the server_* tables of run.sh.

# clear_landing NAME: removes what the last point left.
clear_landing() {
  local name=$1 f
  find "$(dirname -- "${server_prefix[$name]}")" -maxdepth 1 -name "$(basename -- "${server_prefix[$name]}")*" \
    -type f -delete
  find "${server_spool[$name]}" -mindepth 1 -maxdepth 1 -type f -delete
  for f in "${server_dir[$name]}"/*.log "${server_dir[$name]}"/stdout.txt "${server_dir[$name]}"/stderr.txt; do
    [ -f "$f" ] && : >"$f"
  done
  return 0
}

# log_bytes NAME: bytes of the debug logs in its working directory.
log_bytes() {
  local n=0 f
  for f in "${server_dir[$1]}"/*.log; do
    [ -f "$f" ] && n=$(( n + $(stat -c %s -- "$f") ))
  done
  echo "$n"
}

# audit_point NAME LABEL EXPECT_FILE: spool_audit's line for one point
# (its whole output kept in logs/).
audit_point() {
  local name=$1 label=$2 expect=$3 audit
  audit=$("$bin/spool_audit" --sender-prefix "${server_prefix[$name]}" --spool-dir "${server_spool[$name]}" \
    --expect "$expect" --label "$label" 2>&1 || true)
  echo "$audit" >"$logs/$label-audit.txt"
  echo "$audit"
}
