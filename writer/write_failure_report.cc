#include "write_failure_report.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#include "console_line.h"

namespace {

// The second of the last line written, per kind; the start value is no
// clock reading.
constexpr long long kNever = std::numeric_limits<long long>::min();
std::atomic<long long> last_report_second[2] = {{kNever}, {kNever}};

const char *kind_text(WriteFailureKind kind) {
  switch (kind) {
    case WriteFailureKind::sender_file:
      return "sender file";
    case WriteFailureKind::device_document:
      return "device document";
  }
  return "file";
}

}  // namespace

bool report_write_failure_at(std::time_t now, WriteFailureKind kind,
                             const char *call, const std::string &path,
                             int error_number) {
  std::atomic<long long> &last = last_report_second[static_cast<int>(kind)];
  long long seen = last.load(std::memory_order_relaxed);
  // Of all threads failing in one second, only the one whose exchange
  // succeeds prints.
  do {
    if (seen == static_cast<long long>(now)) return false;
  } while (!last.compare_exchange_weak(seen, static_cast<long long>(now),
                                       std::memory_order_relaxed));

  char error_text[256];
  // GNU strerror_r: thread-safe, returns the text (maybe not in error_text).
  const char *reason = strerror_r(error_number, error_text, sizeof error_text);
  std::string line = kind_text(kind);
  line += " not written: ";
  line += call;
  line += ' ';
  line += path;
  line += ": ";
  line += reason;
  console_line(STDERR_FILENO, std::move(line));
  return true;
}

void report_write_failure(WriteFailureKind kind, const char *call,
                          const std::string &path, int error_number) {
  report_write_failure_at(std::time(nullptr), kind, call, path, error_number);
}
