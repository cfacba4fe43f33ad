#include "thread_stack.h"

#include <limits.h>

namespace {

// PTHREAD_STACK_MIN is a call of sysconf() with _GNU_SOURCE.
size_t at_least_the_minimum(size_t stack_bytes) {
  const auto minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  return stack_bytes < minimum ? minimum : stack_bytes;
}

}  // namespace

ThreadStackAttributes::ThreadStackAttributes(size_t stack_bytes) noexcept
    : stack_bytes_(at_least_the_minimum(stack_bytes)) {
  error_ = pthread_attr_init(&attributes_);
  if (error_ != 0) return;
  error_ = pthread_attr_setstacksize(&attributes_, stack_bytes_);
  if (error_ != 0) pthread_attr_destroy(&attributes_);
}
