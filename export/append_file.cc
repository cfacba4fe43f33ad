#include "append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool append_to_file(const std::string &path, std::string_view bytes,
                    WriteFailureKind kind) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    report_write_failure(kind, "open", path, errno);
    return false;
  }

  const char *next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, next, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A write of nothing would loop for ever; take it as a full disk.
      int error_number = n < 0 ? errno : ENOSPC;
      ::close(fd);
      report_write_failure(kind, "write", path, error_number);
      return false;
    }
    next += n;
    left -= static_cast<size_t>(n);
  }

  // close() can report a delayed write error (NFS, quota); EINTR must not be
  // retried on Linux, the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) {
    report_write_failure(kind, "close", path, errno);
    return false;
  }
  return true;
}
