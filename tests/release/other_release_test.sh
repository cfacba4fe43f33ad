#!/usr/bin/env bash
# The project on the Debian release this machine does not run (trixie on a
# Debian 12 machine, bookworm on a Debian 13 one): a root of that release
# made with debootstrap from the machine's own mirror, in which the tree
# under test is set up as a new user would (scripts/install-deps.sh test),
# configured, built, and its server, shipper and Zabbix tests run through
# ctest.
#
#   other_release_test.sh --source DIR --work DIR [--jobs N] [--tests REGEX] [--prepare yes]
#
# WORK keeps the root between runs, in two steps each with its marker: the
# bare root (debootstrap, apt sources; a few minutes), then the root with
# the dependencies installed (a marker holding the checksum of
# install-deps.sh: a changed script runs again, and adds what it lacks).
# The build tree inside is kept too; each run copies the tree afresh (the
# files git knows of and the untracked ones it does not ignore, with their
# times, so the build redoes only what changed). JOBS (0: the machine's
# cores) is the build's and ctest's parallelism inside, REGEX the ctest
# selection. With --prepare yes it only makes the root, installs the
# dependencies and configures, then stops: scripts/test.sh runs that in the background
# while the machine's own suite builds, since it mostly waits on the
# archive and the disk.
#
# The root is entered with chroot: it shares the machine's network and
# process IDs, so the tests inside pick free ports among the machine's (the
# C++ harness claims them with abstract sockets of the shared network
# namespace, the shell test beds with files in /tmp/cwmp-test-ports, which
# is bound into the root). The binds live in a mount namespace of their own
# and vanish with it; on exit every process whose root is the bed's is
# ended by its PID. Exits 77 (skipped) with the reason when the machine
# cannot make the root.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
TESTBED_NAME=release
source "$here/../support/testbed.sh"

SOURCE= WORK= JOBS=0 PREPARE=no
# The server's tests through its socket, the shipper's, and every test
# against the release's own Zabbix; not the packages' container (the
# machine's own release is its business) nor the sanitizer builds. The
# second runs of server tests on the other connection models and export
# build (".pool.", ".batched.") are left to the machine's own suite: what
# differs between releases (gSOAP, compiler, Zabbix) is the same for them.
TESTS='^(endpoint_|inform_|records_|shipper\.|zabbix\.)'
EXCLUDE='\.(pool|batched)\.'
parse_options --source=SOURCE --work=WORK --jobs=JOBS --tests=TESTS --prepare=PREPARE -- "$@"
[ -d "$SOURCE" ] && [ -n "$WORK" ] || die "usage: --source DIR --work DIR [--jobs N] [--tests REGEX] [--prepare yes]"
[ "$JOBS" -gt 0 ] 2>/dev/null || JOBS=$(nproc)

[ "$(id -u)" = 0 ] || skip "needs root (debootstrap, chroot, mounts)"
for tool in debootstrap chroot unshare mount git tar; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (bash scripts/install-deps.sh test)"
done
git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  skip "$SOURCE is not a git checkout: the bed copies the files git knows of"

HOST=$(host_release)
case $HOST in
  bookworm) SUITE=trixie ;;
  trixie) SUITE=bookworm ;;
  *) skip "this machine runs no Debian release the bed knows (/etc/os-release: ${HOST:-no Debian code name})" ;;
esac
MIRROR=$(debian_mirror)
[ -n "$MIRROR" ] || skip "no Debian mirror found in /etc/apt/sources.list.d/debian.sources"

mkdir -p "$WORK"
# One run at a time on one WORK (two ctest runs of one build tree).
exec 8>"$WORK/lock"
flock -w 3600 8 || die "another run of the bed has held $WORK/lock for an hour"
ROOT=$WORK/$SUITE
# Inside the root, away from /root (mode 0700), which the unprivileged
# users of the tests cannot reach.
IN_SRC=/srv/cwmp/src
IN_BUILD=/srv/cwmp/build
BASE_MARKER=$ROOT/.cwmp-release-root-complete
DEPS_MARKER=$ROOT/.cwmp-release-deps-complete

# --- processes in the root -------------------------------------------------

# pids_in_root DIR: every process whose root directory is DIR.
pids_in_root() {
  local dir pid
  dir=$(readlink -f "$1")
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$dir" ] && echo "${pid#/proc/}"
  done
}

# end_processes_in_root DIR: SIGTERM to each, 10 s, then SIGKILL, by PID.
end_processes_in_root() {
  local pids deadline
  pids=$(pids_in_root "$1")
  [ -n "$pids" ] || return 0
  log "ending what still runs in the root: $(echo $pids)"
  kill -TERM $pids 2>/dev/null
  deadline=$((SECONDS + 10))
  while [ -n "$(pids_in_root "$1")" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
  pids=$(pids_in_root "$1")
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
  return 0
}

before_clean_up() {
  [ -d "$ROOT" ] && end_processes_in_root "$ROOT"
  [ -d "$ROOT.work" ] && end_processes_in_root "$ROOT.work"
  return 0
}
clean_up_on_exit

# in_root DIR LOG COMMAND...: runs COMMAND in the root DIR with /proc, /sys,
# /dev and the port claims bound and a fresh /tmp and /dev/shm, in a mount
# namespace of its own (the mounts end with it; the machine never sees
# them), with a clean environment; its output appended to LOG.
in_root() {
  local dir=$1 out=$2
  shift 2
  mkdir -p -m 1777 "$TESTBED_PORT_CLAIMS"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null
  unshare --mount --propagation private bash -c '
    set -e
    dir=$1 claims=$2
    shift 2
    for d in proc sys dev dev/pts; do mount --bind "/$d" "$dir/$d"; done
    mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
    mkdir -m 1777 "$dir$claims"
    mount --bind "$claims" "$dir$claims"
    exec chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"' \
    in-root "$dir" "$TESTBED_PORT_CLAIMS" "$@" </dev/null >>"$out" 2>&1 &
  # Waited for in the background, so that a signal to the test (ctest's
  # time-out) ends it at once, and the exit trap ends what runs inside.
  wait "$!"
}

# --- the root ---------------------------------------------------------------

# make_base_root: debootstrap of SUITE into ROOT, its apt sources, and no
# services started by the packages installed later.
make_base_root() {
  local work=$ROOT.work log=$WORK/debootstrap.log
  end_processes_in_root "$work"
  : >"$WORK/apt-update.log"
  rm -rf "$work" "$ROOT"
  log "debootstrap $SUITE from $MIRROR into $ROOT (log $log)"
  debootstrap --variant=minbase --include=git,ca-certificates,procps,iproute2,curl,python3 \
    "$SUITE" "$work" "$MIRROR" >"$log" 2>&1 || {
    tail -n 5 "$log" >&2
    rm -rf "$work"
    skip "debootstrap could not make a Debian $(release_number "$SUITE") ($SUITE) root from $MIRROR (see $log)"
  }
  write_apt_sources "$work" "$SUITE" || die "no Debian entries in /etc/apt to give the root"
  # The daemons that install-deps.sh brings (PostgreSQL, nginx, Zabbix...)
  # would start in the root on the machine's ports: the tests start their
  # own.
  printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
  chmod 755 "$work/usr/sbin/policy-rc.d"
  echo cwmp-release-test >"$work/etc/hostname"
  in_root "$work" "$WORK/apt-update.log" apt-get -q update ||
    skip "apt-get update inside the new root failed (see $WORK/apt-update.log)"
  grep -q '^[WE]: ' "$WORK/apt-update.log" &&
    skip "apt-get update inside the root cannot reach the archive (see $WORK/apt-update.log)"
  echo "$SUITE" >"$work/.cwmp-release-root-complete"
  mv "$work" "$ROOT"
}

# copy_tree: the tree under test into the root, as git sees it (tracked
# files with their changes, untracked ones that are not ignored).
copy_tree() {
  rm -rf "$ROOT$IN_SRC"
  mkdir -p "$ROOT$IN_SRC"
  (cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$ROOT$IN_SRC" ||
    die "could not copy $SOURCE into the root"
  chmod 755 "$ROOT/srv" "$ROOT/srv/cwmp" "$ROOT$IN_SRC"
}

# What a run killed without its exit trap (SIGKILL) left running there.
[ -d "$ROOT" ] && end_processes_in_root "$ROOT"

started=$SECONDS
phase() { log "$1 (${2:-$((SECONDS - started))}s so far)"; }

if [ "$(cat "$BASE_MARKER" 2>/dev/null)" != "$SUITE" ]; then
  make_base_root
  phase "root of Debian $(release_number "$SUITE") ($SUITE) made"
else
  log "reusing the root of Debian $(release_number "$SUITE") ($SUITE) in $ROOT"
fi

copy_tree
phase "tree copied to $IN_SRC"

deps_sum=$(sha256sum "$SOURCE/scripts/install-deps.sh" | cut -d' ' -f1)
if [ "$(cat "$DEPS_MARKER" 2>/dev/null)" != "$deps_sum" ]; then
  log "bash scripts/install-deps.sh test inside the root (log $WORK/install-deps.log)"
  : >"$WORK/install-deps.log"
  # dpkg first finishes what a run ended half-way through left unconfigured.
  in_root "$ROOT" "$WORK/install-deps.log" bash -c "dpkg --configure -a && cd $IN_SRC && bash scripts/install-deps.sh test" || {
    tail -n 15 "$WORK/install-deps.log" >&2
    die "scripts/install-deps.sh test failed on Debian $(release_number "$SUITE") (see $WORK/install-deps.log)"
  }
  echo "$deps_sum" >"$DEPS_MARKER"
  phase "dependencies installed"
fi

# build_in_root WHAT COMMAND: COMMAND in the build tree's shell, its
# output in build.log; stops the test with the first errors on failure.
build_in_root() {
  in_root "$ROOT" "$WORK/build.log" bash -c "$2" || {
    grep -E -m 20 ': error:|^CMake Error|\*\*\*' "$WORK/build.log" >&2
    tail -n 15 "$WORK/build.log" >&2
    die "$1 failed on Debian $(release_number "$SUITE") (see $WORK/build.log)"
  }
}

log "configure in the root (log $WORK/build.log)"
: >"$WORK/build.log"
# The first configure also fetches the release's gSOAP source.
build_in_root configure "cmake -S $IN_SRC -B $IN_BUILD -DCWMP_BUILD_TESTS=ON"
[ "$PREPARE" = yes ] && { phase "root prepared and configured"; exit 0; }
log "build in the root (log $WORK/build.log)"
build_in_root build "cmake --build $IN_BUILD -j $JOBS"
phase "built"

log "ctest -R '$TESTS' -E '$EXCLUDE' in the root (log $WORK/ctest.log)"
: >"$WORK/ctest.log"
in_root "$ROOT" "$WORK/ctest.log" ctest --test-dir "$IN_BUILD" -R "$TESTS" -E "$EXCLUDE" -j "$JOBS" \
  --output-on-failure --timeout 600
status=$?
grep -E '^[0-9]+% tests passed|^The following tests|^[[:space:]]+[0-9]+ - ' "$WORK/ctest.log" >&2
grep -q '^No tests were found' "$WORK/ctest.log" && die "no test in the root matches '$TESTS'"
[ "$status" = 0 ] || die "tests failed on Debian $(release_number "$SUITE") (see $WORK/ctest.log)"
phase "all selected tests passed on Debian $(release_number "$SUITE") ($SUITE)"
