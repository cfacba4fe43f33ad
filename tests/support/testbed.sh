# The pieces every shell test bed shares (deploy, packaging, Zabbix):
# messages, options, waiting, free ports, the processes it started and its
# work directory. Sourced; the script sets TESTBED_NAME, the tag of its
# messages, first. Ports and processes are scripts/lib/processes.sh's,
# which the bench shares: every process is recorded by its PID and stopped
# by that PID, never by name.

TESTBED_SKIP_CODE=77

log() { printf '[%s %s] %s\n' "${TESTBED_NAME:-test}" "$(date +%T)" "$*" >&2; }
die() { log "FAIL: $*"; exit 1; }
skip() { log "SKIP: $*"; exit "$TESTBED_SKIP_CODE"; }

# shellcheck source=../../scripts/lib/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/processes.sh"

# parse_options OPTION=VARIABLE... -- ARGUMENTS...: each "OPTION VALUE" of
# ARGUMENTS sets VARIABLE to VALUE; any other argument ends the test.
parse_options() {
  local -A variable_of=()
  while [ "$1" != -- ]; do
    variable_of[${1%%=*}]=${1#*=}
    shift
  done
  shift
  while [ $# -gt 0 ]; do
    [ -n "${variable_of[$1]:-}" ] || die "unknown argument $1"
    [ $# -ge 2 ] || die "$1 needs a value"
    printf -v "${variable_of[$1]}" '%s' "$2"
    shift 2
  done
}

# wait_until SECONDS WHAT COMMAND...: until COMMAND passes, or the test ends.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || die "timed out after ${limit}s waiting for $what"
    sleep 0.2
  done
}

# make_work_dir NAME [KEEP_VARIABLE]: WORK, a fresh directory cwmp-NAME.*
# of this test (mode 755: servers that drop to users of their own read
# their files there), removed on exit; kept for a post-mortem when the test
# failed, or when the variable named KEEP_VARIABLE is 1.
make_work_dir() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/cwmp-$1.XXXXXX") || die "cannot make a work directory"
  chmod 755 "$WORK"
  TESTBED_WORK_MADE=$WORK
  TESTBED_KEEP_VARIABLE=${2:-}
  clean_up_on_exit
}

# clean_up_on_exit: on every exit from here on, the script's own
# before_clean_up STATUS (when it defines one), then every started process
# stopped, its ports released and the work directory that make_work_dir
# made removed or kept. The exit status stays the test's.
clean_up_on_exit() {
  trap testbed_exit EXIT
  trap 'exit 130' INT TERM
}

testbed_exit() {
  local status=$?
  if declare -F before_clean_up >/dev/null; then before_clean_up "$status"; fi
  stop_all_started
  release_ports
  if [ -n "${TESTBED_WORK_MADE:-}" ]; then
    if work_is_kept "$status"; then log "kept $TESTBED_WORK_MADE"; else rm -rf "$TESTBED_WORK_MADE"; fi
  fi
  exit "$status"
}

work_is_kept() {
  local status=$1
  [ "$status" != 0 ] && [ "$status" != "$TESTBED_SKIP_CODE" ] && return 0
  [ -n "$TESTBED_KEEP_VARIABLE" ] && [ "${!TESTBED_KEEP_VARIABLE:-0}" = 1 ]
}

# --- Debian roots (the container's and the other release's) -----------------
# The mirror is the one apt of this machine already uses, read at run time;
# no mirror's name is written into the repository.

# debian_mirror: prints the first URIs: entry of the machine's Debian
# sources, or nothing.
debian_mirror() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -r "$f" ]; then
    sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$f" | head -n 1
    return
  fi
  # The older one-line format, for machines that still have it.
  sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1
}

# host_release: prints the code name of the machine's Debian release
# (bookworm, trixie), or nothing when /etc/os-release names none.
host_release() {
  [ -r /etc/os-release ] || return 0
  (. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_CODENAME:-}")
}

# release_number CODENAME: prints the release's number (12, 13), or nothing.
release_number() {
  case $1 in
    bookworm) echo 12 ;;
    trixie) echo 13 ;;
  esac
}

# write_apt_sources ROOT SUITE: gives ROOT the machine's Debian entries with
# the machine's suite names (main, -updates, -security) replaced by SUITE's,
# so apt inside reaches the same archive for its own release. Returns 1 when
# the machine has no such entries.
write_apt_sources() {
  local root=$1 suite=$2 host written keyring
  host=$(host_release)
  [ -n "$host" ] || return 1
  rm -f "$root/etc/apt/sources.list"
  mkdir -p "$root/etc/apt/sources.list.d"
  if [ -r /etc/apt/sources.list.d/debian.sources ]; then
    written=$root/etc/apt/sources.list.d/debian.sources
    sed -E "/^Suites:/s/(^|[[:space:]])$host(-[a-z]+)?/\\1$suite\\2/g" \
      /etc/apt/sources.list.d/debian.sources >"$written"
  elif [ -r /etc/apt/sources.list ]; then
    written=$root/etc/apt/sources.list
    grep -E '^deb[[:space:]]' /etc/apt/sources.list |
      sed -E "s/([[:space:]])$host(-[a-z]+)?([[:space:]])/\\1$suite\\2\\3/" >"$written"
    [ -s "$written" ] || return 1
  else
    return 1
  fi
  # Debian 13 names its keyrings *.pgp (with *.gpg links), Debian 12 only
  # *.gpg: a keyring the root lacks is taken under its other name.
  for keyring in $(grep -oE '/usr/share/keyrings/[^] ,]+\.(gpg|pgp)' "$written" | sort -u); do
    [ -e "$root$keyring" ] && continue
    case $keyring in
      *.gpg) [ -e "$root${keyring%.gpg}.pgp" ] && sed -i "s|$keyring|${keyring%.gpg}.pgp|g" "$written" ;;
      *.pgp) [ -e "$root${keyring%.pgp}.gpg" ] && sed -i "s|$keyring|${keyring%.pgp}.gpg|g" "$written" ;;
    esac
  done
  return 0
}
