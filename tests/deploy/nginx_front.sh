#!/usr/bin/env bash
# The shipped nginx front proxy (deploy/nginx/cwmp-collector.conf) in front
# of the collector's test build, with a throwaway CA and certificate:
#   right credentials over HTTPS -> 200, the same answer as plain HTTP, values land
#   wrong or missing credentials -> 401, nothing lands
#   a request over the size limit -> 413, nothing lands
#   plain HTTP to the TLS port    -> no answer, nothing lands
#   a 9th connection of a client  -> 429
#   one client over the rate      -> 429 past the burst, only the 200s land
#
# usage: nginx_front.sh --collector BIN --cpe-sim BIN --config FILE
#
# The collector and nginx listen on free ports; the collector lands in the
# test's own directory.
set -euo pipefail
TESTBED_NAME=nginx_front
source "$(dirname "$0")/lib.sh"

parse_options --collector=collector --cpe-sim=cpe_sim --config=shipped_config -- "$@"

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || skip "nginx not installed (apt-get install nginx, see scripts/install-deps.sh)"
command -v openssl >/dev/null || skip "openssl not installed"
command -v curl >/dev/null || skip "curl not installed"

make_work_dir "$TESTBED_NAME" CWMP_DEPLOY_KEEP
port=$(free_port)
front_port=$(free_port)
var_dir=$WORK/var
etc=$WORK/etc
mkdir -p "$etc/tls" "$WORK/nginx/logs" "$WORK/nginx/tmp"

# ---- a throwaway CA and the proxy's certificate for 127.0.0.1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=cwmp test CA" -keyout "$WORK/ca.key" -out "$WORK/ca.crt" 2>"$WORK/openssl.log" ||
  die "openssl could not make the CA, see $WORK/openssl.log"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$etc/tls/server.key" -out "$WORK/server.csr" 2>>"$WORK/openssl.log" ||
  die "openssl could not make the key, see $WORK/openssl.log"
printf 'subjectAltName=IP:127.0.0.1\n' >"$WORK/san.ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial \
  -days 2 -extfile "$WORK/san.ext" -out "$etc/tls/server.crt" 2>>"$WORK/openssl.log" ||
  die "openssl could not sign the certificate, see $WORK/openssl.log"

# ---- router credentials, as deploy/README.md enrols them
router_user=IMSI-001010000000001
router_password=correct-horse-7547
printf '%s:%s\n' "$router_user" "$(printf '%s' "$router_password" | openssl passwd -apr1 -stdin)" >"$etc/routers.htpasswd"
printf '%s:%s\n' "IMSI-001010000000002" "$(printf 'other' | openssl passwd -apr1 -stdin)" >>"$etc/routers.htpasswd"
chmod 644 "$etc/routers.htpasswd"

# ---- the shipped server block, moved to this test's ports and paths
site=$WORK/nginx/cwmp-collector.conf
sed -e "s#listen 7547 ssl;#listen 127.0.0.1:$front_port ssl;#" \
    -e "s#server 127.0.0.1:8001;#server 127.0.0.1:$port;#" \
    -e "s#/etc/nginx/cwmp-collector/#$etc/#g" "$shipped_config" >"$site"
for wanted in "listen 127.0.0.1:$front_port ssl;" "server 127.0.0.1:$port;" "$etc/routers.htpasswd" \
              "$etc/tls/server.crt"; do
  grep -qF "$wanted" "$site" || die "the shipped configuration changed: \"$wanted\" not made in $site"
done
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$WORK/nginx/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log warn;
daemon off;
events { worker_connections 256; }
http {
  access_log $WORK/nginx/logs/access.log;
  client_body_temp_path $WORK/nginx/tmp/body;
  proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi;
  uwsgi_temp_path $WORK/nginx/tmp/uwsgi;
  scgi_temp_path $WORK/nginx/tmp/scgi;
  include $site;
}
CONF
"$nginx_bin" -t -q -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf" -g "error_log $WORK/nginx/logs/error.log warn;" \
  2>"$WORK/nginx-t.log" || die "nginx rejects the configuration: $(cat "$WORK/nginx-t.log")"

fresh_var_dir "$var_dir"
start_test_collector collector "$WORK" "$collector" "$port" "$var_dir"
start_bg nginx "$WORK" "$nginx_bin" -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf" \
  -g "error_log $WORK/nginx/logs/error.log warn;" >"$WORK/nginx.log" 2>&1
wait_port 127.0.0.1 "$port" "the collector"
wait_port 127.0.0.1 "$front_port" "nginx"

"$cpe_sim" --print-body --params 60 --device-base 1 >"$WORK/inform.xml" || die "cpe_sim --print-body failed"
[ -s "$WORK/inform.xml" ] || die "cpe_sim printed no Inform"
prefix=$var_dir/tlm_sender-
spool=$var_dir/json_data

# post NAME URL CURL_ARGS...: the whole answer (head and body) in NAME.answer,
# the status on standard output ("000" when there was no answer).
post() {
  local name=$1 url=$2
  shift 2
  curl -sS --max-time 20 -o "$WORK/$name.answer" -D "$WORK/$name.head" -w '%{http_code}' \
    -H 'Content-Type: text/xml; charset=utf-8' -H 'SOAPAction: ""' "$@" "$url" 2>"$WORK/$name.curl" || true
}
https=https://127.0.0.1:$front_port/
tls=(--cacert "$WORK/ca.crt")

# Waits for the export of one Inform (49 sender lines and its document).
wait_landed() {
  local lines=$1 docs=$2 deadline=$((SECONDS + 10))
  until [ "$(sender_lines "$prefix")" -ge "$lines" ] && [ "$(documents "$spool")" -ge "$docs" ]; do
    [ "$SECONDS" -lt "$deadline" ] || die "after $3: $(sender_lines "$prefix") sender lines and" \
      "$(documents "$spool") documents, wanted $lines and $docs"
    sleep 0.05
  done
}

# ---- plain HTTP straight to the collector: the reference answer
status=$(post plain "http://127.0.0.1:$port/" --data-binary "@$WORK/inform.xml")
[ "$status" = 200 ] || die "the collector answered $status on plain HTTP"
wait_landed 49 1 "the plain Inform"

# ---- HTTPS through nginx with the right credentials
status=$(post tls "$https" "${tls[@]}" -u "$router_user:$router_password" --data-binary "@$WORK/inform.xml")
[ "$status" = 200 ] || die "nginx answered $status with the right credentials: $(cat "$WORK/tls.curl")"
cmp "$WORK/plain.answer" "$WORK/tls.answer" || die "the body through nginx differs from the collector's"
# The head: the same status line and the same header lines. nginx writes
# its head anew and puts the headers it passes on after its own ones, so
# their order differs.
normal_head() { head -n 1 "$1"; tail -n +2 "$1" | sed -e 's/^Date: .*/Date: -/' | LC_ALL=C sort; }
diff <(normal_head "$WORK/plain.head") <(normal_head "$WORK/tls.head") >"$WORK/head.diff" ||
  die "the HTTP head through nginx differs: $(cat "$WORK/head.diff")"
wait_landed 98 2 "the Inform through nginx"
grep -q "Authorization" "$WORK"/RECV.log 2>/dev/null && die "the router's credentials reached the collector's RECV.log"
log "right credentials: 200, answer identical to plain HTTP, 49 values landed"

# Nothing more may land from here on.
sleep 0.5
lines_before=$(sender_lines "$prefix")
docs_before=$(documents "$spool")

# ---- refused requests: case | wanted status | curl arguments
big=$WORK/big.xml
{ head -c $((600 * 1024)) /dev/zero | tr '\0' ' '; cat "$WORK/inform.xml"; } >"$big"
while IFS='|' read -r name wanted args; do
  eval "extra=($args)"
  status=$(post "$name" "$https" "${tls[@]}" "${extra[@]}")
  [ "$status" = "$wanted" ] || die "$name: answered $status, wanted $wanted ($(cat "$WORK/$name.curl"))"
  log "$name: $status"
done <<CASES
wrong-password|401|-u "$router_user:wrong" --data-binary "@$WORK/inform.xml"
unknown-router|401|-u "IMSI-999999999999999:$router_password" --data-binary "@$WORK/inform.xml"
no-credentials|401|--data-binary "@$WORK/inform.xml"
other-routers-password|401|-u "$router_user:other" --data-binary "@$WORK/inform.xml"
over-size-limit|413|-u "$router_user:$router_password" --data-binary "@$big"
CASES

# ---- plain HTTP to the TLS port: closed without an answer
status=$(post plain-to-tls "http://127.0.0.1:$front_port/" -u "$router_user:$router_password" \
  --data-binary "@$WORK/inform.xml")
[ "$status" = 000 ] || die "plain HTTP to the TLS port was answered $status"
log "plain HTTP to the TLS port: no answer ($(head -c 200 "$WORK/plain-to-tls.curl"))"

sleep 1
[ "$(sender_lines "$prefix")" = "$lines_before" ] || die "refused requests landed sender lines"
[ "$(documents "$spool")" = "$docs_before" ] || die "refused requests landed documents"

# ---- one client address holding 8 requests (headers sent, body not yet):
# a 9th connection from it gets 429.
auth=$(printf '%s:%s' "$router_user" "$router_password" | base64 -w0)
holders=()
for i in $(seq 8); do
  mkfifo "$WORK/hold$i"
  openssl s_client -quiet -connect "127.0.0.1:$front_port" -CAfile "$WORK/ca.crt" <"$WORK/hold$i" \
    >"$WORK/hold$i.out" 2>&1 &
  holders+=($!)
  exec {fd}>"$WORK/hold$i"
  hold_fds+=("$fd")
  printf 'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\nContent-Length: 1000\r\n\r\n' "$auth" >&"$fd"
done
deadline=$((SECONDS + 10))
until [ "$(ss -tn state established "( sport = :$front_port )" | tail -n +2 | wc -l)" -ge 8 ]; do
  [ "$SECONDS" -lt "$deadline" ] || die "the 8 holding connections did not open"
  sleep 0.1
done
sleep 0.5
status=$(post ninth "$https" "${tls[@]}" -u "$router_user:$router_password" --data-binary "@$WORK/inform.xml")
for fd in "${hold_fds[@]}"; do exec {fd}>&-; done
for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
[ "$status" = 429 ] || die "a 9th connection from one client was answered $status, wanted 429"
grep -q 'limiting connections by zone "cwmp_connections_per_client"' "$WORK/nginx/logs/error.log" ||
  die "the 429 did not come from the per-client connection limit"
log "9th connection from one client while 8 are open: 429"

# ---- one router far above the request rate: past the burst it gets 429,
# and only the Informs answered 200 land.
answered=0 limited=0
for i in $(seq 40); do
  case $(post "burst" "$https" "${tls[@]}" -u "$router_user:$router_password" --data-binary "@$WORK/inform.xml") in
    200) answered=$((answered + 1)) ;;
    429) limited=$((limited + 1)) ;;
    *) die "burst request $i: $(cat "$WORK/burst.curl")" ;;
  esac
done
[ "$limited" -gt 0 ] && [ "$answered" -gt 0 ] || die "40 requests in a row: $answered answered, $limited limited"
wait_landed $((lines_before + 49 * answered)) $((docs_before + answered)) "the burst"
sleep 1
[ "$(sender_lines "$prefix")" = $((lines_before + 49 * answered)) ] || die "rate-limited requests landed values"
log "40 requests in a row: $answered answered 200 and landed, $limited got 429 and did not"
log "PASS"
