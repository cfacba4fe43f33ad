# The Zabbix API of the stack (stack.sh) for the end-to-end tests: calls
# with an API token, the token itself, the template import. Sourced; needs
# API_URL, TOKEN_FILE and TEMPLATE.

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

import_template() {
  local params
  params=$(jq -n --rawfile src "$TEMPLATE" '{format: "yaml", source: $src, rules: {
      groups: {createMissing: true},
      templates: {createMissing: true, updateExisting: true},
      items: {createMissing: true, updateExisting: true, deleteMissing: true},
      triggers: {createMissing: true, updateExisting: true, deleteMissing: true},
      graphs: {createMissing: true, updateExisting: true, deleteMissing: true},
      valueMaps: {createMissing: true, updateExisting: true, deleteMissing: true},
      templateLinkage: {createMissing: true}}}')
  [ "$(api configuration.import "$params")" = true ] || die "configuration.import did not succeed"
  TEMPLATE_ID=$(api template.get '{"output":["templateid"],"filter":{"host":["CWMP LTE router"]}}' |
                jq -r '.[0].templateid')
  [ "$TEMPLATE_ID" != null ] || die "template not found after import"
}

