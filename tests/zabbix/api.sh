# The Zabbix API for the tests of a stack started by stack.sh: API_URL and
# TOKEN_FILE are set by the caller. Sourced by e2e.sh and self_monitor_e2e.sh.

# api METHOD PARAMS_JSON: prints the result, dies on an API error. The token
# is read by jq from its file; it never appears on a command line or in a log.
api() {
  local reply
  reply=$(jq -n --arg m "$1" --argjson p "$2" --rawfile t "$TOKEN_FILE" \
            '{jsonrpc: "2.0", method: $m, params: $p, id: 1, auth: ($t | rtrimstr("\n"))}' |
          curl -sS -H 'Content-Type: application/json-rpc' --data-binary @- "$API_URL") ||
    die "$1: no answer from the API"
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

# import_yaml FILE: imports a template export, creating or updating what it holds.
import_yaml() {
  local params
  params=$(jq -n --rawfile src "$1" '{format: "yaml", source: $src, rules: {
      groups: {createMissing: true},
      templates: {createMissing: true, updateExisting: true},
      items: {createMissing: true, updateExisting: true, deleteMissing: true},
      triggers: {createMissing: true, updateExisting: true, deleteMissing: true},
      graphs: {createMissing: true, updateExisting: true, deleteMissing: true},
      valueMaps: {createMissing: true, updateExisting: true, deleteMissing: true},
      templateLinkage: {createMissing: true}}}')
  [ "$(api configuration.import "$params")" = true ] || die "configuration.import of $1 did not succeed"
}
