#!/usr/bin/env bash
# Installs, with apt-get, what building and running the server needs; with
# the argument "test", also what the test suite needs. Run as root.
set -euo pipefail

packages=(
  g++ cmake make patch xz-utils dpkg-dev
  gsoap libgsoap-dev nlohmann-json3-dev
)
if [ "${1:-}" = "test" ]; then
  packages+=(
    libgtest-dev libgmock-dev libxml2-dev jq
    zabbix-agent
  )
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
