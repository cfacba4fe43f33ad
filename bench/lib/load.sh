# shellcheck shell=bash disable=SC2154
# bench/lib/load.sh: the load generators, cpe_sim and wrk, each printing
# one "key=value" result line. Sourced by run.sh; needs $bin, $work, $logs,
# $seconds, $sim_threads and $sim_cpus (empty: unpinned).

sim_threads_for() { echo $(( $1 < sim_threads ? $1 : sim_threads )); }

# run_sim LABEL PORT CONC PARAMS ARGS...: the cpe_sim_result line.
run_sim() {
  local label=$1 port=$2 conc=$3 params=$4
  shift 4
  local log=$logs/$label-c$conc-p$params.txt
  on_cpus "$sim_cpus" "$bin/cpe_sim" --target "127.0.0.1:$port" --concurrency "$conc" \
    --threads "$(sim_threads_for "$conc")" --params "$params" --seconds "$seconds" --timeout-ms 10000 \
    --max-seconds $(( seconds + 60 )) --label "$label" "$@" >"$log" 2>&1 || true
  grep '^cpe_sim_result' "$log" || echo "cpe_sim_result label=$label errors=failed_to_run"
}

# wrk with the same body, one request per connection ("Connection: close").
write_wrk_script() {
  wrk_lua=$work/post.lua
  cat >"$wrk_lua" <<'LUA'
local f = assert(io.open(os.getenv("CPE_SIM_BODY"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["User-Agent"] = "TGT-CWMP/2.3"
wrk.headers["Content-Type"] = 'text/xml; charset="utf-8"'
wrk.headers["SOAPAction"] = ""
wrk.headers["Connection"] = "close"
LUA
}

# to_us LATENCY: wrk's "812.00us", "1.20ms", "2.01s" in whole microseconds.
to_us() {
  awk -v t="$1" 'BEGIN {
    v = t + 0
    if (t ~ /us$/) m = 1; else if (t ~ /ms$/) m = 1000; else if (t ~ /s$/) m = 1000000; else { print "-"; exit }
    printf "%d\n", v * m }'
}

# run_wrk LABEL PORT CONC PARAMS: a "wrk_result key=value ..." line like cpe_sim's.
run_wrk() {
  local label=$1 port=$2 conc=$3 params=$4
  local body=$work/body-p$params.xml log=$logs/$label-c$conc-p$params.txt
  [ -s "$body" ] || "$bin/cpe_sim" --print-body --fixed-id --params "$params" >"$body"
  local pin=()
  [ -z "$sim_cpus" ] || pin=(taskset -c "$sim_cpus")
  CPE_SIM_BODY=$body timeout $(( seconds + 30 )) "${pin[@]}" wrk -t "$(sim_threads_for "$conc")" \
    -c "$conc" -d "${seconds}s" --latency -s "$wrk_lua" "http://127.0.0.1:$port/" >"$log" 2>&1 || true
  local rate p50 p99 max errors
  rate=$(awk '/^Requests\/sec:/ {print $2}' "$log")
  p50=$(to_us "$(awk '$1 == "50%" {print $2}' "$log")")
  p99=$(to_us "$(awk '$1 == "99%" {print $2}' "$log")")
  max=$(to_us "$(awk '$1 == "Latency" {print $4; exit}' "$log")")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); n += $4 + $6 + $8 + $10} /Non-2xx/ {n += $NF} END {print n + 0}' "$log")
  echo "wrk_result label=$label informs_per_s=${rate:--} p50_us=$p50 p99_us=$p99 max_us=$max errors=$errors"
}

# median_by_rate LINE...: the line whose informs_per_s is the median.
median_by_rate() {
  local n=$#
  printf '%s\n' "$@" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^informs_per_s=[0-9]/) { split($i, a, "="); print a[2] "\t" $0 } }' |
    sort -n | awk -F'\t' -v n="$n" 'NR == int((n + 1) / 2) { print $2 }'
}
