// Attributes of threads that run one short job each and so get a small
// stack instead of the default 8 MB: the C library keeps only 40 MB of
// freed stacks, and with large stacks every new thread under load maps,
// guards and unmaps a stack of its own under the process's memory lock,
// which serialises them all. The connection threads and the export threads
// each ask for a size of their own.
#pragma once

#include <pthread.h>

#include <cstddef>

class ThreadStackAttributes {
 public:
  // Attributes with a stack of `stack_bytes`, raised to PTHREAD_STACK_MIN
  // where smaller. Meant as a function-local static, made on first use:
  // they are never destroyed, because threads may still start while the
  // process exits, and attributes that hold only a stack size own nothing
  // to free.
  explicit ThreadStackAttributes(size_t stack_bytes) noexcept;
  ThreadStackAttributes(const ThreadStackAttributes &) = delete;
  ThreadStackAttributes &operator=(const ThreadStackAttributes &) = delete;

  // For pthread_create: these attributes, or null (the default ones, with
  // the default stack) if they could not be made; error() says why.
  [[nodiscard]] const pthread_attr_t *get() const noexcept { return error_ == 0 ? &attributes_ : nullptr; }
  // 0, or the error number of pthread_attr_init or pthread_attr_setstacksize.
  [[nodiscard]] int error() const noexcept { return error_; }
  // The stack size asked for, after raising it.
  [[nodiscard]] size_t stack_bytes() const noexcept { return stack_bytes_; }

 private:
  pthread_attr_t attributes_;
  size_t stack_bytes_;
  int error_;
};
