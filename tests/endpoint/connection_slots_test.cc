// The counting semaphore behind the bound on connections served at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "connection_slots.h"

namespace {

using std::chrono::milliseconds;

TEST(ConnectionSlots, WaitsWhileAllAreTakenAndWakesOnRelease) {
  ConnectionSlots slots(2);
  slots.acquire();
  slots.acquire();
  EXPECT_EQ(slots.in_use(), 2);
  // With both slots taken the wait gives up after its 20 ms and returns false; it does not take a
  // slot itself, so the count stays at 2.
  EXPECT_FALSE(slots.wait_until_free(milliseconds(20)));

  std::atomic<bool> taken{false};
  std::thread third([&] {
    slots.acquire();
    taken = true;
  });
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(taken) << "a third slot past the bound of two";
  EXPECT_EQ(slots.release(), 0) << "one still in use";
  // Returns only once the third thread's acquire() has, so the count of 2 below is settled: one
  // slot kept here, one taken there.
  third.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(slots.in_use(), 2);
}

TEST(ConnectionSlots, TheLastReleaseOfABurstReturnsItsPeak) {
  ConnectionSlots slots(8);
  for (int i = 0; i < 5; ++i) slots.acquire();
  // Four releases bring the count from 5 to 1 and return 0 each; the fifth empties it and returns
  // the peak, 5.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slots.release(), 0);
  EXPECT_EQ(slots.release(), 5);
  EXPECT_TRUE(slots.wait_until_free(milliseconds(0)));
  slots.acquire();
  EXPECT_EQ(slots.release(), 1) << "the next burst counts from none";
}

// A limit of 0 is raised to 1; with no slot at all, acquire() could never return.
TEST(ConnectionSlots, ABoundBelowOneIsOne) {
  ConnectionSlots slots(0);
  EXPECT_EQ(slots.limit(), 1);
  EXPECT_TRUE(slots.wait_until_free(milliseconds(0)));
}

}  // namespace
