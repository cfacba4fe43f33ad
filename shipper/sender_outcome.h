// What one zabbix_sender run did, read from its exit status and its output
// (it runs with -v, which names every line it cannot read).
//
// Per batch of values answered it prints one
//   Response from "HOST:PORT": "processed: P; failed: F; total: T; ..."
// line. Exit 0: all processed; 2: the server answered but refused some
// values; 1: everything else. An unreadable line N is named as
// "ERROR: [line N] ..." ("Warning: [line N] invalid 'Timestamp' ..." in
// 6.0): zabbix_sender 6.0 then sends nothing of the unsent batch and exits
// 1; 7.0 sends the lines before it, prints their Response and exits 0.
// Both stop reading at that line. So what was sent is what was answered:
// the first T lines, T the sum of the Responses' totals, whatever the
// version. The shipper never hands it more than one batch.
#pragma once

#include <string>

namespace shipper {

enum class SendResult {
  kTaken,          // every value processed
  kPartlyRefused,  // the server answered and refused `failed` values
  kMalformedLine,  // stopped before the end: the first `total` lines were
                   // answered (maybe none), line `bad_line` (if not 0) is
                   // unreadable, the lines after it were not sent
  kNotDelivered,   // no answer: server down, wrong address, TLS, sender missing
};

struct SenderOutcome {
  SendResult result = SendResult::kNotDelivered;
  long processed = 0;
  long failed = 0;
  long total = 0;      // lines answered, from the first
  long bad_line = 0;   // 1-based, for kMalformedLine; 0 when none is named
  std::string detail;  // the line's fault, or the last output line, for the log
};

// `exit_status` is the process's exit code, or -1 when it did not exit
// normally (killed by a signal, could not be started). `lines_given` is the
// number of lines handed to it, or -1 when unknown.
[[nodiscard]] SenderOutcome classify_sender_run(int exit_status, const std::string& output, long lines_given = -1);

}  // namespace shipper
