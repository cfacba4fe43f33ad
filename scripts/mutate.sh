#!/usr/bin/env bash
# Applies single-line mutations one at a time to a scratch copy of the tree,
# builds it and runs the tests named beside each, then prints which
# mutations survive (no named test failed). A surviving mutation is a fault
# the suite would let through.
#
#   mutate.sh [MUTATIONS-FILE]      (default: scripts/mutations.txt)
#
# Each line of the file: FILE|TEXT|REPLACEMENT|CTEST-REGEX, where TEXT
# occurs exactly once in FILE (whole-line or part of one) and REPLACEMENT
# takes its place; '#' starts a comment. Exits 1 when a mutation survives
# or cannot be applied. The scratch tree and its build are kept in
# build-mutate/ for the next run (set CWMP_MUTATE_DIR to move them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$top/scripts/mutations.txt}
work=${CWMP_MUTATE_DIR:-$top/build-mutate}
src=$work/src
build=$work/build
jobs=${CWMP_BUILD_JOBS:-$(nproc)}

# The scratch copy is the tree as it is now, committed or not; tar keeps
# the files' times, so the build after the first is incremental.
rm -rf "$src"
mkdir -p "$src"
(cd "$top" && git ls-files -co --exclude-standard -z | tar --null -cf - -T -) | tar -xf - -C "$src"
cmake -S "$src" -B "$build" -DCWMP_BUILD_TESTS=ON >"$work/configure.log" 2>&1 || {
  tail -n 20 "$work/configure.log" >&2
  echo "mutate: configure failed" >&2
  exit 1
}

survived=0 broken=0 caught=0
while IFS= read -r line || [ -n "$line" ]; do
  case $line in ''|'#'*) continue ;; esac
  IFS='|' read -r file text replacement regex <<<"$line"
  target=$src/$file
  count=$(grep -cF -- "$text" "$target" 2>/dev/null || true)
  if [ "$count" != 1 ]; then
    echo "NOT APPLIED  $file: '$text' found $count times"
    broken=$((broken + 1))
    continue
  fi
  cp "$target" "$target.orig"
  MUTATE_TEXT=$text MUTATE_REPLACEMENT=$replacement python3 - "$target" <<'PY'
import os, sys
p = sys.argv[1]
s = open(p, encoding="latin-1").read()
s = s.replace(os.environ["MUTATE_TEXT"], os.environ["MUTATE_REPLACEMENT"], 1)
open(p, "w", encoding="latin-1").write(s)
PY
  outcome=
  if ! cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1; then
    outcome="CAUGHT       (does not build)"
  elif ctest --test-dir "$build" -R "$regex" -j "$jobs" --timeout 300 >"$work/ctest.log" 2>&1; then
    if grep -q "No tests were found" "$work/ctest.log"; then
      outcome="NOT APPLIED  (no test matches $regex)"
    else
      outcome="SURVIVED"
    fi
  else
    outcome="CAUGHT"
  fi
  mv "$target.orig" "$target"
  touch "$target"
  case $outcome in
    SURVIVED*) survived=$((survived + 1)) ;;
    NOT*) broken=$((broken + 1)) ;;
    *) caught=$((caught + 1)) ;;
  esac
  printf '%-40s %s: %s -> %s\n' "$outcome" "$file" "$text" "$replacement"
done <"$list"
cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1 || true
echo "mutate: $caught caught, $survived survived, $broken not applied"
[ "$survived" = 0 ] && [ "$broken" = 0 ]
