# The pieces every shell test bed shares (deploy, packaging, Zabbix):
# messages, options, waiting, free ports, the processes it started and its
# work directory. Sourced; the script sets TESTBED_NAME, the tag of its
# messages, first. Every process is recorded by its PID and stopped by that
# PID, never by name.

TESTBED_SKIP_CODE=77
declare -A STARTED_PID=()

log() { printf '[%s %s] %s\n' "${TESTBED_NAME:-test}" "$(date +%T)" "$*" >&2; }
die() { log "FAIL: $*"; exit 1; }
skip() { log "SKIP: $*"; exit "$TESTBED_SKIP_CODE"; }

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

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# wait_port HOST PORT WHAT [SECONDS]: until something listens there (10 s).
wait_port() {
  local deadline=$((SECONDS + ${4:-10}))
  until port_open "$1" "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || die "$3 does not listen on $1:$2"
    sleep 0.05
  done
}

# free_port: prints a TCP port of 127.0.0.1 that nothing listens on and no
# other test bed holds. 20000-32000: away from the well-known Zabbix and
# PostgreSQL ports, below the kernel's ephemeral ports and 32768, the
# highest ListenPort zabbix_server accepts, and apart from the C++ test
# harness's 10000-18499.
#
# The port is held from here to the end of this script by a file named
# after it that holds the script's PID ($$, the same in a command
# substitution), made only where no such file is: two test beds never take
# one port in the moment before their servers listen (the collector and
# HAProxy set SO_REUSEPORT and would share it without a word). A file of a
# script that has ended is removed and its port left for a later pick.
TESTBED_PORT_CLAIMS=/tmp/cwmp-test-ports
free_port() {
  local port holder
  mkdir -p -m 1777 "$TESTBED_PORT_CLAIMS" || die "cannot make $TESTBED_PORT_CLAIMS, where test beds hold their ports"
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 12000))
    port_open 127.0.0.1 "$port" && continue
    if (set -C && echo "$$" >"$TESTBED_PORT_CLAIMS/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
    holder=$(cat "$TESTBED_PORT_CLAIMS/$port" 2>/dev/null)
    if [ -n "$holder" ] && ! kill -0 "$holder" 2>/dev/null; then rm -f "$TESTBED_PORT_CLAIMS/$port"; fi
  done
  die "no free port found"
}

# release_ports: gives up the ports this script holds.
release_ports() {
  local claim
  for claim in "$TESTBED_PORT_CLAIMS"/*; do
    [ "$(cat "$claim" 2>/dev/null)" = "$$" ] && rm -f "$claim"
  done
  return 0
}

# start_bg NAME DIR COMMAND...: runs COMMAND in DIR, its output in
# $WORK/NAME.log, its PID in STARTED_PID[NAME]. A script that starts a
# process in its own way records it in STARTED_PID itself.
start_bg() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && exec "$@") >"$WORK/$name.log" 2>&1 &
  STARTED_PID[$name]=$!
}

# stop_started NAME [SECONDS]: SIGTERM, up to SECONDS (10) for it to end,
# then SIGKILL, said in the log.
stop_started() {
  local name=$1 limit=${2:-10} pid=${STARTED_PID[$1]:-}
  [ -n "$pid" ] || return 0
  unset "STARTED_PID[$name]"
  kill -TERM "$pid" 2>/dev/null || return 0
  local deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      log "$name ($pid) did not stop in ${limit}s, killing it"
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
}

# kill_started NAME: SIGKILL at once, as a crash.
kill_started() {
  local pid=${STARTED_PID[$1]:-}
  [ -n "$pid" ] || return 0
  unset "STARTED_PID[$1]"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

stop_all_started() {
  local name
  for name in "${!STARTED_PID[@]}"; do stop_started "$name"; done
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
