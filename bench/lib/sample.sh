# shellcheck shell=bash disable=SC2154
# bench/lib/sample.sh: what a running process uses, read from /proc.
# Sourced by run.sh; needs $bin (the bench tools) and $work.

# kv KEY LINE: the value of KEY=value in LINE, or "-".
kv() {
  local v
  v=$(grep -oE "(^| )$1=[^ ]*" <<<"$2" | head -1 | cut -d= -f2) || true
  echo "${v:--}"
}

# sample_start PID: proc_peaks in the background; sample_stop prints its line.
sample_start() {
  sampler_out=$work/peaks.txt
  rm -f -- "$sampler_out"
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

# peak_rss PEAKS_LINE: the kernel's own peak (VmHWM, reset at sampling
# start), else the sampled one.
peak_rss() {
  local hwm
  hwm=$(kv hwm_kb "$1")
  if [[ "$hwm" =~ ^[0-9]+$ ]]; then echo "$hwm"; else kv peak_rss_kb "$1"; fi
}

# cpu_ticks PID: user + system clock ticks the process has used so far,
# all its threads included.
cpu_ticks() {
  local stat rest f
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  # Fields from the third on, after the command name in parentheses.
  rest=${stat##*) }
  read -r -a f <<<"$rest"
  echo $(( f[11] + f[12] ))
}

# tree_cpu_ticks PID: cpu_ticks of PID and of its children (nginx's
# master and workers).
tree_cpu_ticks() {
  local total child
  total=$(cpu_ticks "$1")
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    total=$(( total + $(cpu_ticks "$child") ))
  done
  echo "$total"
}

# us_per TICKS COUNT: microseconds of CPU per unit, or "-".
us_per() {
  if [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ]; then
    echo $(( $1 * 1000000 / $(getconf CLK_TCK) / $2 ))
  else
    echo -
  fi
}
