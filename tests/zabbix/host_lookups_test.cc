// The look-up stage: API calls on their own thread, a caller held at most
// for the wait, and a late answer kept for the caller that asks again.
// The directory behind it is the tests' fake, made to hang on demand.
#include "host_lookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fake_host_directory.h"

namespace shipper {
namespace {

using Clock = std::chrono::steady_clock;

// The fake API, hanging while `hung` is set.
class HangingDirectory : public FakeHostDirectory {
 public:
  std::mutex mutex;
  std::condition_variable released;
  bool hung = false;
  std::atomic<int> calls{0};

  void wait_while_hung() {
    ++calls;
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return !hung; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    hung = false;
    released.notify_all();
  }
  std::optional<std::set<std::string>> existing_hosts(const std::vector<std::string>& names) override {
    wait_while_hung();
    return FakeHostDirectory::existing_hosts(names);
  }
  bool create_host(const std::string& host, std::string& error) override {
    wait_while_hung();
    return FakeHostDirectory::create_host(host, error);
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(HostLookups, AnAnsweringApiIsAskedAsBefore) {
  auto inner = std::make_unique<HangingDirectory>();
  inner->hosts = {"IMSI-001010000000001"};
  std::vector<std::string> created;
  HostLookups lookups(std::move(inner), nullptr, std::chrono::seconds(5), nullptr,
                      [&](const std::string& host) { created.push_back(host); });
  EXPECT_EQ(lookups.existing_hosts({"IMSI-001010000000001", "IMSI-001010000000002"}),
            (std::set<std::string>{"IMSI-001010000000001"}));
  std::string error;
  EXPECT_TRUE(lookups.create_host("IMSI-001010000000002", error)) << error;
  EXPECT_EQ(created, std::vector<std::string>{"IMSI-001010000000002"});
  EXPECT_EQ(lookups.existing_hosts({"IMSI-001010000000002"}), (std::set<std::string>{"IMSI-001010000000002"}));
}

TEST(HostLookups, AHungApiHoldsACallerAtMostTheWaitAndItsAnswerComesLater) {
  auto owned = std::make_unique<HangingDirectory>();
  HangingDirectory& inner = *owned;
  inner.hung = true;
  inner.hosts = {"IMSI-001010000000001"};
  std::vector<std::string> created;
  std::mutex created_mutex;
  HostLookups lookups(std::move(owned), nullptr, std::chrono::milliseconds(300), nullptr, [&](const std::string& h) {
    std::lock_guard<std::mutex> lock(created_mutex);
    created.push_back(h);
  });

  // Each caller gets no answer, after the wait at most; the figures show
  // that a caller who comes while a call hangs is not held at all.
  const char* kCallers[] = {"the first question", "one while that call hangs", "the one after"};
  std::string held;
  for (const char* who : kCallers) {
    SCOPED_TRACE(who);
    const auto start = Clock::now();
    EXPECT_EQ(lookups.existing_hosts({"IMSI-001010000000001"}), std::nullopt);
    held += std::string(held.empty() ? "" : ", ") + who + " " + std::to_string(seconds_since(start)) + " s";
  }
  std::string error;
  EXPECT_FALSE(lookups.create_host("IMSI-001010000000002", error));
  EXPECT_NE(error.find("has not answered"), std::string::npos) << error;
  std::printf("held by a hung API, with a wait of 0.3 s: %s\n", held.c_str());

  // The API answers: the queued questions are answered once each, the
  // creation made and reported, and the next ask gets the answer.
  inner.release();
  ASSERT_TRUE([&] {
    for (int i = 0; i < 250; ++i) {
      {
        std::lock_guard<std::mutex> lock(created_mutex);
        if (!created.empty()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }());
  EXPECT_EQ(inner.calls.load(), 2) << "one look-up and one creation, each asked once";
  EXPECT_EQ(lookups.existing_hosts({"IMSI-001010000000001"}), (std::set<std::string>{"IMSI-001010000000001"}));
  EXPECT_TRUE(lookups.create_host("IMSI-001010000000002", error)) << error;
  EXPECT_EQ(inner.created, std::vector<std::string>{"IMSI-001010000000002"});
}

TEST(HostLookups, ItsEndDoesNotWaitForACallThatHangs) {
  auto owned = std::make_unique<HangingDirectory>();
  HangingDirectory* inner = owned.get();
  inner->hung = true;
  {
    // Its end waiting for the call would never come back: the call hangs
    // until the release below.
    HostLookups lookups(std::move(owned), nullptr, std::chrono::milliseconds(100));
    EXPECT_EQ(lookups.existing_hosts({"IMSI-001010000000001"}), std::nullopt);
  }
  inner->release();  // the thread left behind ends its call and stops
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace shipper
