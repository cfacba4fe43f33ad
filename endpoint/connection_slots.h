// A counting semaphore over the connections served at once. The accept
// loop takes a slot before it accepts and the connection's thread gives it
// back when it ends, so that past the bound the kernel's backlog holds the
// next connections instead of a thread and a context each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ConnectionSlots {
 public:
  explicit ConnectionSlots(int limit);

  // Waits while all slots are taken. The accept loop waits here before it
  // accepts and takes the slot once it has a connection: being the only
  // thread that takes slots, it then finds the slot still free.
  // Returns false when none is free after `timeout`.
  bool wait_until_free(std::chrono::milliseconds timeout) const;
  // Takes a slot, waiting while all of them are taken.
  void acquire();
  // Gives a slot back. When this leaves none in use, returns the most that
  // were in use at once since the last time none was; 0 otherwise.
  int release();

  int limit() const { return limit_; }
  // Slots taken now; exact for the only thread that acquires.
  int in_use() const;

 private:
  const int limit_;
  mutable std::mutex mutex_;
  mutable std::condition_variable freed_;
  int in_use_ = 0;
  int peak_ = 0;
};
