// What the accept loop does when accept() fails. Errors that pass (no
// descriptors or buffers left, a connection aborted before it was taken)
// must not end a server that runs for months: it pauses, doubling the pause
// from 10 ms up to 1 s, and accepts again. Anything else ends the loop.
#pragma once

#include <chrono>

// True for the accept errors that pass: EMFILE, ENFILE, ENOBUFS, ENOMEM,
// ECONNABORTED and EPROTO.
bool accept_error_passes(int err);

class AcceptBackoff {
 public:
  // True on the first failure of a burst: the caller reports it once.
  bool failed();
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
