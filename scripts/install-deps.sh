#!/usr/bin/env bash
# Installs, with apt-get, what building and running the server needs; with
# the argument "packages", also what building the Debian packages needs;
# with "test", what the test suite needs (packages included); with
# "sanitize", what the sanitizer and fuzz builds need. Run as root, on
# Debian 12 or 13: where the releases name a package differently, the name
# is looked up in apt's lists (below).
set -euo pipefail

packages=(
  g++ cmake make patch xz-utils dpkg-dev
  gsoap libgsoap-dev nlohmann-json3-dev
  libcurl4-openssl-dev            # the shipper's Zabbix API client
  libjemalloc-dev libgoogle-perftools-dev  # CWMP_ALLOCATOR=jemalloc or tcmalloc
)
if [ "${1:-}" = "packages" ] || [ "${1:-}" = "test" ]; then
  packages+=(file lintian)        # cpack's shlibdeps, the packages' check
fi
if [ "${1:-}" = "test" ]; then
  packages+=(
    # The packages' test: a root of the machine's release booted with
    # systemd-nspawn, a trapper listener, the logrotate rule; the other
    # release's bed: a debootstrap root entered with chroot.
    debootstrap systemd-container python3 logrotate
    libgtest-dev libgmock-dev libxml2-dev jq curl
    @zabbix-sender                # zabbix_sender (below)
    # A real Zabbix for the end-to-end tests (6.0 on Debian 12, 7.0 on 13);
    # php-cgi stands for the frontend's PHP server module so that no Apache
    # comes along.
    postgresql zabbix-server-pgsql zabbix-frontend-php php-cgi php-cli
    php-pgsql php-gd php-bcmath php-mbstring php-xml
    # The fleet dashboard's browser test: headless Chromium, and the
    # en_US locale source the frontend wants (compiled into the test's own
    # directory where the system has not generated it).
    chromium locales
    # The deployment tests: the front proxy with its throwaway CA and the
    # balancer.
    nginx openssl haproxy
    # What the zabbix_proxy of zabbix-proxy-sqlite3 needs to run (below).
    @zabbix-proxy-libraries
  )
fi
if [ "${1:-}" = "test" ] || [ "${1:-}" = "sanitize" ]; then
  # clang with its sanitizer and libFuzzer runtimes (scripts/sanitize.sh,
  # scripts/fuzz.sh; the test command runs both), and llvm for the
  # symbolizer that the sanitizers' reports and leak suppressions need.
  packages+=(clang libclang-rt-dev llvm)
fi

# The names the releases disagree on, from apt's lists; prints nothing
# while apt has no lists yet.
has_candidate() {
  [ -n "$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '(none)')" ]
}
resolve() {
  local name
  for name in "$@"; do
    case $name in
      @zabbix-sender)
        # Debian 13 has zabbix_sender in a package of its own, which
        # zabbix-agent only recommends; Debian 12 has it in zabbix-agent.
        if has_candidate zabbix-sender; then echo zabbix-sender
        elif has_candidate zabbix-agent; then echo zabbix-agent
        fi ;;
      @zabbix-proxy-libraries)
        # zabbix-proxy-sqlite3 conflicts with zabbix-server-pgsql and would
        # remove it (scripts/fetch-zabbix-proxy.sh unpacks it into the build
        # tree), so only the libraries it depends on are installed; their
        # names differ per release (libldap-2.5-0 / libldap2, the t64 ones).
        apt-cache show zabbix-proxy-sqlite3 2>/dev/null |
          sed -n 's/^Depends: //p' | head -n 1 | tr ',' '\n' |
          sed -E 's/\|.*//; s/\(.*\)//; s/[[:space:]]//g' |
          grep -E '^(lib|zlib)' | grep -v '^libc6$' ;;
      *) echo "$name" ;;
    esac
  done
}
all_resolved() {
  local name
  for name in "${wanted[@]}"; do
    case $name in
      @*) [ -n "$(resolve "$name")" ] || return 1 ;;
    esac
  done
}
wanted=("${packages[@]}")
mapfile -t packages < <(resolve "${wanted[@]}")

# Nothing to do when all are there (the suite builds packages more than once).
all_installed() {
  local status
  all_resolved || return 1
  status=$(dpkg-query -W -f '${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null) || return 1
  [ "$(grep -c '^ii' <<<"$status")" = "${#packages[@]}" ]
}
if all_installed; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# One install at a time: several build trees on one machine may set up at once.
exec 9>/var/lock/cwmp-collector-apt.lock
flock 9
apt-get update -q
mapfile -t packages < <(resolve "${wanted[@]}")
all_resolved || { echo "install-deps: apt's lists name no package for zabbix_sender or the zabbix proxy's libraries" >&2; exit 1; }
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${packages[@]}"
