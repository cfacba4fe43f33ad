# shellcheck shell=bash disable=SC2154
# bench/lib/workdir.sh: the one directory run.sh creates files in, and the
# only place it ever deletes anything. Sourced by run.sh; needs die().

bench_work=""
bench_work_marker=.cwmp-bench-work

# work_dir_claim DIR: makes DIR the work directory. An existing DIR is
# emptied only when an earlier run marked it as its own; anything else
# (a typo, /, a home directory) is refused.
work_dir_claim() {
  local dir
  dir=$(realpath -m -- "$1")
  case "$dir" in
    / | /tmp | /var | /var/tmp | /home | /root | /usr | /etc | "$HOME") die "refusing $dir as work directory" ;;
  esac
  if [ -e "$dir" ]; then
    [ -f "$dir/$bench_work_marker" ] || [ -z "$(ls -A -- "$dir" 2>/dev/null)" ] ||
      die "$dir exists and is not a bench work directory (no $bench_work_marker): refusing to empty it"
    rm -rf -- "$dir"
  fi
  mkdir -p -- "$dir"
  : >"$dir/$bench_work_marker"
  bench_work=$dir
}

# inside_work PATH: true when PATH lies strictly inside the work directory.
inside_work() {
  local path
  path=$(realpath -m -- "$1")
  [ -n "$bench_work" ] && [[ "$path" == "$bench_work"/* ]]
}

# work_rm PATH...: rm -rf, for paths inside the work directory only.
work_rm() {
  local p
  for p in "$@"; do
    inside_work "$p" || die "refusing to remove $p: outside the work directory $bench_work"
    rm -rf -- "$p"
  done
}
