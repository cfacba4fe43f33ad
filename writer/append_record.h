// Appending one record (a group of sender lines, or a device document that
// follows another of the same name) so that it is on disk whole or not at
// all: no reader and no later record ever meets a fragment of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "write_failure_report.h"

// Opens `path` for appending (created with mode 0666 less the umask if it
// does not exist, never truncated, the directory never created), takes the
// file's exclusive flock(2) lock, writes all of `record` with write_all()
// and closes it. Every appender of this project takes that lock, in this
// process and in others, so no other record lands between the parts of a
// short write, and a failed one can be undone:
//  - a partial record is cut off again (ftruncate) while the file still
//    ends where the record's bytes end;
//  - otherwise (someone who does not take the lock appended meanwhile, or
//    the cut failed) a line end follows the fragment, so that the next
//    record starts on a line of its own and the fragment is a line that
//    readers reject;
//  - a file this call created and leaves empty is removed again.
// Once it holds the lock, the call checks that `path` still names the file
// it opened, and opens the name again when it does not: the file was
// removed empty by another appender, or claimed by a reader that renamed
// it. A reader that renames a file and then takes its lock therefore waits
// out the appends under way, and no later append lands in the claimed
// file. On failure of open, write or close, reports it
// through report_write_failure(kind, ...) and returns false. Empty `record`
// still opens and creates the file. Any thread.
[[nodiscard]] bool append_record(const std::string &path, std::string_view record,
                                 WriteFailureKind kind);

// The same, except that the file's descriptor is kept open after the
// append for the next one to the same `path`: the lock, the check that
// `path` still names the file (a name removed or claimed since is opened
// anew, as above), the write and its undo are those of append_record();
// only the open and the close are saved. One file is kept per process,
// the one appended to last; an append to another path closes it first.
// A failed append closes it too, so the next one opens the name again.
// For files appended to many times in a row, the current second's sender
// file. Appends through this call are serialised in the process. Any
// thread.
[[nodiscard]] bool append_record_kept_open(const std::string &path, std::string_view record,
                                           WriteFailureKind kind);

// append_record() to a file that exists: `path` is opened without
// O_CREAT, and the lock, the check that `path` still names the file and
// the undo are append_record()'s. `absent` when no file has the name (it
// never had one, or lost it before the record was written), and nothing
// was written or reported; a failed open, write or close is reported
// through report_write_failure(kind, ...). Any thread.
enum class AppendToExisting { appended, absent, failed };
[[nodiscard]] AppendToExisting append_record_to_existing(const std::string &path, std::string_view record,
                                                         WriteFailureKind kind);

// The undo of a record of which only `written` bytes (of more) reached the
// file behind `fd`, which ended at `start` before it; the caller holds the
// file's lock. Returns how the file was left. Exposed for tests, which
// reach the case of a foreign append after the fragment with it.
enum class PartialUndo {
  nothing_written,  // there was no fragment
  cut,              // the fragment is gone, the file ends at `start`
  isolated,         // a line end follows the fragment
  left,             // neither was possible (the line end did not fit either)
};
PartialUndo undo_partial_append(int fd, off_t start, size_t written);
