#include "write_all.h"

#include <unistd.h>

#include <cerrno>

WriteAllResult write_all(int fd, std::string_view bytes) {
  WriteAllResult result;
  while (result.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + result.written, bytes.size() - result.written);
    if (n > 0) {
      result.written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    result.error = n < 0 ? errno : ENOSPC;
    break;
  }
  return result;
}
