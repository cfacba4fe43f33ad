#!/usr/bin/env bash
# Unpacks Debian's zabbix-proxy-sqlite3 of exactly the installed
# zabbix-server-pgsql's version into DEST (DEST/usr/sbin/zabbix_proxy) for
# the end-to-end test through a proxy. The package cannot be installed
# beside the server: Debian makes them conflict. Its libraries come with
# scripts/install-deps.sh test. Usage: fetch-zabbix-proxy.sh DEST
set -euo pipefail

dest=${1:?usage: fetch-zabbix-proxy.sh DEST}
version=$(dpkg-query -W -f '${Version}' zabbix-server-pgsql 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "fetch-zabbix-proxy: zabbix-server-pgsql is not installed" >&2
  exit 1
fi
if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$version" ] && [ -x "$dest/usr/sbin/zabbix_proxy" ]; then
  exit 0
fi

work="$dest.work"
rm -rf "$work" "$dest"
mkdir -p "$work"
chmod 777 "$work"   # apt downloads as its own user where it can
(cd "$work" && apt-get download -q "zabbix-proxy-sqlite3=$version" >download.log 2>&1) || {
  echo "fetch-zabbix-proxy: apt-get download zabbix-proxy-sqlite3=$version failed:" >&2
  cat "$work/download.log" >&2
  exit 1
}
dpkg-deb -x "$work"/zabbix-proxy-sqlite3_*.deb "$work/root"
mv "$work/root" "$dest"
echo "$version" >"$dest/.version"
rm -rf "$work"
