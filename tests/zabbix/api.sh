# The Zabbix API for the tests of a stack started by stack.sh: API_URL and
# TOKEN_FILE are set by the caller. Sourced by e2e.sh, self_monitor_e2e.sh,
# proxy_e2e.sh, cache_e2e.sh and bench/zabbix_sizing.sh. Works with Zabbix
# 6.0 and 7.0: what differs between them is chosen by the API's version.

# api_version: prints the API's version (apiinfo.version, asked without a
# token as the API requires), once per script.
api_version() {
  if [ -z "${ZBX_API_VERSION:-}" ]; then
    ZBX_API_VERSION=$(curl -sS -H 'Content-Type: application/json-rpc' \
      -d '{"jsonrpc":"2.0","method":"apiinfo.version","params":[],"id":1}' "$API_URL" | jq -er .result) ||
      die "apiinfo.version: no version from the API at $API_URL"
  fi
  echo "$ZBX_API_VERSION"
}

# api_at_least MAJOR.MINOR: the API is that version or newer.
api_at_least() {
  local have want
  have=$(api_version | awk -F. '{ printf "%d%03d", $1, $2 }')
  want=$(awk -F. '{ printf "%d%03d", $1, $2 }' <<<"$1")
  [ "$have" -ge "$want" ]
}

# api METHOD PARAMS_JSON: prints the result, dies on an API error. The token
# is read from its file; it never appears on a command line or in a log.
# From 6.4 on it goes in the Authorization header (7.0 deprecates the
# request's auth member), written to a file of our own that curl reads;
# before 6.4 only the auth member exists.
api() {
  local reply request
  if api_at_least 6.4; then
    (umask 077 && printf 'Authorization: Bearer %s\n' "$(cat "$TOKEN_FILE")" >"$TOKEN_FILE.header")
    reply=$(jq -n --arg m "$1" --argjson p "$2" '{jsonrpc: "2.0", method: $m, params: $p, id: 1}' |
            curl -sS -H 'Content-Type: application/json-rpc' -H @"$TOKEN_FILE.header" --data-binary @- "$API_URL") ||
      die "$1: no answer from the API"
  else
    reply=$(jq -n --arg m "$1" --argjson p "$2" --rawfile t "$TOKEN_FILE" \
              '{jsonrpc: "2.0", method: $m, params: $p, id: 1, auth: ($t | rtrimstr("\n"))}' |
            curl -sS -H 'Content-Type: application/json-rpc' --data-binary @- "$API_URL") ||
      die "$1: no answer from the API"
  fi
  jq -e 'has("result")' >/dev/null <<<"$reply" || die "$1: $(jq -c .error <<<"$reply")"
  jq -c .result <<<"$reply"
}

# Logs in as the default administrator and makes an API token for the rest.
make_api_token() {
  local session user_id reply
  session=$(curl -sS -H 'Content-Type: application/json-rpc' --data-binary \
    '{"jsonrpc":"2.0","method":"user.login","params":{"username":"Admin","password":"zabbix"},"id":1}' \
    "$API_URL" | jq -er .result) || die "user.login failed"
  printf '%s' "$session" >"$TOKEN_FILE"
  user_id=$(api user.get '{"output":["userid"],"filter":{"username":"Admin"}}' | jq -r '.[0].userid')
  local token_id
  token_id=$(api token.create "{\"name\":\"cwmp-shipper e2e\",\"userid\":\"$user_id\"}" | jq -r '.tokenids[0]')
  reply=$(api token.generate "[\"$token_id\"]")
  (umask 077 && jq -j '.[0].token' <<<"$reply" >"$TOKEN_FILE.new") && mv "$TOKEN_FILE.new" "$TOKEN_FILE"
}

# import_rules: configuration.import's rules for a template export. 6.2
# split the rule for groups into template_groups and host_groups, and 7.0
# refuses the old name; older versions know only groups.
import_rules() {
  local groups='groups: {createMissing: true}'
  api_at_least 6.2 && groups='template_groups: {createMissing: true}, host_groups: {createMissing: true}'
  jq -n "{$groups,
      templates: {createMissing: true, updateExisting: true},
      items: {createMissing: true, updateExisting: true, deleteMissing: true},
      triggers: {createMissing: true, updateExisting: true, deleteMissing: true},
      graphs: {createMissing: true, updateExisting: true, deleteMissing: true},
      valueMaps: {createMissing: true, updateExisting: true, deleteMissing: true},
      templateLinkage: {createMissing: true}}"
}

# import_yaml FILE: imports a template export, creating or updating what it holds.
import_yaml() {
  local params
  params=$(jq -n --rawfile src "$1" --argjson rules "$(import_rules)" '{format: "yaml", source: $src, rules: $rules}')
  [ "$(api configuration.import "$params")" = true ] || die "configuration.import of $1 did not succeed"
}

# create_active_proxy NAME: creates an active proxy, prints its id. 7.0
# renamed the proxy's host to name and its status 5 to operating_mode 0.
create_active_proxy() {
  local params
  if api_at_least 7.0; then
    params=$(jq -cn --arg n "$1" '{name: $n, operating_mode: 0}')
  else
    params=$(jq -cn --arg n "$1" '{host: $n, status: 5}')
  fi
  api proxy.create "$params" | jq -r '.proxyids[0]'
}
