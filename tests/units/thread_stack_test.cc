// The small-stack attributes of the server's short-lived threads: a real
// thread started with them has the stack asked for, and the connection
// threads keep their own size.
#include <gtest/gtest.h>

#include <limits.h>
#include <pthread.h>

#include <cstddef>

#include "connection_road.h"
#include "thread_stack.h"

namespace {

// The stack size of the calling thread, as the C library reports it.
void *report_own_stack(void *out) {
  pthread_attr_t attributes;
  size_t bytes = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
  }
  *static_cast<size_t *>(out) = bytes;
  return nullptr;
}

// The stack of a real thread started with `attributes`.
size_t stack_of_thread_started_with(const pthread_attr_t *attributes) {
  size_t bytes = 0;
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, attributes, report_own_stack, &bytes), 0);
  pthread_join(thread, nullptr);
  return bytes;
}

TEST(ThreadStack, AThreadGetsTheStackAskedFor) {
  const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  const struct {
    const char *why;
    size_t asked, expected;
  } kCases[] = {
      {"the export threads' size", 256 * 1024, 256 * 1024},
      {"the connection threads' size", 512 * 1024, 512 * 1024},
      {"below the minimum: raised to it", 1, minimum},
      {"zero: raised to the minimum", 0, minimum},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const ThreadStackAttributes attributes(c.asked);
    ASSERT_EQ(attributes.error(), 0);
    ASSERT_NE(attributes.get(), nullptr);
    EXPECT_EQ(attributes.stack_bytes(), c.expected);
    // The C library may add its guard page and round to pages, never more.
    const size_t stack = stack_of_thread_started_with(attributes.get());
    EXPECT_GE(stack, c.expected);
    EXPECT_LE(stack, c.expected + 64 * 1024);
  }
}

TEST(ThreadStack, ConnectionThreadsGetTheirOwnSize) {
  const pthread_attr_t *attributes = connection_thread_attributes();
  ASSERT_NE(attributes, nullptr);
  size_t bytes = 0;
  ASSERT_EQ(pthread_attr_getstacksize(attributes, &bytes), 0);
  EXPECT_EQ(bytes, 512u * 1024);
  // Asked twice, the same attributes: made once.
  EXPECT_EQ(connection_thread_attributes(), attributes);
}

}  // namespace
