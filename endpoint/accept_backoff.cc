#include "accept_backoff.h"

#include <algorithm>
#include <cerrno>
#include <thread>

bool accept_error_passes(int err) {
  switch (err) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
      return true;
    default:
      return false;
  }
}

bool AcceptBackoff::failed() {
  bool first = !in_burst_;
  in_burst_ = true;
  return first;
}

void AcceptBackoff::pause() {
  std::this_thread::sleep_for(next_);
  next_ = std::min(next_ * 2, kLongest);
}

void AcceptBackoff::reset() {
  in_burst_ = false;
  next_ = kFirst;
}
