#include "write_all.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The loop itself. `before_write(chunk)` runs before every write(2): it may
// lower `chunk`, and returns 0 to go on or the errno to stop with.
template <typename BeforeWrite>
WriteAllResult write_loop(int fd, std::string_view bytes, BeforeWrite before_write) {
  WriteAllResult result;
  while (result.written < bytes.size()) {
    size_t chunk = bytes.size() - result.written;
    if (const int error = before_write(chunk)) {
      result.error = error;
      break;
    }
    const ssize_t n = ::write(fd, bytes.data() + result.written, chunk);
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

// 0 once `fd` is writable (or in a state in which write(2) reports the
// error itself), ETIMEDOUT when `deadline` passes first.
int wait_writable(int fd, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  for (;;) {
    const auto left = deadline - steady_clock::now();
    // Rounded up: a wait of less than a millisecond must not turn into a
    // run of zero-time polls.
    const long long ms = left <= steady_clock::duration::zero() ? 0 : ceil<milliseconds>(left).count();
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    if (ready > 0) return (p.revents & POLLNVAL) ? EBADF : 0;
    if (ready < 0 && errno != EINTR) return errno;
    if (ready == 0 && ms == 0) return ETIMEDOUT;
  }
}

}  // namespace

WriteAllResult write_all(int fd, std::string_view bytes) {
  return write_loop(fd, bytes, [](size_t &) { return 0; });
}

WriteAllResult write_all_until(int fd, std::string_view bytes,
                               std::chrono::steady_clock::time_point deadline) {
  return write_loop(fd, bytes, [fd, deadline](size_t &chunk) {
    if (chunk > PIPE_BUF) chunk = PIPE_BUF;
    return wait_writable(fd, deadline);
  });
}
