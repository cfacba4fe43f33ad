// What one zabbix_sender run did, read from its exit status and its output.
//
// zabbix_sender 6.0 sends its input in batches of 250 values and prints one
//   Response from "HOST:PORT": "processed: P; failed: F; total: T; ..."
// line per batch answered. Exit 0: all processed; 2: the server answered but
// refused some values; 1: everything else, which covers both "server not
// reachable" and "input line N unreadable" (then it prints
// "ERROR: [line N] ..." and sends nothing of the unsent batch). The shipper
// never hands it more than one batch, so one run is one server transaction.
#pragma once

#include <string>

namespace shipper {

enum class SendResult {
  kTaken,          // every value processed
  kPartlyRefused,  // the server answered and refused `failed` values
  kMalformedLine,  // zabbix_sender could not read line `bad_line`; nothing sent
  kNotDelivered,   // no answer: server down, wrong address, TLS, sender missing
};

struct SenderOutcome {
  SendResult result = SendResult::kNotDelivered;
  long processed = 0;
  long failed = 0;
  long total = 0;
  long bad_line = 0;   // 1-based, for kMalformedLine
  std::string detail;  // last output line, for the log
};

// `exit_status` is the process's exit code, or -1 when it did not exit
// normally (killed by a signal, could not be started).
[[nodiscard]] SenderOutcome classify_sender_run(int exit_status, const std::string& output);

}  // namespace shipper
