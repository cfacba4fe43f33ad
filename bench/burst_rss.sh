#!/usr/bin/env bash
# bench/burst_rss.sh: does the server give memory back after a burst?
# Starts SERVER (a build whose port is PORT and whose spool directory is
# SPOOL_DIR, created here), warms it with 20 Informs, reads its idle RSS,
# then runs burst_client (5000 connections at once, each one Inform, or
# idle with BURST_IDLE=1) while proc_peaks samples it, and reads RSS and
# threads again 10 s after the burst. Prints one "burst_rss key=value" line.
#
#   bench/burst_rss.sh SERVER PORT SPOOL_DIR TOOLS_DIR
# TOOLS_DIR holds cpe_sim, burst_client and proc_peaks (BUILD/bench).
# Settings (environment): BURST_CONNECTIONS (5000), BURST_IDLE (0).
set -euo pipefail

server=$1 port=$2 spool=$3 tools=$4
connections=${BURST_CONNECTIONS:-5000}
work=$(mktemp -d /tmp/cwmp-burst-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

ulimit -n "$(ulimit -Hn)"
mkdir -p "$spool"
(cd "$work" && exec "$server" >stdout.txt 2>stderr.txt) &
pid=$!
for _ in $(seq 100); do
  grep -q "Arrived" "$work/stderr.txt" 2>/dev/null && break
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || sleep 0.1
done
status() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }

"$tools/cpe_sim" --target "127.0.0.1:$port" --concurrency 1 --informs 20 >/dev/null
sleep 1
idle_rss=$(status VmRSS)

"$tools/cpe_sim" --target "127.0.0.1:$port" --print-request >"$work/inform.http"
"$tools/proc_peaks" --pid "$pid" --interval-ms 20 --reset-hwm --out "$work/peaks.txt" &
peaks=$!
if [ "${BURST_IDLE:-0}" = 1 ]; then
  burst=$("$tools/burst_client" --target "127.0.0.1:$port" --connections "$connections" --idle)
else
  burst=$("$tools/burst_client" --target "127.0.0.1:$port" --connections "$connections" --request "$work/inform.http")
fi
kill -TERM "$peaks"
wait "$peaks" || true
sleep 10
echo "burst_rss idle_rss_kb=$idle_rss ${burst#burst_client } $(sed 's/^proc_peaks pid=[0-9]* samples=[0-9]* //' "$work/peaks.txt")" \
  "rss_10s_after_kb=$(status VmRSS) threads_10s_after=$(status Threads)"
