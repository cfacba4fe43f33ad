#!/usr/bin/env bash
# Installs, with apt-get, what building and running the server needs; with
# the argument "packages", also what building the Debian packages needs;
# with "test", what the test suite needs (packages included); with
# "sanitize", what the sanitizer and fuzz builds need. Run as root.
set -euo pipefail

packages=(
  g++ cmake make patch xz-utils dpkg-dev
  gsoap libgsoap-dev nlohmann-json3-dev
  libcurl4-openssl-dev            # the shipper's Zabbix API client
)
if [ "${1:-}" = "packages" ] || [ "${1:-}" = "test" ]; then
  packages+=(file lintian)        # cpack's shlibdeps, the packages' check
fi
if [ "${1:-}" = "test" ]; then
  packages+=(
    # The packages' test: a Debian 12 root booted with systemd-nspawn, a
    # trapper listener, the logrotate rule.
    debootstrap systemd-container python3 logrotate
    libgtest-dev libgmock-dev libxml2-dev jq curl
    zabbix-agent                  # zabbix_sender
    # A real Zabbix 6.0 for the end-to-end test; php8.2-cgi stands for the
    # frontend's PHP server module so that no Apache comes along.
    postgresql zabbix-server-pgsql zabbix-frontend-php php8.2-cgi php-cli
    php-pgsql php-gd php-bcmath php-mbstring php-xml
    # The fleet dashboard's browser test: headless Chromium, and the
    # en_US locale source the frontend wants (compiled into the test's own
    # directory where the system has not generated it).
    chromium locales
    # The deployment tests: the front proxy with its throwaway CA and the
    # balancer.
    nginx openssl haproxy
    # What the zabbix_proxy of zabbix-proxy-sqlite3 needs to run. The
    # package itself conflicts with zabbix-server-pgsql and would remove
    # it: scripts/fetch-zabbix-proxy.sh unpacks it into the build tree.
    libcurl3-gnutls libevent-2.1-7 libgnutls30 libldap-2.5-0 libodbc2 libopenipmi0
    libpcre2-8-0 libsnmp40 libsqlite3-0 libssh2-1 libxml2 zlib1g
  )
fi
if [ "${1:-}" = "test" ] || [ "${1:-}" = "sanitize" ]; then
  # clang with its sanitizer and libFuzzer runtimes (scripts/sanitize.sh,
  # scripts/fuzz.sh; the test command runs both)
  packages+=(clang-14 libclang-rt-14-dev)
fi

# Nothing to do when all are there (the suite builds packages more than once).
all_installed() {
  local status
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
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${packages[@]}"
