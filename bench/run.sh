#!/usr/bin/env bash
# bench/run.sh: build the bench tools (Release, own build directory), then
# measure on loopback and print the tables:
#   floor     nginx with a fixed answer (floor_nginx.sh), driven by wrk and by cpe_sim
#   ceilings  ceiling_threads (the collector's backlog of 1, and a deep one), and
#             ceiling_export-threads and -buffer (the product's two export strategies)
#   servers   every variant given to add_server_variant (see "Server variants")
#   cpu       server CPU per Inform cycle against nginx's CPU for the same two
#             requests, at every count of BENCH_CPU_PARAMS
#   cores     Informs/s with the server, and nginx, pinned to 1 and 2 cores
# at every concurrency x parameter count, and writes PNG plots.
#
# Settings (environment):
#   BENCH_CONCURRENCY  "1 16 64 256 1024"   routers at once
#   BENCH_PARAMS       "60"                 parameters per Inform, e.g. "10 60 600"
#   BENCH_SECONDS      3                    seconds per point
#   BENCH_REPEAT       3                    wrk / cpe_sim turns on the floor (median kept)
#   BENCH_ONLY         "floor ceilings servers cpu cores"  which groups to run
#   BENCH_SIM_THREADS  min(4, nproc/2)      cpe_sim and wrk threads
#   BENCH_FLOOR_WORKERS min(4, nproc/2)     nginx worker processes
#   BENCH_SERVERS      ""                   server variants to build,
#                      "NAME:DEBUG_LOGS:EXPORT_THREADS[:BACKLOG[:CONNECTION_THREADS]] ..."
#   BENCH_CPU_PARAMS   "10 60 600"          parameter counts of the CPU table
#   BENCH_CPU_CONCURRENCY 8                 routers at once in the CPU table
#   BENCH_CORES        "1 2"                core counts of the pinned table (64 routers)
#   BENCH_CORE_PARAMS  "10 60 600"          parameter counts of the pinned table
#   BENCH_CORE_LOADS   "device fixed"       loads of the pinned table: every Inform a device
#                                           of its own, and one fixed body as nginx gets
#   BENCH_DEVICES      1000000              device numbers per server point (each Inform a
#                                           device of its own below that many Informs)
#   BENCH_JOBS         nproc                parallel jobs of the builds
#   BENCH_BUILD_DIR    <repo>/build-bench-run
#   BENCH_WORK_DIR     /tmp/cwmp-bench-run  spool and sender files, logs, results; the only
#                                           directory run.sh deletes in
#   BENCH_PLOT_DIR     <repo>/bench/plots   where the PNGs are copied
#   BENCH_CMAKE_ARGS   ""                   extra arguments for the configure step (split on blanks)
# Results: $BENCH_WORK_DIR/results.tsv, cpu.tsv, cores.tsv; logs/ (every tool's output).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cores=$(nproc)
half=$(( cores / 2 > 0 ? cores / 2 : 1 ))
concurrencies=${BENCH_CONCURRENCY:-"1 16 64 256 1024"}
params_list=${BENCH_PARAMS:-"60"}
seconds=${BENCH_SECONDS:-3}
repeat=${BENCH_REPEAT:-3}
only=${BENCH_ONLY:-"floor ceilings servers cpu cores"}
sim_threads=${BENCH_SIM_THREADS:-$(( half < 4 ? half : 4 ))}
floor_workers=${BENCH_FLOOR_WORKERS:-$(( half < 4 ? half : 4 ))}
server_specs=${BENCH_SERVERS:-""}
cpu_params=${BENCH_CPU_PARAMS:-"10 60 600"}
cpu_concurrency=${BENCH_CPU_CONCURRENCY:-8}
core_counts=${BENCH_CORES:-"1 2"}
core_concurrency=64
core_params_list=${BENCH_CORE_PARAMS:-"10 60 600"}
core_loads=${BENCH_CORE_LOADS:-"device fixed"}
devices_per_point=${BENCH_DEVICES:-1000000}
jobs=${BENCH_JOBS:-$(nproc)}
read -r -a cmake_args <<<"${BENCH_CMAKE_ARGS:-}"
build=${BENCH_BUILD_DIR:-$root/build-bench-run}
plot_dir=${BENCH_PLOT_DIR:-$here/plots}
floor_port=18080
ceiling_port=18081
ceiling_deep_port=18082
bin=$build/bench
sim_cpus=""   # empty: the simulator runs unpinned

say() { echo "run.sh: $*" >&2; }
die() { say "$*"; exit 1; }
wants() { [[ " $only " == *" $1 "* ]]; }

# shellcheck source=lib/workdir.sh
source "$here/lib/workdir.sh"
# shellcheck source=lib/processes.sh
source "$here/lib/processes.sh"
# shellcheck source=lib/sample.sh
source "$here/lib/sample.sh"
# shellcheck source=lib/load.sh
source "$here/lib/load.sh"
# shellcheck source=lib/audit.sh
source "$here/lib/audit.sh"
# shellcheck source=lib/report.sh
source "$here/lib/report.sh"

# ---------------------------------------------------------------- set-up

# As root on a fresh machine, install what is missing: the server's own
# dependencies, the floor's nginx and wrk, and gnuplot for the plots.
have_tools() { command -v wrk && command -v gnuplot && { command -v nginx || [ -x /usr/sbin/nginx ]; }; } >/dev/null 2>&1
if [ "$(id -u)" = 0 ] && ! have_tools; then
  bash "$root/scripts/install-deps.sh" >/dev/null
  flock /var/lock/cwmp-collector-apt.lock env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends nginx wrk gnuplot-nox >/dev/null
fi
command -v cmake >/dev/null || die "cmake missing (see bench/README.md, set-up)"
if wants floor || wants cpu || wants cores; then
  command -v wrk >/dev/null || die "wrk missing: apt-get install wrk"
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || die "nginx missing: apt-get install nginx"
fi
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work_dir_claim "${BENCH_WORK_DIR:-/tmp/cwmp-bench-run}"
work=$bench_work
results=$work/results.tsv
cpu_results=$work/cpu.tsv
core_results=$work/cores.tsv
logs=$work/logs
mkdir -p -- "$logs"
: >"$results"
: >"$cpu_results"
: >"$core_results"
write_wrk_script

say "configuring and building the bench tools in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCWMP_BUILD_TESTS=OFF "${cmake_args[@]}" \
  >"$logs/build.txt" 2>&1 || die "configure failed: see $logs/build.txt"
cmake --build "$build" -j"$jobs" --target cpe_sim ceiling_threads ceiling_export-threads ceiling_export-buffer proc_peaks spool_audit \
  >>"$logs/build.txt" 2>&1 || die "build failed: see $logs/build.txt"

floor_up=0
floor_dir=$work/floor
cleanup() {
  stop_all_started
  if [ "$floor_up" = 1 ]; then "$here/floor_nginx.sh" stop "$floor_port" "$floor_dir" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

# floor_start [CPUS [WORKERS]]: nginx on the floor port, pinned to CPUS.
floor_start() {
  local cpus=${1:-} workers=${2:-$floor_workers} pin=()
  [ -z "$cpus" ] || pin=(taskset -c "$cpus")
  "${pin[@]}" "$here/floor_nginx.sh" start "$floor_port" "$floor_dir" "$workers" >"$logs/floor-start.txt" 2>&1 \
    || die "floor did not start: see $logs/floor-start.txt"
  floor_up=1
}
floor_stop() {
  "$here/floor_nginx.sh" stop "$floor_port" "$floor_dir" >/dev/null 2>&1 || true
  floor_up=0
}
floor_pid() { cat "$floor_dir/nginx.pid"; }

# ----------------------------------------------------------------- floor

# wrk and cpe_sim (without the empty POST, as wrk) take turns $repeat times
# at each point; the median of each is kept. Then cpe_sim's full CPE cycle.
measure_floor() {
  floor_start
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
  floor_stop
}

# ------------------------------------------------------------- ceilings

measure_ceiling_threads() {  # NAME PORT BACKLOG
  local name=$1 port=$2 backlog=$3 c p s
  start_process "$name" "$port" "$work/$name" "" "$bin/ceiling_threads" --port "$port" --backlog "$backlog" \
    --answer-file "$here/answers/inform_response.xml" --fault-file "$here/answers/empty_post_fault.xml" \
    --max-seconds 7200
  local pid=$last_pid
  for p in $params_list; do
    for c in $concurrencies; do
      say "$name: concurrency $c, $p parameters"
      sample_start "$pid"
      s=$(run_sim "$name" "$port" "$c" "$p" --fixed-id)
      record_sim "$name" "$c" "$p" "$s" "$(sample_stop)" - - "backlog $backlog"
    done
  done
  stop_started "$name"
}

measure_ceiling_export() {
  local dir=$work/ceiling-export mode c p values
  for mode in threads buffer; do
    for p in $params_list; do
      values=$(( p < 49 ? p : 49 ))
      for c in $concurrencies; do
        say "ceiling_export ($mode): concurrency $c, $values values"
        work_rm "$dir"
        mkdir -p -- "$dir/spool"
        local log=$logs/ceiling_export-$mode-c$c-p$p.txt
        "$bin/ceiling_export-$mode" --sender-prefix "$dir/tlm_sender-" --spool-dir "$dir/spool/" \
          --concurrency "$c" --values "$values" --seconds "$seconds" --max-seconds 300 \
          --label "ceiling_export-$mode" >"$log" 2>&1 &
        local pid=$! peaks s
        sample_start "$pid"
        wait "$pid" || true
        peaks=$(sample_stop)
        s=$(grep '^ceiling_export_result' "$log" || echo "ceiling_export_result errors=failed_to_run")
        record "ceiling_export-$mode" "$c" "$p" "$(kv informs_per_s "$s")" "$(kv p50_us "$s")" \
          "$(kv p99_us "$s")" "$(kv max_us "$s")" "$(kv failed_writes "$s")" "$(peak_rss "$peaks")" \
          "$(kv peak_threads "$peaks")" "$(kv peak_fds "$peaks")" - - ""
        work_rm "$dir"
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
# build of this tree with the given options.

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
  # The command's words, joined by a separator no path holds.
  local IFS=$'\x1f'
  server_command[$name]="$*"
}

# server_argv NAME: sets the array $argv to the variant's command.
server_argv() { IFS=$'\x1f' read -r -a argv <<<"${server_command[$1]}"; }

build_server_variant() {  # NAME DEBUG_LOGS EXPORT_THREADS PORT CEILING BACKLOG CONNECTION_THREADS
  local name=$1 debug=$2 threads=$3 port=$4 ceiling=$5 backlog=${6:-1} connection_threads=${7:-0}
  local vdir=$work/server-$name vbuild=$build-server-$name exe
  mkdir -p -- "$vdir/spool"
  say "building server variant $name (debug logs $debug, export threads $threads, backlog $backlog," \
    "connection threads $connection_threads) on port $port"
  if ! cmake -S "$root" -B "$vbuild" -DCMAKE_BUILD_TYPE=Release -DCWMP_BUILD_TESTS=OFF "${cmake_args[@]}" \
      -DCWMP_DEBUG_LOGS="$debug" -DCWMP_EXPORT_THREADS="$threads" -DCWMP_PORT="$port" \
      -DCWMP_BACKLOG="$backlog" -DCWMP_CONNECTION_THREADS="$connection_threads" \
      -DCWMP_SPOOL_DIR="$vdir/spool/" -DCWMP_SENDER_PREFIX="$vdir/tlm_sender-" \
      >"$logs/build-server-$name.txt" 2>&1 ||
    ! cmake --build "$vbuild" -j"$jobs" --target cwmp-collector >>"$logs/build-server-$name.txt" 2>&1; then
    say "server variant $name did not build: see $logs/build-server-$name.txt; skipped"
    return 0
  fi
  exe=$(find "$vbuild" -type f -name cwmp-collector -perm -u+x | head -1)
  [ -n "$exe" ] || { say "server variant $name: no cwmp-collector binary in $vbuild; skipped"; return 0; }
  add_server_variant "$name" "$port" "$vdir/spool/" "$vdir/tlm_sender-" "$vdir" "$ceiling" "$exe"
}

# start_server NAME [CPUS]: sets $last_pid.
start_server() {
  local name=$1 cpus=${2:-} argv
  server_argv "$name"
  start_process "$name" "${server_port[$name]}" "${server_dir[$name]}" "$cpus" "${argv[@]}"
}

device_base=0

# server_point NAME CONC PARAMS LABEL PID [LOAD]: drives one point, audits
# what landed; sets $point_sim, $point_audit, $point_us (server CPU per
# cycle). LOAD "device" (the default): every Inform names a device of its
# own, as a fleet does; "fixed": the one body nginx answers, the same
# device and ID every time.
server_point() {
  local name=$1 c=$2 p=$3 label=$4 pid=$5 load=${6:-device}
  local expect=$work/expect-$label.txt devices=$(( c > devices_per_point ? c : devices_per_point )) ticks_before
  local load_args=(--device-base "$device_base" --devices "$devices")
  [ "$load" = fixed ] && load_args=(--fixed-id --device-base 0 --devices 1)
  clear_landing "$name"
  ticks_before=$(cpu_ticks "$pid")
  point_sim=$(run_sim "$label" "${server_port[$name]}" "$c" "$p" --expect-file "$expect" "${load_args[@]}")
  [ "$load" = fixed ] || device_base=$(( device_base + devices ))
  point_us=$(us_per $(( $(cpu_ticks "$pid") - ticks_before )) "$(kv informs_ok "$point_sim")")
  point_audit=$(audit_point "$name" "$label" "$expect")
}

measure_server() {  # NAME
  local name=$1 c p pid peaks informs note logb
  start_server "$name"
  pid=$last_pid
  for p in $params_list; do
    for c in $concurrencies; do
      say "server $name: concurrency $c, $p parameters"
      sample_start "$pid"
      server_point "$name" "$c" "$p" "$name-c$c-p$p" "$pid"
      peaks=$(sample_stop)
      informs=$(kv informs_ok "$point_sim")
      logb=$(log_bytes "$name")
      note="docs lost $(kv docs_lost "$point_audit"), malformed $(kv malformed "$point_audit")"
      if [[ "$informs" =~ ^[0-9]+$ ]] && [ "$informs" -gt 0 ]; then
        note="$note, debug log $(( logb / informs )) B/Inform, server CPU $point_us us/Inform"
      fi
      record_sim "$name" "$c" "$p" "$point_sim" "$peaks" "$(kv lost "$point_audit")" \
        "$(kv duplicated "$point_audit")" "$note"
    done
  done
  stop_started "$name"
  clear_landing "$name"
}

# ------------------------------------------------- CPU per Inform cycle

# nginx's CPU (master and workers) per full CPE cycle, then each server
# variant's, at every parameter count; interleaved per count so that the
# machine's load hits both alike.
measure_cpu() {
  local p name pid s ticks_before
  for p in $cpu_params; do
    say "CPU per Inform cycle: nginx, $p parameters"
    floor_start
    ticks_before=$(tree_cpu_ticks "$(floor_pid)")
    s=$(run_sim "cpu-floor" "$floor_port" "$cpu_concurrency" "$p" --fixed-id)
    record_cpu floor "$p" "$(us_per $(( $(tree_cpu_ticks "$(floor_pid)") - ticks_before )) "$(kv informs_ok "$s")")" \
      "$(kv informs_ok "$s")"
    floor_stop
    for name in "${server_names[@]}"; do
      say "CPU per Inform cycle: $name, $p parameters"
      start_server "$name"
      pid=$last_pid
      server_point "$name" "$cpu_concurrency" "$p" "cpu-$name-p$p" "$pid"
      record_cpu "$name" "$p" "$point_us" "$(kv informs_ok "$point_sim")"
      stop_started "$name"
      clear_landing "$name"
    done
  done
}

# ------------------------------------------------------ pinned to cores

# cpus_from FIRST COUNT: "FIRST-LAST" for taskset.
cpus_from() { echo "$1-$(( $1 + $2 - 1 ))"; }

measure_cores() {
  local k p load name pid s ticks_before
  for k in $core_counts; do
    if [ $(( k + sim_threads )) -gt "$cores" ]; then
      say "pinned to $k cores: needs $(( k + sim_threads )) cores; skipped"
      continue
    fi
    sim_cpus=$(cpus_from "$k" "$sim_threads")
    for p in $core_params_list; do
      say "pinned to $k cores, $p parameters: nginx ($k workers), cpe_sim on $sim_cpus"
      floor_start "$(cpus_from 0 "$k")" "$k"
      ticks_before=$(tree_cpu_ticks "$(floor_pid)")
      s=$(run_sim "cores-floor-k$k" "$floor_port" "$core_concurrency" "$p" --fixed-id)
      record_core floor "$k" "$p" fixed "$(kv informs_per_s "$s")" "$(kv p99_us "$s")" \
        "$(us_per $(( $(tree_cpu_ticks "$(floor_pid)") - ticks_before )) "$(kv informs_ok "$s")")" \
        "$(kv informs_ok "$s")"
      floor_stop
      for name in "${server_names[@]}"; do
        for load in $core_loads; do
          say "pinned to $k cores, $p parameters: $name, load $load"
          start_server "$name" "$(cpus_from 0 "$k")"
          pid=$last_pid
          server_point "$name" "$core_concurrency" "$p" "cores-$name-k$k-p$p-$load" "$pid" "$load"
          record_core "$name" "$k" "$p" "$load" "$(kv informs_per_s "$point_sim")" "$(kv p99_us "$point_sim")" \
            "$point_us" "$(kv informs_ok "$point_sim")" "$(kv lost "$point_audit")/$(kv duplicated "$point_audit")"
          if [ "$(kv lost "$point_audit")" != 0 ] || [ "$(kv duplicated "$point_audit")" != 0 ]; then
            say "pinned to $k cores: $name lost $(kv lost "$point_audit"), duplicated $(kv duplicated "$point_audit")"
          fi
          stop_started "$name"
          clear_landing "$name"
        done
      done
    done
    sim_cpus=""
  done
}

# -------------------------------------------------------------------- run

if wants floor; then measure_floor; fi
if wants ceilings; then
  measure_ceiling_threads ceiling_threads "$ceiling_port" 1
  measure_ceiling_threads ceiling_threads-deep "$ceiling_deep_port" 4096
  measure_ceiling_export
fi
port=18101
for spec in $server_specs; do
  IFS=: read -r name debug threads backlog connection_threads <<<"$spec"
  backlog=${backlog:-1}
  ceiling=ceiling_threads
  [ "$backlog" != 1 ] && ceiling=ceiling_threads-deep
  [ "$threads" = ON ] && ceiling=ceiling_export-threads
  build_server_variant "$name" "$debug" "$threads" "$port" "$ceiling" "$backlog" "${connection_threads:-0}"
  port=$(( port + 1 ))
done
# Further binaries, one line each, for example:
# add_server_variant mine 18120 "$work/mine/spool/" "$work/mine/tlm_sender-" "$work/mine" ceiling_threads /path/to/cwmp-collector
if wants servers; then
  for name in "${server_names[@]}"; do measure_server "$name"; done
fi
if wants cpu; then measure_cpu; fi
if wants cores; then measure_cores; fi
print_table
print_cpu_table
print_core_table
write_plots "$work/plots"
if [ -d "$work/plots" ] && [ -n "$(ls -A -- "$work/plots")" ]; then
  mkdir -p -- "$plot_dir"
  cp -- "$work/plots"/*.png "$plot_dir/"
  say "plots in $plot_dir"
fi
