#!/usr/bin/env bash
# Stands in for zabbix_sender in the shipper's unit tests, to reach answers
# a healthy Zabbix server does not give on demand. It prints what the real
# 6.0 binary prints in each case.
#
#   FAKE_SENDER_LOG    every call appends "call" and then its input lines
#   FAKE_SENDER_PLAN   one answer per call, first line first (consumed):
#                        take          - server answers (the default)
#                        down          - "Sending failed.", exit 1
#                        badline N     - line N unreadable, exit 1
#                        sleep S       - wait S seconds, then answer
#                        partly N      - the server takes all values but
#                                        the last N (exit 2)
#   FAKE_SENDER_KNOWN  if set, the file of hosts the server knows; values
#                      of other hosts are refused (exit 2)
#   FAKE_SENDER_STARTED  if set, a file made as soon as it runs
set -u
[ -n "${FAKE_SENDER_STARTED:-}" ] && : >"$FAKE_SENDER_STARTED"
input=
while [ $# -gt 0 ]; do
  case $1 in
    -i) input=$2; shift 2 ;;
    -z|-p|-t|-c) shift 2 ;;
    *) shift ;;
  esac
done

# "-i -": the input comes on standard input, as the shipper gives it.
if [ "$input" = - ]; then
  input=$(mktemp)
  trap 'rm -f "$input"' EXIT
  cat >"$input"
fi

answer=take
if [ -n "${FAKE_SENDER_PLAN:-}" ] && [ -s "$FAKE_SENDER_PLAN" ]; then
  answer=$(head -n 1 "$FAKE_SENDER_PLAN")
  sed -i 1d "$FAKE_SENDER_PLAN"
fi
case $answer in
  sleep\ *) sleep "${answer#sleep }"; answer=take ;;
esac

{ echo call; cat "$input"; } >>"${FAKE_SENDER_LOG:-/dev/null}"

case $answer in
  down)
    echo "Sending failed. Use option -vv for more detailed output."
    exit 1 ;;
  badline\ *)
    echo "zabbix_sender [$$]: ERROR: [line ${answer#badline }] 'Key value' required"
    echo "Sending failed. Use option -vv for more detailed output."
    exit 1 ;;
esac

total=0 failed=0 refused_last=0
case $answer in
  partly\ *) refused_last=${answer#partly } ;;
esac
while IFS= read -r line || [ -n "$line" ]; do
  total=$((total + 1))
  host=${line%% *}
  host=${host#\"}
  host=${host%\"}
  if [ -n "${FAKE_SENDER_KNOWN:-}" ] && ! grep -qxF -- "$host" "$FAKE_SENDER_KNOWN" 2>/dev/null; then
    failed=$((failed + 1))
  fi
done <"$input"
[ "$refused_last" -gt "$failed" ] && failed=$refused_last
[ "$total" -gt 0 ] &&
  echo "Response from \"127.0.0.1:10051\": \"processed: $((total - failed)); failed: $failed; total: $total; seconds spent: 0.000100\""
echo "sent: $total; skipped: 0; total: $total"
[ "$failed" -eq 0 ] || exit 2
