#!/usr/bin/env bash
# bench/lib/workdir.sh: run.sh deletes only inside its own work directory,
# and empties an existing one only when an earlier run marked it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../../bench/lib/workdir.sh
scratch=$(mktemp -d /tmp/cwmp-workdir-test-XXXXXX)
trap 'rm -rf -- "$scratch"' EXIT
failures=0
check() {  # WHY EXPECTED_STATUS COMMAND...: runs COMMAND in a subshell with the library loaded
  local why=$1 expected=$2
  shift 2
  (die() { echo "$*" >&2; exit 1; }; source "$lib"; "$@") >/dev/null 2>&1
  local status=$?
  if [ "$status" != "$expected" ]; then echo "FAIL: $why (status $status, expected $expected)"; failures=$((failures + 1)); fi
}

mkdir -p "$scratch/foreign" && echo keep >"$scratch/foreign/file"
mkdir -p "$scratch/outside" && echo keep >"$scratch/outside/file"

check "a fresh directory is claimed" 0 work_dir_claim "$scratch/work"
check "a marked directory is emptied and claimed again" 0 work_dir_claim "$scratch/work"
check "an unmarked directory with files is refused" 1 work_dir_claim "$scratch/foreign"
[ -f "$scratch/foreign/file" ] || { echo "FAIL: the unmarked directory lost its file"; failures=$((failures + 1)); }
for dir in / /tmp /var/tmp "$HOME"; do check "$dir is refused" 1 work_dir_claim "$dir"; done
remove_inside() { work_dir_claim "$scratch/work" && mkdir -p "$scratch/work/x" && work_rm "$scratch/work/x" && [ ! -e "$scratch/work/x" ]; }
check "a path inside is removed" 0 remove_inside
remove_outside() { work_dir_claim "$scratch/work" && work_rm "$1"; }
check "a path outside is refused" 1 remove_outside "$scratch/outside"
check "a path that climbs out is refused" 1 remove_outside "$scratch/work/../outside"
check "the work directory itself is refused" 1 remove_outside "$scratch/work"
check "nothing is removed before a claim" 1 work_rm "$scratch/outside"
[ -f "$scratch/outside/file" ] || { echo "FAIL: a path outside lost its file"; failures=$((failures + 1)); }

[ "$failures" = 0 ] && echo "workdir: all cases pass"
exit $(( failures > 0 ))
