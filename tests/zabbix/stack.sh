# Starts and stops a throw-away Zabbix 6.0 stack on loopback: PostgreSQL,
# zabbix_server and the API (the packaged frontend under `php -S`), each on a
# free high port, all data under one temporary directory. Sourced by e2e.sh.
#
# Needs the Debian packages named in zabbix/README.md; installs nothing.
# Every process is started here and stopped by the PID recorded here.

PG_BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
ZBX_SQL=/usr/share/zabbix-server-pgsql
ZBX_UI=/usr/share/zabbix

declare -A STACK_PID=()

log() { printf '[e2e %s] %s\n' "$(date +%T)" "$*" >&2; }
die() { log "FAIL: $*"; exit 1; }

# A TCP port on 127.0.0.1 that nothing listens on now, away from the
# well-known Zabbix and PostgreSQL ports and below 32768, the highest
# ListenPort zabbix_server accepts.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  die "no free port found"
}

# Runs a command as the given system user when we are root (PostgreSQL and
# zabbix_server refuse to run as root), as ourselves otherwise.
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

wait_until() {   # wait_until SECONDS WHAT COMMAND...
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || die "timed out waiting for $what"
    sleep 0.2
  done
}

check_packages() {
  [ -x "$PG_BIN/initdb" ] || die "PostgreSQL server not installed (package postgresql)"
  [ -r "$ZBX_SQL/schema.sql.gz" ] || die "package zabbix-server-pgsql not installed"
  [ -r "$ZBX_UI/api_jsonrpc.php" ] || die "package zabbix-frontend-php not installed"
  command -v php >/dev/null || die "package php-cli not installed"
  # grep reads all of it: with -q it may leave php to die of SIGPIPE, which pipefail counts.
  php -m | grep -x pgsql >/dev/null || die "package php-pgsql not installed"
  command -v zabbix_sender >/dev/null || die "package zabbix-agent not installed"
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
  STACK_PID[postgres]=$!
  wait_until 30 "PostgreSQL" "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT"
  psql_admin -c "CREATE ROLE zabbix LOGIN" -c "CREATE DATABASE zabbix OWNER zabbix" >/dev/null
  # Over the data directory's socket: data.sql is 130000 single INSERTs.
  zcat "$ZBX_SQL/schema.sql.gz" "$ZBX_SQL/images.sql.gz" "$ZBX_SQL/data.sql.gz" |
    psql -q -X -v ON_ERROR_STOP=1 -h "$data" -p "$PG_PORT" -U zabbix zabbix >"$STACK_DIR/schema.log" 2>&1 ||
    die "schema import failed, see $STACK_DIR/schema.log"
}

psql_admin() { psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres postgres "$@"; }

write_server_config() {
  local dir=$STACK_DIR/zabbix
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown zabbix: "$dir"
  ZBX_PORT=$(free_port)
  # Few processes keep the start short; CacheUpdateFrequency is short so a
  # host created through the API reaches the trapper within seconds.
  cat >"$dir/zabbix_server.conf" <<EOF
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
}

start_zabbix_server() {
  local dir=$STACK_DIR/zabbix
  : >"$dir/zabbix_server.log"
  [ "$(id -u)" = 0 ] && chown zabbix: "$dir/zabbix_server.log"
  # -f keeps it in the foreground, so $! is the server's own PID. Started by
  # root it drops to the user zabbix by itself.
  zabbix_server -f -c "$dir/zabbix_server.conf" >>"$dir/console.log" 2>&1 &
  STACK_PID[zabbix_server]=$!
  wait_until 60 "Zabbix trapper on port $ZBX_PORT" bash -c "exec 3<>/dev/tcp/127.0.0.1/$ZBX_PORT"
}

stop_zabbix_server() {
  stop_pid zabbix_server 30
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
  php -d auto_prepend_file="$dir/prepend.php" -d memory_limit=256M -d post_max_size=64M \
    -d max_execution_time=300 -d date.timezone=UTC \
    -S "127.0.0.1:$WEB_PORT" -t "$ZBX_UI" >"$dir/php.log" 2>&1 &
  STACK_PID[php]=$!
  API_URL="http://127.0.0.1:$WEB_PORT/api_jsonrpc.php"
  wait_until 30 "Zabbix API" curl -sf -o /dev/null -H 'Content-Type: application/json-rpc' \
    -d '{"jsonrpc":"2.0","method":"apiinfo.version","params":[],"id":1}' "$API_URL"
}

# stop_pid NAME SECONDS: SIGTERM, wait, then SIGKILL.
stop_pid() {
  local name=$1 limit=${2:-20} pid=${STACK_PID[$1]:-}
  [ -n "$pid" ] || return 0
  unset "STACK_PID[$name]"
  kill -TERM "$pid" 2>/dev/null || return 0
  local deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      log "$name ($pid) did not stop in ${limit}s, killing it"
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

stop_stack() {
  stop_pid php 10
  stop_pid zabbix_server 30
  stop_pid postgres 30
  for name in "${!STACK_PID[@]}"; do stop_pid "$name" 10; done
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
