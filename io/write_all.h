// The one loop that hands a buffer to write(2) until all of it is written.
// Every writer of this project (console, sender files, documents, the
// shipper's files and log) goes through it, so that EINTR, short writes and
// a write of nothing are handled the same everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

struct WriteAllResult {
  size_t written = 0;  // bytes that reached the descriptor
  int error = 0;       // 0 when all of them did; otherwise the errno
};

// Writes all of `bytes` to `fd`, retrying after EINTR and after short
// writes. A write(2) that returns 0 is taken as ENOSPC (it would loop for
// ever otherwise). Stops at the first other error and says how far it got,
// so that the caller can undo or isolate a partial record. Any thread.
[[nodiscard]] WriteAllResult write_all(int fd, std::string_view bytes);

// The same loop for a descriptor that may stop taking bytes (a pipe nobody
// reads): before each write it waits with poll(2) until `fd` is writable,
// but not past `deadline`, and then hands it at most PIPE_BUF bytes, which a
// pipe or socket that poll() calls writable takes without blocking. The
// descriptor stays blocking: it may be shared with other processes. Stops
// with ETIMEDOUT when the deadline passes first.
[[nodiscard]] WriteAllResult write_all_until(int fd, std::string_view bytes,
                                             std::chrono::steady_clock::time_point deadline);
