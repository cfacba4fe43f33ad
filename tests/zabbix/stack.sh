# Starts and stops a throw-away Zabbix stack on loopback: PostgreSQL,
# zabbix_server and the API (the packaged frontend under `php -S`), each on a
# free high port, all data under one temporary directory. Sourced by e2e.sh,
# proxy_e2e.sh, self_monitor_e2e.sh, cache_e2e.sh and bench/zabbix_sizing.sh.
#
# Needs the Debian packages named in zabbix/README.md; installs nothing.
# Runs on Debian 12 (Zabbix 6.0, PostgreSQL 15, PHP 8.2) and Debian 13
# (Zabbix 7.0, PostgreSQL 17, PHP 8.4): the PostgreSQL and schema paths are
# looked up, not assumed.
# Every process is started here and stopped by the PID recorded here
# (STARTED_PID, tests/support/testbed.sh).

: "${TESTBED_NAME:=e2e}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/testbed.sh"

PG_BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
ZBX_UI=/usr/share/zabbix
# The server's SQL: Debian's zabbix-server-pgsql (6.0 and 7.0) ships
# schema, images and data as three files; Zabbix's own zabbix-sql-scripts
# ships them as one.
if [ -r /usr/share/zabbix-server-pgsql/schema.sql.gz ]; then
  ZBX_SQL_FILES=(/usr/share/zabbix-server-pgsql/{schema,images,data}.sql.gz)
else
  ZBX_SQL_FILES=(/usr/share/zabbix-sql-scripts/postgresql/server.sql.gz)
fi

# STACK_SERVER_FRAGMENT: a zabbix_server.conf fragment (such as
# zabbix/zabbix_server.conf.d/cwmp-fleet.conf) the server includes, as
# Debian's zabbix_server.conf includes zabbix_server.conf.d/*.conf.
# STACK_SERVER_SETTINGS: more NAME=VALUE lines of the test's own (a
# deliberately small CacheSize). Both win over the stack's settings; they
# must not set the same parameter.
: "${STACK_SERVER_FRAGMENT:=}"
: "${STACK_SERVER_SETTINGS:=}"

# make_stack_dir NAME: the test's directory (make_work_dir NAME, kept on a
# failure or with CWMP_E2E_KEEP=1) as STACK_DIR, with the places the stack
# tests share. On exit the stack stops and, after a failure, the last lines
# of the files in FAILURE_LOGS are shown.
make_stack_dir() {
  make_work_dir "$1" CWMP_E2E_KEEP
  STACK_DIR=$WORK
  ZBX_CACHE_SECONDS=2
  TOKEN_FILE=$STACK_DIR/api_token
  SHIPPER_LOG=$STACK_DIR/shipper.log
  SPOOL_PREFIX=$STACK_DIR/spool/tlm_sender-
  FAILURE_LOGS=("$SHIPPER_LOG" "$STACK_DIR/zabbix/zabbix_server.log")
  mkdir -p "$STACK_DIR/spool"
}

before_clean_up() {
  local f
  stop_stack
  [ "$1" != 0 ] || return 0
  for f in "${FAILURE_LOGS[@]}"; do
    [ -r "$f" ] && { echo "--- last lines of $f" >&2; tail -n 25 "$f" >&2; }
  done
  return 0
}

# Prefix that runs a program as the given system user when we are root
# (PostgreSQL and zabbix_server refuse to run as root), nothing otherwise.
# setpriv execs the program, so $! of a background start is its own PID.
as_user() {
  if [ "$(id -u)" = 0 ]; then
    AS_USER=(setpriv --reuid="$1" --regid="$1" --init-groups --)
  else
    AS_USER=()
  fi
}

check_packages() {
  [ -x "$PG_BIN/initdb" ] || die "PostgreSQL server not installed (package postgresql)"
  local f
  for f in "${ZBX_SQL_FILES[@]}"; do [ -r "$f" ] || die "package zabbix-server-pgsql not installed (no $f)"; done
  [ -r "$ZBX_UI/api_jsonrpc.php" ] || die "package zabbix-frontend-php not installed"
  command -v php >/dev/null || die "package php-cli not installed"
  # grep reads all of it: with -q it may leave php to die of SIGPIPE, which pipefail counts.
  php -m | grep -x pgsql >/dev/null || die "package php-pgsql not installed"
  command -v zabbix_sender >/dev/null || die "zabbix_sender not installed (package zabbix-sender, or zabbix-agent on Debian 12)"
  command -v curl >/dev/null || die "package curl not installed"
  command -v jq >/dev/null || die "package jq not installed"
}

start_postgres() {
  PG_PORT=$(free_port)
  local data=$STACK_DIR/pg
  mkdir -p "$data"
  [ "$(id -u)" = 0 ] && chown postgres: "$data"
  as_user postgres
  "${AS_USER[@]}" "$PG_BIN/initdb" -D "$data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 >"$STACK_DIR/initdb.log" 2>&1 || die "initdb failed, see $STACK_DIR/initdb.log"
  # -k: socket in the data directory, never the system's /var/run/postgresql.
  "${AS_USER[@]}" "$PG_BIN/postgres" -D "$data" -h 127.0.0.1 -p "$PG_PORT" -k "$data" \
    -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c wal_level=minimal -c max_wal_senders=0 \
    >"$STACK_DIR/postgres.log" 2>&1 &
  STARTED_PID[postgres]=$!
  wait_until 30 "PostgreSQL" "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT"
  psql_admin -c "CREATE ROLE zabbix LOGIN" -c "CREATE DATABASE zabbix OWNER zabbix" >/dev/null
  # Over the data directory's socket: data.sql is 130000 single INSERTs.
  zcat "${ZBX_SQL_FILES[@]}" |
    psql -q -X -v ON_ERROR_STOP=1 -h "$data" -p "$PG_PORT" -U zabbix zabbix >"$STACK_DIR/schema.log" 2>&1 ||
    die "schema import failed, see $STACK_DIR/schema.log"
}

psql_admin() { psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres postgres "$@"; }

# zabbix_dir NAME: the directory $STACK_DIR/NAME of a Zabbix daemon,
# writable by the user zabbix it drops to.
zabbix_dir() {
  mkdir -p "$STACK_DIR/$1"
  [ "$(id -u)" = 0 ] && chown zabbix: "$STACK_DIR/$1"
  return 0
}

# start_zabbix_daemon DIR PROGRAM PORT WHAT: PROGRAM (zabbix_server or
# zabbix_proxy, named N here) with DIR/N.conf and its log DIR/N.log,
# emptied first, recorded as N; waits until WHAT listens on PORT. -f keeps
# it in the foreground, so $! is its own PID; started by root it drops to
# the user zabbix by itself.
start_zabbix_daemon() {
  local dir=$1 program=$2 port=$3 what=$4 name
  name=$(basename "$program")
  : >"$dir/$name.log"
  [ "$(id -u)" = 0 ] && chown zabbix: "$dir/$name.log"
  "$program" -f -c "$dir/$name.conf" >>"$dir/console.log" 2>&1 &
  STARTED_PID[$name]=$!
  local deadline=$((SECONDS + 60))
  until port_open 127.0.0.1 "$port"; do
    if ! kill -0 "${STARTED_PID[$name]}" 2>/dev/null; then
      unset "STARTED_PID[$name]"
      die "$name exited at start: $(tail -n 3 "$dir/console.log" "$dir/$name.log" 2>/dev/null)"
    fi
    [ "$SECONDS" -lt "$deadline" ] || die "timed out after 60s waiting for $what on port $port"
    sleep 0.2
  done
}

write_server_config() {
  local dir=$STACK_DIR/zabbix
  zabbix_dir zabbix
  # Written again for a restart with other settings, it keeps its port.
  ZBX_PORT=${ZBX_PORT:-$(free_port)}
  # Few processes keep the start short; CacheUpdateFrequency is short so a
  # host created through the API reaches the trapper within seconds.
  # StatsAllowedIP lets the tests read the server's caches (zabbix_stats).
  cat >"$dir/stack.conf" <<EOF
ListenIP=127.0.0.1
ListenPort=$ZBX_PORT
LogFile=$dir/zabbix_server.log
LogFileSize=0
PidFile=$dir/zabbix_server.pid
SocketDir=$dir
DBHost=127.0.0.1
DBPort=$PG_PORT
DBName=zabbix
DBUser=zabbix
CacheUpdateFrequency=$ZBX_CACHE_SECONDS
StatsAllowedIP=127.0.0.1
StartPollers=1
StartPollersUnreachable=1
StartPingers=0
StartDiscoverers=0
StartHTTPPollers=0
StartTimers=1
StartEscalators=1
StartAlerters=1
StartPreprocessors=2
StartTrappers=3
StartLLDProcessors=1
StartReportWriters=0
StartODBCPollers=0
HousekeepingFrequency=0
Timeout=4
EOF
  # zabbix_server takes a parameter set twice without a word, and which one
  # wins is not documented: each is written once.
  printf '%s\n' "$STACK_SERVER_SETTINGS" | grep -v '^[[:space:]]*$' >"$dir/test.conf"
  local fragment=/dev/null names twice
  # Include= names a file relative to the server's working directory in
  # 6.0 and to the including file in 7.0: an absolute path is the same to both.
  [ -z "$STACK_SERVER_FRAGMENT" ] || STACK_SERVER_FRAGMENT=$(realpath "$STACK_SERVER_FRAGMENT")
  [ -z "$STACK_SERVER_FRAGMENT" ] || fragment=$STACK_SERVER_FRAGMENT
  twice=$(comm -12 <(parameter_names "$fragment") <(parameter_names "$dir/test.conf"))
  [ -z "$twice" ] || die "the fragment and the test both set $twice"
  names=$(cat <(parameter_names "$fragment") <(parameter_names "$dir/test.conf") | paste -sd'|')
  {
    if [ -n "$names" ]; then grep -Ev "^($names)=" "$dir/stack.conf"; else cat "$dir/stack.conf"; fi
    [ -z "$STACK_SERVER_FRAGMENT" ] || echo "Include=$STACK_SERVER_FRAGMENT"
    cat "$dir/test.conf"
  } >"$dir/zabbix_server.conf"
}

# parameter_names FILE: the parameters a zabbix_server.conf file sets, sorted.
parameter_names() { sed -n 's/^[[:space:]]*\([A-Za-z][A-Za-z0-9]*\)[[:space:]]*=.*/\1/p' "$1" | sort -u; }

# zabbix_stats: the server's own statistics (caches, processes) as JSON,
# from its trapper (a zabbix.stats request over Zabbix's protocol: "ZBXD",
# flag 1, the length as 8 bytes little-endian, then the JSON). It needs
# StatsAllowedIP, which the stack sets.
zabbix_stats() {
  local request='{"request":"zabbix.stats"}' n len
  n=${#request}
  len=$(printf '\\x%02x\\x%02x\\x00\\x00\\x00\\x00\\x00\\x00' $((n & 255)) $((n >> 8 & 255)))
  (
    exec 3<>"/dev/tcp/127.0.0.1/$ZBX_PORT" || exit 1
    printf "ZBXD\\x01$len%s" "$request" >&3
    timeout 10 cat <&3 | tail -c +14
  ) | jq -ce 'select(.response == "success") | .data'
}

start_zabbix_server() {
  start_zabbix_daemon "$STACK_DIR/zabbix" zabbix_server "$ZBX_PORT" "Zabbix trapper"
}

stop_zabbix_server() {
  stop_zabbix_daemon zabbix_server 30
}

# stop_zabbix_daemon NAME SECONDS: stops the zabbix_server or zabbix_proxy
# recorded as NAME (stop_started). One that has to be killed leaves its
# processes behind, which it would have stopped itself; they go too, by
# their PIDs, each checked to be still a Zabbix process.
stop_zabbix_daemon() {
  local pid=${STARTED_PID[$1]:-} children child
  [ -n "$pid" ] || return 0
  children=$(ps -o pid= --ppid "$pid" 2>/dev/null)
  stop_started "$1" "$2"
  for child in $children; do
    case $(tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null) in
      zabbix_server:* | zabbix_proxy:*) kill -KILL "$child" 2>/dev/null ;;
    esac
  done
  return 0
}

start_frontend() {
  local dir=$STACK_DIR/web
  mkdir -p "$dir"
  # Started again after a stop, it keeps its port: clients keep their URL.
  WEB_PORT=${WEB_PORT:-$(free_port)}
  cat >"$dir/zabbix.conf.php" <<EOF
<?php
\$DB['TYPE'] = 'POSTGRESQL';
\$DB['SERVER'] = '127.0.0.1';
\$DB['PORT'] = '$PG_PORT';
\$DB['DATABASE'] = 'zabbix';
\$DB['USER'] = 'zabbix';
\$DB['PASSWORD'] = '';
\$DB['SCHEMA'] = '';
\$DB['DOUBLE_IEEE754'] = true;
\$ZBX_SERVER = '127.0.0.1';
\$ZBX_SERVER_PORT = '$ZBX_PORT';
\$ZBX_SERVER_NAME = 'cwmp e2e';
\$IMAGE_FORMAT_DEFAULT = IMAGE_FORMAT_PNG;
EOF
  # Debian's frontend reads its configuration from one fixed path in /etc.
  # To leave the system untouched, serve the packaged tree as it is and load,
  # ahead of the frontend's own autoloader, a copy of its config-file class
  # that points at our file instead.
  sed "s#'/etc/zabbix/zabbix.conf.php'#'$dir/zabbix.conf.php'#" \
    "$ZBX_UI/include/classes/core/CConfigFile.php" >"$dir/CConfigFile.php"
  grep -q "'$dir/zabbix.conf.php'" "$dir/CConfigFile.php" ||
    die "frontend config path not found in CConfigFile.php: package layout changed"
  cat >"$dir/prepend.php" <<EOF
<?php
spl_autoload_register(function (\$class) {
  if (\$class === 'CConfigFile') require '$dir/CConfigFile.php';
}, true, true);
EOF
  # opcache keeps the compiled frontend between requests, as PHP-FPM does.
  php -d auto_prepend_file="$dir/prepend.php" -d memory_limit=256M -d post_max_size=64M -d opcache.enable_cli=1 \
    -d max_execution_time=300 -d date.timezone=UTC \
    -S "127.0.0.1:$WEB_PORT" -t "$ZBX_UI" >"$dir/php.log" 2>&1 &
  STARTED_PID[php]=$!
  API_URL="http://127.0.0.1:$WEB_PORT/api_jsonrpc.php"
  wait_until 30 "Zabbix API" curl -sf -o /dev/null -H 'Content-Type: application/json-rpc' \
    -d '{"jsonrpc":"2.0","method":"apiinfo.version","params":[],"id":1}' "$API_URL"
}

# stop_stack: what the test started beside the stack (shipper, proxy,
# collector) first, then the API, the server and the database.
stop_stack() {
  local name
  for name in "${!STARTED_PID[@]}"; do
    case $name in
      php | zabbix_server | postgres) ;;
      zabbix_*) stop_zabbix_daemon "$name" 30 ;;
      *) stop_started "$name" 30 ;;
    esac
  done
  stop_started php 10
  stop_zabbix_daemon zabbix_server 30
  stop_started postgres 30
}

start_stack() {
  check_packages
  local t0=$SECONDS
  start_postgres
  log "PostgreSQL with Zabbix schema on port $PG_PORT after $((SECONDS - t0))s"
  write_server_config
  start_zabbix_server
  log "zabbix_server on port $ZBX_PORT after $((SECONDS - t0))s"
  start_frontend
  STACK_START_SECONDS=$((SECONDS - t0))
  log "Zabbix API at $API_URL; stack started in ${STACK_START_SECONDS}s"
}
