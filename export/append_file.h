// The one way this system writes its output files: a whole buffer appended
// with a single write(2) on a descriptor opened with O_APPEND.
#pragma once

#include <string>
#include <string_view>

#include "write_failure_report.h"

// Opens `path` for appending (created with mode 0666 less the umask if it
// does not exist, never truncated, the directory never created), writes all
// of `bytes` and closes it. The bytes go in one write(2), so appends of other
// threads or processes to the same file never land inside them; only a short
// write (disk nearly full, signal) makes a second call for the rest.
// On failure of open, write or close, reports it through
// report_write_failure(kind, ...) and returns false; what was not written is
// lost. Empty `bytes` still open and create the file. Any thread.
[[nodiscard]] bool append_to_file(const std::string &path,
                                  std::string_view bytes,
                                  WriteFailureKind kind);
