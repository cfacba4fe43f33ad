# shellcheck shell=bash disable=SC2154
# bench/lib/report.sh: the results files, the tables printed at the end and
# the PNG plots. Sourced by run.sh; needs $results, $cpu_results,
# $core_results, $work, and the settings printed in the headings.

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.0f%%\n", 100 * a / b; else print "-" }'; }
times() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.1fx\n", a / b; else print "-" }'; }
ms() { awk -v v="$1" 'BEGIN { if (v ~ /^[0-9.]+$/) printf "%.2f\n", v / 1000; else print "-" }'; }
mib() { awk -v v="$1" 'BEGIN { if (v ~ /^[0-9]+$/ && v >= 0) printf "%.1f\n", v / 1024; else print "-" }'; }

# record TARGET CONC PARAMS RATE P50_US P99_US MAX_US ERRORS RSS_KB THREADS FDS LOST DUP NOTE
record() {
  local IFS=$'\t'
  echo "$*" >>"$results"
}

# record_sim TARGET CONC PARAMS SIM_LINE PEAKS_LINE LOST DUP NOTE
record_sim() {
  local s=$4 p=$5
  record "$1" "$2" "$3" "$(kv informs_per_s "$s")" "$(kv p50_us "$s")" "$(kv p99_us "$s")" \
    "$(kv max_us "$s")" "$(kv errors "$s")" "$(peak_rss "$p")" "$(kv peak_threads "$p")" \
    "$(kv peak_fds "$p")" "$6" "$7" "$8"
}

# record_cpu TARGET PARAMS US_PER_CYCLE INFORMS: one row of the CPU table.
record_cpu() {
  local IFS=$'\t'
  echo "$*" >>"$cpu_results"
}

# record_core TARGET CORES PARAMS LOAD RATE P99_US US_PER_CYCLE CYCLES [LOST/DUP]:
# one row of the per-core table.
record_core() {
  local IFS=$'\t'
  echo "$*" >>"$core_results"
}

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
  [ -n "${ref[floor-wrk/${concurrencies%% *}/${params_list%% *}]:-}" ] || return 0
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

# CPU per Inform cycle (Inform and empty POST) against nginx's CPU for the
# same two requests.
print_cpu_table() {
  [ -s "$cpu_results" ] || return 0
  declare -A nginx=()
  local t p us n
  while IFS=$'\t' read -r t p us n; do [ "$t" = floor ] && nginx[$p]=$us; done <"$cpu_results"
  echo
  echo "CPU per Inform cycle (Inform and empty POST: two requests), from utime + stime in /proc," \
    "concurrency $cpu_concurrency:"
  printf '%-24s %6s %12s %12s %9s %8s\n' target params us/cycle nginx_us x_nginx cycles
  while IFS=$'\t' read -r t p us n; do
    printf '%-24s %6s %12s %12s %9s %8s\n' "$t" "$p" "$us" "${nginx[$p]:--}" "$(times "$us" "${nginx[$p]:-}")" "$n"
  done <"$cpu_results"
}

# Informs/s with the server (and, in the floor rows, nginx) pinned to 1 or
# 2 cores, the simulator on others.
print_core_table() {
  [ -s "$core_results" ] || return 0
  declare -A nginx=() nginx_us=()
  local t k p load rate p99 us cycles lostdup
  while IFS=$'\t' read -r t k p load rate p99 us _; do
    [ "$t" = floor ] && nginx[$k/$p]=$rate && nginx_us[$k/$p]=$us
  done <"$core_results"
  echo
  echo "Pinned with taskset: target on the first CORES cores, cpe_sim ($sim_threads threads) on others;" \
    "concurrency $core_concurrency. Load: device = every Inform a device of its own; fixed = nginx's one body."
  echo "CPU per cycle from /proc (utime + stime); xCPU: against nginx's per cycle at the same cores and parameters."
  printf '%-24s %5s %6s %7s %10s %8s %9s %10s %7s %8s %9s\n' target cores params load Informs/s /nginx p99_ms \
    us/cycle xCPU cycles lost/dup
  while IFS=$'\t' read -r t k p load rate p99 us cycles lostdup; do
    printf '%-24s %5s %6s %7s %10s %8s %9s %10s %7s %8s %9s\n' "$t" "$k" "$p" "$load" "$rate" \
      "$(ratio "$rate" "${nginx[$k/$p]:-}")" "$(ms "$p99")" "$us" "$(times "$us" "${nginx_us[$k/$p]:-}")" \
      "${cycles:--}" "${lostdup:--}"
  done <"$core_results"
}

# write_plots DIR: PNGs of the latest results (gnuplot): Informs/s and p99
# against concurrency, one line per target, for the first parameter
# count; CPU per Inform cycle against the parameter count.
write_plots() {
  local dir=$1 data=$work/plot-data p=${params_list%% *} t
  command -v gnuplot >/dev/null || { say "gnuplot missing: no plots (apt-get install gnuplot-nox)"; return 0; }
  mkdir -p -- "$dir" "$data"
  local targets=() rate_lines=() p99_lines=()
  while read -r t; do targets+=("$t"); done < <(awk -F'\t' -v p="$p" '$3 == p && $1 !~ /^floor-/ && $1 !~ /^ceiling_export/ { print $1 }' "$results" | awk '!seen[$0]++')
  for t in "${targets[@]}"; do
    awk -F'\t' -v t="$t" -v p="$p" '$1 == t && $3 == p && $4 ~ /^[0-9.]+$/ { print $2, $4, ($6 ~ /^[0-9]+$/ ? $6 / 1000 : "NaN") }' \
      "$results" | sort -n >"$data/$t.dat"
    rate_lines+=("'$data/$t.dat' using 1:2 with linespoints title '$t'")
    p99_lines+=("'$data/$t.dat' using 1:3 with linespoints title '$t'")
  done
  [ "${#targets[@]}" -gt 0 ] || return 0
  local IFS=,
  gnuplot <<GP
set terminal pngcairo size 900,540 noenhanced
set logscale x 2
set grid
set key outside right
set xlabel "routers at once (concurrency)"
set output "$dir/informs_per_s.png"
set title "Informs/s (full CPE cycle), $p parameters"
set ylabel "Informs/s"
plot ${rate_lines[*]}
set output "$dir/p99.png"
set title "p99 latency, $p parameters"
set logscale y 10
set ylabel "p99 (ms)"
plot ${p99_lines[*]}
GP
  unset IFS
  [ -s "$cpu_results" ] || return 0
  local cpu_lines=()
  while read -r t; do
    awk -F'\t' -v t="$t" '$1 == t && $3 ~ /^[0-9]+$/ { print $2, $3 }' "$cpu_results" | sort -n >"$data/cpu-$t.dat"
    cpu_lines+=("'$data/cpu-$t.dat' using 1:2 with linespoints title '$t'")
  done < <(cut -f1 "$cpu_results" | awk '!seen[$0]++')
  IFS=,
  gnuplot <<GP
set terminal pngcairo size 900,540 noenhanced
set logscale xy 10
set grid
set key outside right
set output "$dir/cpu_per_inform.png"
set title "CPU per Inform cycle (two requests), concurrency $cpu_concurrency"
set xlabel "parameters per Inform"
set ylabel "CPU (us per cycle)"
plot ${cpu_lines[*]}
GP
  unset IFS
}
