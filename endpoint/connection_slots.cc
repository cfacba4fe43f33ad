/*
 * Counts the taken slots and their peak under one mutex; both waits sleep on the condition
 * variable that release() signals.
 */
#include "connection_slots.h"

#include <algorithm>

// With a limit of 0 every acquire() would wait for good.
ConnectionSlots::ConnectionSlots(int limit) : limit_(std::max(limit, 1)) {}

bool ConnectionSlots::wait_until_free(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return freed_.wait_for(lock, timeout, [this] { return in_use_ < limit_; });
}

void ConnectionSlots::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return in_use_ < limit_; });
  ++in_use_;
  peak_ = std::max(peak_, in_use_);
}

int ConnectionSlots::release() {
  int peak = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --in_use_;
    // After 3 at once, the last release returns 3 and leaves peak_ at 0 for the next burst.
    if (in_use_ == 0) std::swap(peak, peak_);
  }
  freed_.notify_one();
  return peak;
}

int ConnectionSlots::in_use() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_use_;
}
