// What the accept loop does when accept() fails. Errors that pass (an error
// pending on the new connection, no descriptors or buffers left, a firewall
// rule) must not end a server that runs for months: it pauses, doubling the
// pause from 10 ms up to 1 s, and accepts again. Anything else ends the loop.
#pragma once

#include <chrono>

struct soap;

// True for the accept errors that pass (transient), as accept(2) lists them:
// - errors pending on the new connection, which accept(2) reports in its
//   place: ENETDOWN, ENOPROTOOPT, EHOSTDOWN, ENONET, EHOSTUNREACH,
//   ENETUNREACH, ETIMEDOUT, ECONNABORTED, EPROTO, and EOPNOTSUPP while
//   `listening_socket` is still a listening stream socket;
// - a shortage of resources: EMFILE, ENFILE, ENOBUFS, ENOMEM, ENOSR;
// - EPERM, a firewall rule refusing the connection.
// False for the errors of the listening socket itself, which do not pass:
// EBADF, EINVAL, ENOTSOCK, EFAULT, EOPNOTSUPP on a socket that is not a
// listening stream socket, and anything not listed above.
[[nodiscard]] bool accept_error_is_transient(int err, int listening_socket);

class AcceptBackoff {
 public:
  // Counts one failed accept; true when it is the first of a burst (no
  // accept has succeeded since the last burst), which the caller reports.
  [[nodiscard]] bool failure_starts_burst();
  // Sleeps for the current pause and doubles it.
  void pause();
  // An accept succeeded: the burst is over.
  void reset();

 private:
  static constexpr std::chrono::milliseconds kFirst{10};
  static constexpr std::chrono::milliseconds kLongest{1000};
  std::chrono::milliseconds next_ = kFirst;
  bool in_burst_ = false;
};

// The fault the runtime's own accept sets on `soap` when accept() fails
// with `err`: "accept failed in soap_accept()" and the error's text.
void set_accept_fault(struct soap *soap, int err);
