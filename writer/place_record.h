// Writing a file that readers only ever see whole, also after kill -9: the
// device documents.
#pragma once

#include <string>
#include <string_view>

#include "write_failure_report.h"

// Appends `record` to the file named `path` when this process placed a
// record under that name lately and the file is still there
// (append_record_to_existing()). Otherwise writes it to a file without a
// name in the directory of `path`
// (O_TMPFILE; the directory is never created) and then links it to `path`,
// which linkat(2) does only while no file of that name exists. Where the
// file system or kernel cannot make such a file, or /proc is missing to
// link it through, it does the same with place_named_record(). When `path`
// exists already, `record` is appended to it with append_record() instead,
// right after its last byte, as one file holding both. A failed open,
// write or link is reported through report_write_failure(kind, ...) for
// `path`, and false returned. Any thread.
[[nodiscard]] bool place_record(const std::string &path, std::string_view record,
                                WriteFailureKind kind);

// The same through a temporary name ".partial-<pid>-<n>" in the directory
// of `path`, linked to `path` and then removed; a temporary file that
// cannot be written whole is removed, a failed close is reported too. Any
// thread.
[[nodiscard]] bool place_named_record(const std::string &path, std::string_view record,
                                      WriteFailureKind kind);

// The temporary name place_named_record() writes first, for `path`; a file
// of such a name in the directory is left over from a process killed while
// writing.
std::string partial_record_path(const std::string &path);
