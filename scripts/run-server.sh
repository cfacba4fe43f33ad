#!/usr/bin/env bash
# Builds the server with its default settings and runs it in the foreground
# on port 8001, with the debug logs in the current directory. Run as root on
# a fresh Debian machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCWMP_BUILD_TESTS=OFF
cmake --build "$top/build" -j "$(nproc)" --target cwmp-collector

# The server writes its device documents here and never creates it.
mkdir -p /var/tmp/json_data
exec "$top/build/endpoint/cwmp-collector"
