// Writing a file that readers only ever see whole, also after kill -9: the
// device documents.
#pragma once

#include <string>
#include <string_view>

#include "write_failure_report.h"

// Writes `record` to a temporary file ".partial-<pid>-<n>" in the directory
// of `path` (never created) and links it to `path`, which link(2) does only
// while no file of that name exists; the temporary name is then removed.
// When `path` exists already, `record` is appended to it with
// append_record() instead, right after its last byte, as one file holding
// both. A temporary file that cannot be written whole is removed. A failed
// open, write, close or link is reported through report_write_failure(kind,
// ...) for `path`, and false returned. Any thread.
[[nodiscard]] bool place_record(const std::string &path, std::string_view record,
                                WriteFailureKind kind);

// The temporary name place_record() writes first, for `path`; a file of
// such a name in the directory is left over from a process killed while
// writing.
std::string partial_record_path(const std::string &path);
