// One console line, handed to the stream in a single write(2) so that lines
// of concurrent threads never interleave. Errors are ignored: the console is
// the only place they could be reported.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

inline void console_line(int fd, std::string line) {
  line += '\n';
  const char *p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}
