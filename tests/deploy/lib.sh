# Helpers of the deployment tests (front proxy, balancer, several
# instances). Sourced after TESTBED_NAME is set. The shared pieces
# (messages, options, ports, started processes, the work directory WORK,
# removed on exit unless the test failed or CWMP_DEPLOY_KEEP=1) are
# tests/support/testbed.sh's.

source "$(dirname "${BASH_SOURCE[0]}")/../support/testbed.sh"

# A fresh landing directory of a collector test build (spool and senders).
fresh_var_dir() {
  rm -rf "$1"
  mkdir -p "$1/json_data"
}

# start_test_collector NAME DIR BIN PORT VAR_DIR: the collector's test build
# BIN, run in DIR, listening on PORT and landing in VAR_DIR, which its
# environment names (CWMP_TEST_PORT, CWMP_TEST_VAR_DIR); its output in
# $WORK/NAME.log.
start_test_collector() {
  start_bg "$1" "$2" env CWMP_TEST_PORT="$4" CWMP_TEST_VAR_DIR="$5" "$3" >"$WORK/$1.log" 2>&1
}

# Sender lines under a prefix (all files), and device documents in a dir.
sender_lines() { cat "$1"* 2>/dev/null | wc -l; }
documents() { cat "$1"/* 2>/dev/null | grep -c '^    "_id": ' || true; }
