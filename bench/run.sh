#!/usr/bin/env bash
# bench/run.sh: build the bench tools (Release, own build directory), then
# measure on loopback and print one table:
#   floor     nginx with a fixed answer (floor_nginx.sh), driven by wrk and by cpe_sim
#   ceilings  ceiling_threads (the collector's backlog of 1, and a deep one), and
#             ceiling_export (threaded as designed, and one buffer)
#   servers   every variant given to add_server_variant (see "Server variants")
# at every concurrency x parameter count.
#
# Settings (environment):
#   BENCH_CONCURRENCY  "1 16 64 256 1024"   routers at once
#   BENCH_PARAMS       "60"                 parameters per Inform, e.g. "10 60 600"
#   BENCH_SECONDS      3                    seconds per point
#   BENCH_REPEAT       3                    wrk / cpe_sim turns on the floor (median kept)
#   BENCH_ONLY         "floor ceilings servers"  which groups to run
#   BENCH_SIM_THREADS  min(4, nproc/2)      cpe_sim and wrk threads
#   BENCH_FLOOR_WORKERS min(4, nproc/2)     nginx worker processes
#   BENCH_SERVERS      ""                   server variants to build, "NAME:DEBUG_LOGS:EXPORT_THREADS[:BACKLOG] ..."
#   BENCH_BUILD_DIR    <repo>/build-bench-run
#   BENCH_WORK_DIR     /tmp/cwmp-bench-run  spool and sender files, logs, results
#   BENCH_CMAKE_ARGS   ""                   extra arguments for the configure step
# Results: $BENCH_WORK_DIR/results.tsv (one line per point), logs/ (every tool's output).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cores=$(nproc)
half=$(( cores / 2 > 0 ? cores / 2 : 1 ))
concurrencies=${BENCH_CONCURRENCY:-"1 16 64 256 1024"}
params_list=${BENCH_PARAMS:-"60"}
seconds=${BENCH_SECONDS:-3}
repeat=${BENCH_REPEAT:-3}
only=${BENCH_ONLY:-"floor ceilings servers"}
sim_threads=${BENCH_SIM_THREADS:-$(( half < 4 ? half : 4 ))}
floor_workers=${BENCH_FLOOR_WORKERS:-$(( half < 4 ? half : 4 ))}
server_specs=${BENCH_SERVERS:-""}
cmake_args=${BENCH_CMAKE_ARGS:-}
build=${BENCH_BUILD_DIR:-$root/build-bench-run}
work=${BENCH_WORK_DIR:-/tmp/cwmp-bench-run}
floor_port=18080
ceiling_port=18081
ceiling_deep_port=18082

bin=$build/bench
results=$work/results.tsv
logs=$work/logs

say() { echo "run.sh: $*" >&2; }
die() { say "$*"; exit 1; }
wants() { [[ " $only " == *" $1 "* ]]; }

# ---------------------------------------------------------------- set-up

# As root on a fresh machine, install what is missing: the server's own
# dependencies, and the floor's nginx and wrk.
have_floor_tools() { command -v wrk && { command -v nginx || [ -x /usr/sbin/nginx ]; }; } >/dev/null 2>&1
if [ "$(id -u)" = 0 ] && ! have_floor_tools; then
  bash "$root/scripts/install-deps.sh" >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx wrk >/dev/null
fi
command -v cmake >/dev/null || die "cmake missing (see bench/README.md, set-up)"
if wants floor; then
  command -v wrk >/dev/null || die "wrk missing: apt-get install wrk"
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || die "nginx missing: apt-get install nginx"
fi
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

rm -rf "$work"
mkdir -p "$work" "$logs"
: >"$results"

say "configuring and building the bench tools in $build"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCWMP_BUILD_TESTS=OFF $cmake_args \
  >"$logs/build.txt" 2>&1 || die "configure failed: see $logs/build.txt"
cmake --build "$build" -j8 --target cpe_sim ceiling_threads ceiling_export proc_peaks spool_audit \
  >>"$logs/build.txt" 2>&1 || die "build failed: see $logs/build.txt"

# ------------------------------------------------------ processes we start

started_pids=()   # every long-lived process this script started, stopped by PID at exit
floor_up=0

stop_pid() {  # PID: TERM, wait up to 5 s, then KILL
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do stop_pid "$pid"; done
  if [ "$floor_up" = 1 ]; then "$here/floor_nginx.sh" stop "$floor_port" "$work/floor" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

wait_port() {  # PORT PID: until the port accepts, at most 10 s, while PID lives
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# start_process NAME PORT WORKDIR COMMAND...: sets $last_pid
start_process() {
  local name=$1 port=$2 dir=$3
  shift 3
  port_free "$port" || die "$name: port $port already in use"
  mkdir -p "$dir"
  (cd "$dir" && exec "$@" >>"$dir/stdout.txt" 2>>"$dir/stderr.txt") &
  last_pid=$!
  started_pids+=("$last_pid")
  wait_port "$port" "$last_pid" || die "$name did not listen on $port: see $dir/stderr.txt"
}

# ------------------------------------------------------------ measuring

kv() {  # KEY LINE: the value of KEY=value in LINE, or "-"
  local v
  v=$(grep -oE "(^| )$1=[^ ]*" <<<"$2" | head -1 | cut -d= -f2) || true
  echo "${v:--}"
}

# record TARGET CONC PARAMS RATE P50_US P99_US MAX_US ERRORS RSS_KB THREADS FDS LOST DUP NOTE
record() {
  local IFS=$'\t'
  echo "$*" >>"$results"
}

# sample_start PID: proc_peaks in the background; sample_stop prints its line.
sample_start() {
  sampler_out=$work/peaks.txt
  rm -f "$sampler_out"
  # Raised priority: under tens of thousands of threads a plain sampler starves.
  nice -n -10 "$bin/proc_peaks" --pid "$1" --reset-hwm --interval-ms 20 --max-seconds 600 \
    --out "$sampler_out" 2>/dev/null &
  sampler_pid=$!
}
sample_stop() {
  kill -TERM "$sampler_pid" 2>/dev/null || true
  wait "$sampler_pid" 2>/dev/null || true
  cat "$sampler_out" 2>/dev/null || echo "proc_peaks"
}

sim_threads_for() { echo $(( $1 < sim_threads ? $1 : sim_threads )); }

# run_sim LABEL PORT CONC PARAMS ARGS...: the cpe_sim_result line
run_sim() {
  local label=$1 port=$2 conc=$3 params=$4
  shift 4
  local log=$logs/$label-c$conc-p$params.txt
  "$bin/cpe_sim" --target "127.0.0.1:$port" --concurrency "$conc" --threads "$(sim_threads_for "$conc")" \
    --params "$params" --seconds "$seconds" --timeout-ms 10000 --max-seconds $(( seconds + 60 )) \
    --label "$label" "$@" >"$log" 2>&1 || true
  grep '^cpe_sim_result' "$log" || echo "cpe_sim_result label=$label errors=failed_to_run"
}

peak_rss() {  # PEAKS_LINE: the kernel's own peak (VmHWM, reset at sampling start), else the sampled one
  local hwm
  hwm=$(kv hwm_kb "$1")
  if [[ "$hwm" =~ ^[0-9]+$ ]]; then echo "$hwm"; else kv peak_rss_kb "$1"; fi
}

record_sim() {  # TARGET CONC PARAMS SIM_LINE PEAKS_LINE LOST DUP NOTE
  local s=$4 p=$5
  record "$1" "$2" "$3" "$(kv informs_per_s "$s")" "$(kv p50_us "$s")" "$(kv p99_us "$s")" \
    "$(kv max_us "$s")" "$(kv errors "$s")" "$(peak_rss "$p")" "$(kv peak_threads "$p")" \
    "$(kv peak_fds "$p")" "$6" "$7" "$8"
}

# wrk with the same body, one request per connection ("Connection: close").
lua=$work/post.lua
cat >"$lua" <<'LUA'
local f = assert(io.open(os.getenv("CPE_SIM_BODY"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["User-Agent"] = "TGT-CWMP/2.3"
wrk.headers["Content-Type"] = 'text/xml; charset="utf-8"'
wrk.headers["SOAPAction"] = ""
wrk.headers["Connection"] = "close"
LUA

to_us() {  # wrk latency ("812.00us", "1.20ms", "2.01s") in whole microseconds
  awk -v t="$1" 'BEGIN {
    v = t + 0
    if (t ~ /us$/) m = 1; else if (t ~ /ms$/) m = 1000; else if (t ~ /s$/) m = 1000000; else { print "-"; exit }
    printf "%d\n", v * m }'
}

run_wrk() {  # LABEL PORT CONC PARAMS: a "wrk_result key=value ..." line like cpe_sim's
  local label=$1 port=$2 conc=$3 params=$4
  local body=$work/body-p$params.xml log=$logs/$label-c$conc-p$params.txt
  [ -s "$body" ] || "$bin/cpe_sim" --print-body --fixed-id --params "$params" >"$body"
  CPE_SIM_BODY=$body timeout $(( seconds + 30 )) wrk -t "$(sim_threads_for "$conc")" -c "$conc" \
    -d "${seconds}s" --latency -s "$lua" "http://127.0.0.1:$port/" >"$log" 2>&1 || true
  local rate p50 p99 max errors
  rate=$(awk '/^Requests\/sec:/ {print $2}' "$log")
  p50=$(to_us "$(awk '$1 == "50%" {print $2}' "$log")")
  p99=$(to_us "$(awk '$1 == "99%" {print $2}' "$log")")
  max=$(to_us "$(awk '$1 == "Latency" {print $4; exit}' "$log")")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); n += $4 + $6 + $8 + $10} /Non-2xx/ {n += $NF} END {print n + 0}' "$log")
  echo "wrk_result label=$label informs_per_s=${rate:--} p50_us=$p50 p99_us=$p99 max_us=$max errors=$errors"
}

median_by_rate() {  # LINE...: the line whose informs_per_s is the median
  local n=$#
  printf '%s\n' "$@" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^informs_per_s=[0-9]/) { split($i, a, "="); print a[2] "\t" $0 } }' |
    sort -n | awk -F'\t' -v n="$n" 'NR == int((n + 1) / 2) { print $2 }'
}

# ----------------------------------------------------------------- floor

# wrk and cpe_sim (without the empty POST, as wrk) take turns $repeat times
# at each point; the median of each is kept. Then cpe_sim's full CPE cycle.
measure_floor() {
  "$here/floor_nginx.sh" start "$floor_port" "$work/floor" "$floor_workers" >"$logs/floor-start.txt" 2>&1 \
    || die "floor did not start: see $logs/floor-start.txt"
  floor_up=1
  local c p r
  for p in $params_list; do
    for c in $concurrencies; do
      say "floor: wrk and cpe_sim ${repeat}x each, then the full CPE cycle; concurrency $c, $p parameters"
      local wrk_lines=() sim_lines=()
      for r in $(seq 1 "$repeat"); do
        wrk_lines+=("$(run_wrk "floor-wrk-r$r" "$floor_port" "$c" "$p")")
        sim_lines+=("$(run_sim "floor-sim-noempty-r$r" "$floor_port" "$c" "$p" --fixed-id --no-empty-post)")
      done
      record_sim floor-wrk "$c" "$p" "$(median_by_rate "${wrk_lines[@]}")" "" - - \
        "request/s, median of $repeat; latency without connect"
      record_sim floor-sim-noempty "$c" "$p" "$(median_by_rate "${sim_lines[@]}")" "" - - \
        "request/s, median of $repeat"
      record_sim floor "$c" "$p" "$(run_sim floor "$floor_port" "$c" "$p" --fixed-id)" "" - - ""
    done
  done
  "$here/floor_nginx.sh" stop "$floor_port" "$work/floor" >/dev/null 2>&1 || true
  floor_up=0
}

# ------------------------------------------------------------- ceilings

measure_ceiling_threads() {  # NAME PORT BACKLOG
  local name=$1 port=$2 backlog=$3 c p
  start_process "$name" "$port" "$work/$name" "$bin/ceiling_threads" --port "$port" --backlog "$backlog" \
    --answer-file "$here/answers/inform_response.xml" --fault-file "$here/answers/empty_post_fault.xml" \
    --max-seconds 7200
  local pid=$last_pid
  for p in $params_list; do
    for c in $concurrencies; do
      say "$name: concurrency $c, $p parameters"
      sample_start "$pid"
      local s
      s=$(run_sim "$name" "$port" "$c" "$p" --fixed-id)
      record_sim "$name" "$c" "$p" "$s" "$(sample_stop)" - - "backlog $backlog"
    done
  done
  stop_pid "$pid"
}

measure_ceiling_export() {
  local dir=$work/ceiling-export mode c p values
  for mode in threads buffer; do
    for p in $params_list; do
      values=$(( p < 49 ? p : 49 ))
      for c in $concurrencies; do
        say "ceiling_export ($mode): concurrency $c, $values values"
        rm -rf "$dir"
        mkdir -p "$dir/spool"
        local log=$logs/ceiling_export-$mode-c$c-p$p.txt
        "$bin/ceiling_export" --sender-prefix "$dir/tlm_sender-" --spool-dir "$dir/spool/" --mode "$mode" \
          --concurrency "$c" --values "$values" --seconds "$seconds" --max-seconds 300 \
          --label "ceiling_export-$mode" >"$log" 2>&1 &
        local pid=$!
        sample_start "$pid"
        wait "$pid" || true
        local peaks s
        peaks=$(sample_stop)
        s=$(grep '^ceiling_export_result' "$log" || echo "ceiling_export_result errors=failed_to_run")
        local note=""
        local not_started
        not_started=$(kv threads_not_started "$s")
        [[ "$not_started" =~ ^[1-9] ]] && note="threads not started: $not_started"
        record "ceiling_export-$mode" "$c" "$p" "$(kv informs_per_s "$s")" "$(kv p50_us "$s")" \
          "$(kv p99_us "$s")" "$(kv max_us "$s")" "$(kv failed_writes "$s")" "$(peak_rss "$peaks")" \
          "$(kv peak_threads "$peaks")" "$(kv peak_fds "$peaks")" - - "$note"
        rm -rf "$dir"
      done
    done
  done
}

# --------------------------------------------------------- server variants
#
# A server variant is a collector binary built with its own port, spool
# directory and sender prefix (they are build-time settings). Register one
# with
#   add_server_variant NAME PORT SPOOL_DIR/ SENDER_PREFIX WORKDIR CEILING COMMAND...
# COMMAND is started in WORKDIR (the debug logs land there), must listen on
# 127.0.0.1:PORT and write into SPOOL_DIR (created here) and SENDER_PREFIX.
# CEILING names the row its ratio is taken against (ceiling_threads,
# ceiling_export-threads, ...). build_server_variant does both steps for a
# build of this tree with CWMP_DEBUG_LOGS and CWMP_EXPORT_THREADS given.

server_names=()
declare -A server_port server_spool server_prefix server_dir server_ceiling server_command

add_server_variant() {
  local name=$1
  server_names+=("$name")
  server_port[$name]=$2
  server_spool[$name]=$3
  server_prefix[$name]=$4
  server_dir[$name]=$5
  server_ceiling[$name]=$6
  shift 6
  server_command[$name]=$(printf '%q ' "$@")
}

build_server_variant() {  # NAME DEBUG_LOGS EXPORT_THREADS PORT CEILING BACKLOG
  local name=$1 debug=$2 threads=$3 port=$4 ceiling=$5 backlog=${6:-1}
  local vdir=$work/server-$name vbuild=$build-server-$name
  mkdir -p "$vdir/spool"
  say "building server variant $name (debug logs $debug, export threads $threads) on port $port"
  # shellcheck disable=SC2086
  if ! cmake -S "$root" -B "$vbuild" -DCMAKE_BUILD_TYPE=Release -DCWMP_BUILD_TESTS=OFF $cmake_args \
      -DCWMP_DEBUG_LOGS="$debug" -DCWMP_EXPORT_THREADS="$threads" -DCWMP_PORT="$port" \
      -DCWMP_BACKLOG="$backlog" \
      -DCWMP_SPOOL_DIR="$vdir/spool/" -DCWMP_SENDER_PREFIX="$vdir/tlm_sender-" \
      >"$logs/build-server-$name.txt" 2>&1 ||
    ! cmake --build "$vbuild" -j8 --target cwmp-collector >>"$logs/build-server-$name.txt" 2>&1; then
    say "server variant $name did not build: see $logs/build-server-$name.txt; skipped"
    return 0
  fi
  local exe
  exe=$(find "$vbuild" -type f -name cwmp-collector -perm -u+x | head -1)
  [ -n "$exe" ] || { say "server variant $name: no cwmp-collector binary in $vbuild; skipped"; return 0; }
  add_server_variant "$name" "$port" "$vdir/spool/" "$vdir/tlm_sender-" "$vdir" "$ceiling" "$exe"
}

clear_landing() {  # NAME: remove what the last point left
  local name=$1
  find "$(dirname "${server_prefix[$name]}")" -maxdepth 1 -name "$(basename "${server_prefix[$name]}")*" -type f -delete
  find "${server_spool[$name]}" -mindepth 1 -maxdepth 1 -type f -delete
  local f
  for f in "${server_dir[$name]}"/*.log "${server_dir[$name]}"/stdout.txt "${server_dir[$name]}"/stderr.txt; do
    [ -f "$f" ] && : >"$f"
  done
  return 0
}

log_bytes() {  # NAME: bytes of the debug logs in its working directory
  local n=0 f
  for f in "${server_dir[$1]}"/*.log; do
    [ -f "$f" ] && n=$(( n + $(stat -c %s "$f") ))
  done
  echo "$n"
}

cpu_ticks() {  # PID: user + system clock ticks the process has used so far
  local f
  read -r -a f <"/proc/$1/stat" 2>/dev/null || { echo 0; return; }
  # Fields 14 and 15 (utime, stime); the name in field 2 has no blanks here.
  echo $(( f[13] + f[14] ))
}

measure_server() {  # NAME
  local name=$1 c p base=0
  eval "start_process $name ${server_port[$name]} ${server_dir[$name]} ${server_command[$name]}"
  local pid=$last_pid
  for p in $params_list; do
    for c in $concurrencies; do
      say "server $name: concurrency $c, $p parameters"
      clear_landing "$name"
      sample_start "$pid"
      local expect=$work/expect-$name-c$c-p$p.txt s peaks audit
      local devices=$(( c > 1000 ? c : 1000 ))
      local ticks_before
      ticks_before=$(cpu_ticks "$pid")
      s=$(run_sim "$name" "${server_port[$name]}" "$c" "$p" --expect-file "$expect" --device-base "$base" \
        --devices "$devices")
      base=$(( base + devices ))
      local ticks=$(( $(cpu_ticks "$pid") - ticks_before ))
      peaks=$(sample_stop)
      audit=$("$bin/spool_audit" --sender-prefix "${server_prefix[$name]}" --spool-dir "${server_spool[$name]}" \
        --expect "$expect" --label "$name-c$c-p$p" 2>&1 || true)
      echo "$audit" >"$logs/$name-c$c-p$p-audit.txt"
      local informs logb note
      informs=$(kv informs_ok "$s")
      logb=$(log_bytes "$name")
      note="docs lost $(kv docs_lost "$audit"), malformed $(kv malformed "$audit")"
      if [[ "$informs" =~ ^[0-9]+$ ]] && [ "$informs" -gt 0 ]; then
        note="$note, debug log $(( logb / informs )) B/Inform"
        note="$note, server CPU $(( ticks * 1000000 / $(getconf CLK_TCK) / informs )) us/Inform"
      fi
      record_sim "$name" "$c" "$p" "$s" "$peaks" "$(kv lost "$audit")" "$(kv duplicated "$audit")" "$note"
    done
  done
  stop_pid "$pid"
  clear_landing "$name"
}

# ------------------------------------------------------------------ table

print_table() {
  echo
  echo "cwmp-collector bench, $(date -u +%Y-%m-%dT%H:%MZ), $cores cores, ${seconds}s per point," \
    "cpe_sim/wrk threads $sim_threads, nginx workers $floor_workers"
  echo "Informs/s: full CPE cycle (Inform, then empty POST on a new connection) unless the note says" \
    "request/s; /floor: against the floor row at the same point; /ceil: against the variant's ceiling."
  declare -A ref=()
  local t c p rate
  while IFS=$'\t' read -r t c p rate _; do ref[$t/$c/$p]=$rate; done <"$results"
  printf '%-24s %5s %6s %10s %6s %6s %9s %9s %9s %7s %8s %7s %6s %6s %5s  %s\n' \
    target conc params Informs/s /floor /ceil p50_ms p99_ms max_ms errors RSS_MiB threads fds lost dup note
  local p50 p99 max err rss thr fds lost dup note ratio_floor ratio_ceil ceil
  while IFS=$'\t' read -r t c p rate p50 p99 max err rss thr fds lost dup note; do
    ratio_floor=-
    # Only rows doing a full CPE cycle over the network compare with the floor.
    [[ "$note" == request/s* || "$t" == ceiling_export* ]] || ratio_floor=$(ratio "$rate" "${ref[floor/$c/$p]:-}")
    ceil=${server_ceiling[$t]:-}
    ratio_ceil=$( [ -n "$ceil" ] && ratio "$rate" "${ref[$ceil/$c/$p]:-}" || echo -)
    printf '%-24s %5s %6s %10s %6s %6s %9s %9s %9s %7s %8s %7s %6s %6s %5s  %s\n' \
      "$t" "$c" "$p" "$rate" "$ratio_floor" "$ratio_ceil" "$(ms "$p50")" "$(ms "$p99")" "$(ms "$max")" \
      "$err" "$(mib "$rss")" "$thr" "$fds" "$lost" "$dup" "$note"
  done <"$results"
  [ -n "${ref[floor/${concurrencies%% *}/${params_list%% *}]:-}" ] || return 0
  echo
  echo "cpe_sim against wrk on the floor, one request per connection, same body:"
  for p in $params_list; do
    for c in $concurrencies; do
      printf '  concurrency %5s, %4s parameters: wrk %10s/s, cpe_sim %10s/s = %s\n' "$c" "$p" \
        "${ref[floor-wrk/$c/$p]:--}" "${ref[floor-sim-noempty/$c/$p]:--}" \
        "$(ratio "${ref[floor-sim-noempty/$c/$p]:-}" "${ref[floor-wrk/$c/$p]:-}")"
    done
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.0f%%\n", 100 * a / b; else print "-" }'; }
ms() { awk -v v="$1" 'BEGIN { if (v ~ /^[0-9.]+$/) printf "%.2f\n", v / 1000; else print "-" }'; }
mib() { awk -v v="$1" 'BEGIN { if (v ~ /^[0-9]+$/ && v >= 0) printf "%.1f\n", v / 1024; else print "-" }'; }

# -------------------------------------------------------------------- run

if wants floor; then measure_floor; fi
if wants ceilings; then
  measure_ceiling_threads ceiling_threads "$ceiling_port" 1
  measure_ceiling_threads ceiling_threads-deep "$ceiling_deep_port" 4096
  measure_ceiling_export
fi
if wants servers; then
  port=18101
  for spec in $server_specs; do
    IFS=: read -r name debug threads backlog <<<"$spec"
    backlog=${backlog:-1}
    ceiling=ceiling_threads
    [ "$backlog" != 1 ] && ceiling=ceiling_threads-deep
    [ "$threads" = ON ] && ceiling=ceiling_export-threads
    build_server_variant "$name" "$debug" "$threads" "$port" "$ceiling" "$backlog"
    port=$(( port + 1 ))
  done
  # Further binaries, one line each, for example:
  # add_server_variant mine 18120 "$work/mine/spool/" "$work/mine/tlm_sender-" "$work/mine" ceiling_threads /path/to/cwmp-collector
  for name in "${server_names[@]}"; do measure_server "$name"; done
fi
print_table
