#!/usr/bin/env bash
# Builds the test suite with sanitizers and runs it. Every unit is built
# with them, the gSOAP runtime and the generated readers included, and the
# test build of the server too, so the tests that talk to it through the
# socket check the server as well. Any report ends the process that made
# it, which fails its test.
#
#   sanitize.sh [address]   AddressSanitizer + UndefinedBehaviorSanitizer,
#                           the whole suite, in build-asan/
#   sanitize.sh thread      ThreadSanitizer, the tests whose units run
#                           threads of their own (export threads, many
#                           connections at once, on connection threads
#                           and on a thread each, debug logs on), in
#                           build-tsan/; only their programs are built
#
# CWMP_TEST_PORT, when set, is the test port of the build; CWMP_JOBS the
# number of parallel jobs (default: one per core); CWMP_SANITIZE_EXCLUDE a
# regular expression of test names to leave out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address}
selection=()
targets=()
case "$kind" in
  address)
    sanitizers=address,undefined
    build=${CWMP_SANITIZE_BUILD:-$top/build-asan}
    ;;
  thread)
    sanitizers=thread
    build=${CWMP_SANITIZE_BUILD:-$top/build-tsan}
    # Not the test that limits the server to two threads (RLIMIT_NPROC):
    # TSan's own background thread takes one of them.
    selection=(-R 'Concurrency|TlmSend\.OneThread|InformLoad|RealisticInform|ConnectionThreads\.InformsAtOnce'
      -E 'NoExportThreadCanBeStarted')
    targets=(--target units_concurrency_test units_tlm_send_test inform_realistic_test inform_concurrency_test
      endpoint_connection_threads_test)
    ;;
  *)
    echo "usage: sanitize.sh [address|thread]" >&2
    exit 2
    ;;
esac

. "$top/scripts/sanitizer-compiler.sh"
jobs=${CWMP_JOBS:-$(nproc)}
port=()
[ -n "${CWMP_TEST_PORT:-}" ] && port=(-DCWMP_TEST_PORT="$CWMP_TEST_PORT")
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCWMP_SANITIZE="$sanitizers" \
  -DCWMP_BUILD_TESTS=ON "${port[@]}" >/dev/null
cmake --build "$build" -j "$jobs" "${targets[@]}" >"$build/sanitize-build.log" 2>&1 || {
  tail -n 40 "$build/sanitize-build.log" >&2
  echo "sanitize: the $kind build failed (whole log: $build/sanitize-build.log)" >&2
  exit 1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
if [ -n "${CWMP_SANITIZE_EXCLUDE:-}" ]; then
  if [ "$kind" = thread ]; then
    selection[3]="${selection[3]}|$CWMP_SANITIZE_EXCLUDE"
  else
    selection=(-E "$CWMP_SANITIZE_EXCLUDE")
  fi
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 "${selection[@]}"
