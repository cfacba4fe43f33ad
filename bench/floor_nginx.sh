#!/usr/bin/env bash
# The floor: nginx on loopback answering every POST with a fixed
# InformResponse of the collector's size (an empty POST with the
# "Data required for operation" fault), one request per connection.
# Its own configuration, temporary directories and logs live in DIR;
# it is stopped by the PID it wrote there.
#
#   floor_nginx.sh start [PORT [DIR [WORKERS]]]
#   floor_nginx.sh stop  [PORT [DIR]]
#
# Defaults: PORT 18080, DIR /tmp/cwmp-bench-floor-PORT, WORKERS 4.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
action=${1:-}
port=${2:-18080}
dir=${3:-/tmp/cwmp-bench-floor-$port}
workers=${4:-4}
nginx_bin=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}

log() { echo "floor_nginx: $*" >&2; }
die() { log "$*"; exit 1; }
# shellcheck source=../scripts/lib/processes.sh
source "$here/../scripts/lib/processes.sh"

# nginx single-quoted string: escape backslashes and single quotes.
quoted() { sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g" "$1"; }

write_config() {
  local user_line=""
  [ "$(id -u)" = 0 ] && user_line="user root;"
  mkdir -p "$dir/tmp/body" "$dir/tmp/proxy" "$dir/tmp/fastcgi" "$dir/tmp/uwsgi" "$dir/tmp/scgi" "$dir/logs"
  {
    cat <<CONF
$user_line
worker_processes $workers;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
daemon on;
worker_rlimit_nofile 16384;
events { worker_connections 8192; }
http {
  access_log off;
  server_tokens off;
  keepalive_timeout 0;
  client_max_body_size 64m;
  client_body_buffer_size 64k;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  server {
    listen 127.0.0.1:$port backlog=4096;
    location / {
      default_type "text/xml; charset=utf-8";
      add_header X-Frame-Options SAMEORIGIN always;
      if (\$request_method != POST) { return 405; }
      if (\$content_length = "0") {
        return 500 '$(quoted "$here/answers/empty_post_fault.xml")\n';
      }
      return 200 '$(quoted "$here/answers/inform_response.xml")\n';
    }
  }
}
CONF
  } >"$dir/nginx.conf"
}


case "$action" in
  start)
    [ -x "$nginx_bin" ] || die "nginx not found (apt-get install nginx)"
    if [ -s "$dir/nginx.pid" ] && kill -0 "$(cat "$dir/nginx.pid")" 2>/dev/null; then
      die "already running with PID $(cat "$dir/nginx.pid") in $dir"
    fi
    write_config
    "$nginx_bin" -t -q -p "$dir/" -c "$dir/nginx.conf" -g "error_log $dir/logs/error.log warn;" \
      || die "configuration test failed: see $dir/logs/error.log"
    "$nginx_bin" -p "$dir/" -c "$dir/nginx.conf"
    for _ in $(seq 1 100); do
      if [ -s "$dir/nginx.pid" ] && port_open 127.0.0.1 "$port"; then
        echo "floor_nginx: PID $(cat "$dir/nginx.pid") on 127.0.0.1:$port, $workers workers, dir $dir"
        exit 0
      fi
      sleep 0.05
    done
    die "nginx did not come up on port $port: see $dir/logs/error.log"
    ;;
  stop)
    [ -s "$dir/nginx.pid" ] || die "no PID file in $dir"
    pid=$(cat "$dir/nginx.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || { echo "floor_nginx: stopped PID $pid"; exit 0; }
      sleep 0.05
    done
    die "PID $pid still running after 5 s"
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
