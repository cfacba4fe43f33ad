#!/usr/bin/env bash
# Fuzzes the request path: every input is one whole HTTP request, served by
# the real serve() and the real Inform handler in a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-fuzz/). Prints the
# executions and the findings; exits 1 when there is a finding.
#
#   fuzz.sh [SECONDS [WORKERS]]   random run from the seed corpus, default
#                                 60 s on one process; WORKERS at most 4
#   fuzz.sh --smoke               each seed and each known crasher once, then
#                                 a random run of 20 s (the test command's)
#
# New inputs and findings go to a temporary directory; findings are copied
# to build-fuzz/findings/ before it is removed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CWMP_FUZZ_BUILD:-$top/build-fuzz}
smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  seconds=20
  workers=1
else
  seconds=${1:-60}
  workers=${2:-1}
fi
if ! [[ "$seconds" =~ ^[0-9]+$ && "$workers" =~ ^[1-4]$ ]]; then
  echo "usage: fuzz.sh [SECONDS [WORKERS 1-4]] | fuzz.sh --smoke" >&2
  exit 2
fi

. "$top/scripts/sanitizer-compiler.sh"
mkdir -p "$build"
if ! { cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCWMP_FUZZ=ON -DCWMP_BUILD_TESTS=OFF \
         -DCWMP_DEBUG_LOGS=OFF -DCWMP_SKIP_DIRS="bench;shipper;tlm" &&
       cmake --build "$build" -j "${CWMP_JOBS:-$(nproc)}" --target cwmp_request_fuzzer; } >"$build/fuzz-build.log" 2>&1; then
  tail -n 40 "$build/fuzz-build.log" >&2
  echo "fuzz: the fuzz target did not build (whole log: $build/fuzz-build.log)" >&2
  exit 1
fi
fuzzer="$build/fuzz/cwmp_request_fuzzer"

work=$(mktemp -d /tmp/cwmp-fuzz-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"
# Reports end the process; stdout and stderr of the server are closed so
# that its console lines do not flood the log (reports still get through).
options=(-close_fd_mask=3 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  "-artifact_prefix=$work/findings/")
status=0

if [ "$smoke" = 1 ]; then
  inputs=("$top"/fuzz/corpus/* "$top"/tests/fixtures/crashers/*.request)
  if ! "$fuzzer" "${options[@]}" "${inputs[@]}" >"$work/replay.log" 2>&1; then
    echo "fuzz: a seed or a known crasher fails:" >&2
    tail -n 40 "$work/replay.log" >&2
    exit 1
  fi
  echo "fuzz: ${#inputs[@]} seeds and known crashers replayed clean"
fi

if [ "$workers" -gt 1 ]; then
  options+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
started=$SECONDS
"$fuzzer" "${options[@]}" -max_total_time="$seconds" "$work/corpus" "$top/fuzz/corpus" \
  >"$work/fuzz.log" 2>&1 || status=$?

# Executions: the larger of the final statistics (a single process) and
# the last progress line (fork mode, whose parent counts none itself).
execs=$( { sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log"
           grep -o '^#[0-9]*' "$work/fuzz.log" | tr -d '#'; echo 0; } | sort -n | tail -n 1)
findings=$(find "$work/findings" -type f | wc -l)
echo "fuzz: ${execs} executions in $((SECONDS - started)) s on ${workers} process(es), $(find "$work/corpus" -type f | wc -l) new corpus inputs, ${findings} finding(s)"
if [ "$findings" -gt 0 ] || { [ "$status" -ne 0 ] && [ "$workers" = 1 ]; }; then
  mkdir -p "$build/findings"
  cp "$work"/findings/* "$build/findings/" 2>/dev/null || true
  grep -h -A3 '^SUMMARY\|ERROR: \|runtime error' "$work/fuzz.log" | head -n 60 >&2 || true
  echo "fuzz: findings kept in $build/findings (exit status $status)" >&2
  exit 1
fi
