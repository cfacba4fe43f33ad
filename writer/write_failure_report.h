// One visible line for a lost write, shared by the sender-file writer and the
// device-document writer.
#pragma once

#include <ctime>
#include <string>

enum class WriteFailureKind {
  sender_file,      // a sender line (or a group of them) was not appended
  device_document,  // a device document was not appended
};

// Writes one line to standard error, "<kind> not written: <call> <path>:
// <strerror(error_number)>", flushed, unless a line of the same kind was
// already written in the current second of the clock: at most one line per
// second per kind, so a full disk cannot flood the console. `call` names the
// system call that failed ("open", "write"). Safe on any thread at once: no
// lock, the per-kind second is claimed with an atomic exchange.
void report_write_failure(WriteFailureKind kind, const char *call,
                          const std::string &path, int error_number);

// The same with the clock reading given; returns whether the line was
// written. For tests of the rate limit.
bool report_write_failure_at(std::time_t now, WriteFailureKind kind,
                             const char *call, const std::string &path,
                             int error_number);
