#!/usr/bin/env bash
# Builds everything with the tests and runs the whole suite. Run as root on a
# fresh Debian machine; exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-test"

bash "$top/scripts/install-deps.sh" test
cmake -S "$top" -B "$build" -DCWMP_BUILD_TESTS=ON
# The other release's root is made, given its dependencies and configured
# meanwhile: that mostly waits on the archive and the disk. Its test later
# takes the root as this left it (it waits for the root's lock and redoes
# whatever did not finish); its log tells what happened.
release_work=$(sed -n 's/^CWMP_RELEASE_TEST_WORK:PATH=//p' "$build/CMakeCache.txt")
mkdir -p "$release_work"
bash "$top/tests/release/other_release_test.sh" --source "$top" --work "$release_work" --prepare yes \
  >"$release_work/prepare.log" 2>&1 &
prepare=$!
trap 'kill "$prepare" 2>/dev/null; wait "$prepare" 2>/dev/null' EXIT
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 -LE release
# The other Debian release (13 on a Debian 12 machine, 12 on 13): its root,
# made once under the build tree, builds the tree and runs the server,
# shipper and Zabbix tests with every core, so it runs alone.
wait "$prepare" || echo "the other release's root was not prepared in the background (exit $?): its test makes it; see $release_work/prepare.log"
trap - EXIT
ctest --test-dir "$build" --output-on-failure -L release
# The request fuzzer, bounded: every seed and known crasher once, then 20 s
# of random inputs, so the target keeps building and the crashers stay fixed.
bash "$top/scripts/fuzz.sh" --smoke
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# leaving out the tests that run the same binaries against outside stacks
# (Debian packages in a container, the front proxies, Zabbix, the other
# release), which only add minutes.
CWMP_SANITIZE_EXCLUDE='^(packaging|deploy|zabbix|release)\.' bash "$top/scripts/sanitize.sh" address
# And under ThreadSanitizer the tests whose units run threads of their own:
# export threads, and many connections at once on both connection models
# with the debug logs on. Only their programs are built.
bash "$top/scripts/sanitize.sh" thread
