// The provisioning guard: only router names become hosts, and at most a
// bounded number of them per minute; the others' values wait in held/.
// Through the shipper with a fake zabbix_sender and a host directory of
// the test's own, as in shipper_decisions_test; the end-to-end test runs
// creation against the real API.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_host_directory.h"
#include "fake_sender_root.h"
#include "line_file.h"
#include "provisioning_guard.h"
#include "shipper.h"

namespace shipper {
namespace {

using Lines = std::vector<std::string>;

TEST(RouterNames, OnlyImsiAndSixToFifteenAsciiDigitsAreRouters) {
  // Some literals are split after a hex escape because C++ would otherwise take the following
  // digits as part of the escape. The name with a NUL inside is given its length, 10 + 1 + 10 =
  // 21, since construction from a plain literal would stop at the NUL.
  const struct {
    std::string host;
    bool router;
  } kCases[] = {
      {"IMSI-123456", true},
      {"IMSI-001010000000001", true},
      {"IMSI-12345", false},                     // 5 digits
      {"IMSI-0010100000000011", false},          // 16 digits
      {"IMSI-" + std::string(100000, '7'), false},
      {"IMSI-", false},
      {"imsi-001010000000001", false},
      {"../../etc/x", false},
      {"IMSI-../../etc/x", false},
      {"IMSI-00101\xc2\xa0" "0000000001", false},     // NBSP inside
      {"IMSI-00101\xe2\x80\xa8" "0000000001", false},  // U+2028 inside
      {"IMSI-\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", false},  // Arabic-Indic digits
      {"IMSI-\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", false},  // fullwidth
      {"IMSI-001010000000001\r", false},
      {std::string("IMSI-00101\0" "0000000001", 21), false},
      {"Zabbix server", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(printable_host(c.host));
    const auto fault = router_name_fault(c.host);
    EXPECT_EQ(!fault.has_value(), c.router) << fault.value_or("");
  }
  // The reason must state the digit count found, so that a reader of the log sees why the name was
  // refused.
  EXPECT_NE(router_name_fault("IMSI-12345")->find("5 digits"), std::string::npos);
}

TEST(RouterNames, LogTextShowsControlBytesAndCutsLongNames) {
  // The backslash is escaped too, so a name that contains the text \x0d cannot be mistaken for one
  // with a real carriage return.
  EXPECT_EQ(printable_host("IMSI-1\r\n\x1b[2J\\"), "IMSI-1\\x0d\\x0a\\x1b[2J\\x5c");
  // The cut comes after 80 characters, and the three dots are added on top of them.
  EXPECT_EQ(printable_host(std::string(100000, 'A')), std::string(80, 'A') + "...");
}

TEST(HostCreationBound, AtMostTheBoundInAnySixtySeconds) {
  // The bound slides with time instead of starting afresh each minute. At t + 60 only the
  // creations at 10 and 20 still count, so a third fits; at t + 61 those at 10, 20 and 60 fill it;
  // at t + 70 the one at 10 has aged out. The refused tries at 30 and 59 must not use up a place,
  // or the try at 60 would fail.
  HostCreationBound bound(3);
  const std::int64_t t = 1000000;
  EXPECT_TRUE(bound.take(t));
  EXPECT_TRUE(bound.take(t + 10));
  EXPECT_TRUE(bound.take(t + 20));
  EXPECT_FALSE(bound.take(t + 30));
  EXPECT_FALSE(bound.take(t + 59));
  EXPECT_TRUE(bound.take(t + 60));   // the first one is a minute old
  EXPECT_FALSE(bound.take(t + 61));
  EXPECT_TRUE(bound.take(t + 70));
}

TEST(HostCreationBound, OneNoticePerMinuteCountingTheDeferredHosts) {
  // defer() returns text only when a notice is due: at once for the first host, then not before 60
  // seconds have passed. The notice at t + 60 counts 222222, 333333 and 444444 as new since the
  // last one, while 111111, already reported, makes 4 waiting.
  HostCreationBound bound(1);
  const std::int64_t t = 1000000;
  const auto first = bound.defer("IMSI-111111", t);
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("1 new hosts deferred"), std::string::npos) << *first;
  EXPECT_FALSE(bound.defer("IMSI-222222", t + 1));
  EXPECT_FALSE(bound.defer("IMSI-333333", t + 59));
  EXPECT_FALSE(bound.defer("IMSI-222222", t + 59));  // the same host counts once
  const auto next = bound.defer("IMSI-444444", t + 60);
  ASSERT_TRUE(next);
  EXPECT_NE(next->find("3 new hosts deferred since the last notice, 4 waiting"), std::string::npos) << *next;
  // Creating a host takes just that one off the waiting list; the others stay.
  bound.created("IMSI-111111");
  EXPECT_FALSE(bound.is_waiting("IMSI-111111"));
  EXPECT_TRUE(bound.is_waiting("IMSI-444444"));
}

// The server's cache (the fake sender's "known" file) is filled by the test.
class ProvisioningGuardShipper : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_fake_sender_root("guard-test");
    ASSERT_FALSE(root_.empty());
    // The environment belongs to the whole process and is inherited by the fake sender, so values
    // left by another test are cleared first.
    unsetenv("FAKE_SENDER_LOG");
    unsetenv("FAKE_SENDER_PLAN");
    // The server knows no host at all.
    write(root_ + "/known", {"nobody"});
    setenv("FAKE_SENDER_KNOWN", (root_ + "/known").c_str(), 1);
    options_.sender_prefix = root_ + "/spool/tlm_sender-";
    options_.state_dir = root_ + "/state";
    options_.settle_seconds = 0;
  }
  void TearDown() override {
    unsetenv("FAKE_SENDER_KNOWN");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // A failed assertion here returns from this helper only; the calling test goes on.
  void write(const std::string& path, const Lines& lines) {
    std::string error;
    ASSERT_TRUE(replace_with_lines(path, lines, error)) << error;
  }
  // A file that cannot be read gives no lines, so a missing file shows up as a mismatch in the
  // caller's comparison.
  Lines read(const std::string& path) {
    Lines lines;
    std::string error;
    if (!read_lines(path, lines, error)) return {};
    return lines;
  }
  std::string sender_file(std::int64_t second) { return root_ + "/spool/tlm_sender-" + std::to_string(second); }
  // The lines of all files of `dir` whose names start with `start` and end
  // with `end` (copies are named "<file>.<batch>.<host or reason>").
  Lines lines_of(const std::string& dir, const std::string& start, const std::string& end) {
    // A missing directory gives an empty result. Lines of one file keep their order, but readdir
    // promises no order between files.
    Lines all;
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // The size check keeps start and end from matching overlapping text and keeps the
        // subtraction in the second compare from wrapping below zero.
        if (n.size() >= start.size() + end.size() && n.compare(0, start.size(), start) == 0 &&
            n.compare(n.size() - end.size(), end.size(), end) == 0) {
          const Lines lines = read(dir + "/" + n);
          all.insert(all.end(), lines.begin(), lines.end());
        }
      }
      closedir(d);
    }
    return all;
  }

  std::string root_;
  ShipperOptions options_;
  // Stays false in these tests, so no pass is asked to stop. It is declared in the fixture and so
  // outlives the shippers made in the test bodies.
  std::atomic<bool> stop_{false};
};

// One line of zabbix_sender input with a time stamp: host, key, second and quoted value.
std::string value_line(const std::string& host, std::int64_t second) {
  return host + " InternetGatewayDevice.DeviceInfo.UpTime " + std::to_string(second) + " \"1\"";
}

TEST_F(ProvisioningGuardShipper, NamesThatAreNotRoutersCreateNothingAndAreRejectedWithTheReason) {
  const std::int64_t now = time(nullptr);
  const std::string name = "tlm_sender-" + std::to_string(now - 10);
  // One good name among three bad ones: a path, 1000 digits, and a no-break space between digits.
  // The good one shows that bad neighbours in the same file do not stop it.
  const Lines file = {value_line("IMSI-001010000000009", now - 10), value_line("../../etc/x", now - 10),
                      value_line("IMSI-" + std::string(1000, '1'), now - 10),
                      value_line("IMSI-00101\xc2\xa0" "000000001", now - 10)};
  write(sender_file(now - 10), file);
  FakeHostDirectory zabbix;
  Shipper shipper(options_, &zabbix, stop_);
  std::string error;
  // The tests call prepare() once, before the first pass.
  ASSERT_TRUE(shipper.prepare(error)) << error;
  EXPECT_EQ(shipper.run_pass(now), PassResult::kDone);

  EXPECT_EQ(zabbix.created, Lines{"IMSI-001010000000009"});
  // The end is matched exactly, so the ".not-a-router.reasons" file beside this one is not read
  // here.
  EXPECT_EQ(lines_of(shipper.rejected_dir(), name + ".", ".not-a-router"), (Lines{file[1], file[2], file[3]}));
  // One reason for each rejected line, in the same order. Names are shown in printable form, so
  // the two bytes of the no-break space appear as \xc2\xa0 in plain text.
  const Lines reasons = lines_of(shipper.rejected_dir(), name + ".", ".not-a-router.reasons");
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[0], "../../etc/x: not a router's name: it does not start with \"IMSI-\"");
  EXPECT_NE(reasons[1].find("followed by 1000 digits"), std::string::npos) << reasons[1];
  EXPECT_NE(reasons[2].find("IMSI-00101\\xc2\\xa0"), std::string::npos) << reasons[2];
  // The host now exists in the directory, but the fake server's known file still lacks it, so its
  // value is held and not lost.
  EXPECT_EQ(lines_of(shipper.held_dir(), name + ".", ".IMSI-001010000000009"), Lines{file[0]});
}

TEST_F(ProvisioningGuardShipper, AFloodOfMadeUpImsisCreatesAtMostTheBoundPerMinute) {
  options_.hosts_per_minute = 5;
  options_.held_retry_seconds = 1;
  options_.host_wait_seconds = 1000;  // longer than the test: no value may leave held/
  const std::int64_t now = time(nullptr);
  Lines flood;
  // Each name has 7 + 6 = 13 digits, which is a valid router name. Only the creation bound can
  // therefore stop these hosts.
  for (int i = 0; i < 40; ++i) flood.push_back(value_line("IMSI-0010199" + std::to_string(100000 + i), now - 10));
  write(sender_file(now - 10), flood);

  FakeHostDirectory zabbix;
  Shipper shipper(options_, &zabbix, stop_);
  std::string error;
  ASSERT_TRUE(shipper.prepare(error)) << error;
  // Notices go to stderr, so it is captured over all the passes and searched afterwards.
  testing::internal::CaptureStderr();
  // Passes every 10 s for 3 minutes: creations come at most 5 in any minute,
  // every value stays held, none is rejected.
  std::vector<std::int64_t> created_at;
  for (std::int64_t t = now; t <= now + 180; t += 10) {
    // The directory only appends to its list, so whatever lies beyond the old size was created in
    // this pass and gets this pass's time.
    const size_t before = zabbix.created.size();
    EXPECT_EQ(shipper.run_pass(t), PassResult::kDone);
    for (size_t i = before; i < zabbix.created.size(); ++i) created_at.push_back(t);
  }
  const std::string log = testing::internal::GetCapturedStderr();

  // Three full minutes at 5 a minute must give at least 15, so the bound delays creations without
  // stalling them.
  EXPECT_GE(created_at.size(), 15u);
  // Compares each creation with the fifth one before it. If any six fell within less than 60
  // seconds, one of these differences would be below 60.
  for (size_t i = 5; i < created_at.size(); ++i)
    EXPECT_GE(created_at[i] - created_at[i - 5], 60) << "creation " << i;
  // With one notice a minute, passes from now to now + 180 can give notices at 0, 60, 120 and 180
  // at the most.
  size_t notices = 0;
  for (size_t at = log.find("host creation bound reached"); at != std::string::npos;
       at = log.find("host creation bound reached", at + 1))
    ++notices;
  EXPECT_GE(notices, 3u);
  EXPECT_LE(notices, 4u) << log;

  // The server loads what was created: those values land, the rest wait.
  Lines loaded(zabbix.created.begin(), zabbix.created.end());
  // Replaces the list the fake server started with. The copy in loaded is fixed here, so hosts
  // created by the next pass would not change the expected count.
  write(root_ + "/known", loaded);
  EXPECT_EQ(shipper.run_pass(now + 200), PassResult::kDone);
  size_t held_lines = 0;
  // Counts host by host through the file name's end; every value whose host was not loaded must
  // still be in held/.
  for (int i = 0; i < 40; ++i)
    held_lines += lines_of(shipper.held_dir(), "tlm_sender-" + std::to_string(now - 10) + ".",
                           ".IMSI-0010199" + std::to_string(100000 + i)).size();
  EXPECT_EQ(held_lines, 40 - loaded.size());
  // rmdir succeeds only on an empty directory, so this checks that the flood left no rejected file
  // at all.
  EXPECT_EQ(rmdir(shipper.rejected_dir().c_str()), 0) << "rejected/ is not empty";
}

// Routers rolled out faster than the creation bound, and the shipper
// restarted every 30 s while their values wait: each value stays held for
// the whole --host-wait after its host was created, however many restarts
// came before or after the creation. The server never loads any host, so
// every value ends as host-not-loaded, each at its own time.
TEST_F(ProvisioningGuardShipper, ARestartKeepsEachHeldValuesWaitFromItsHostsCreation) {
  options_.hosts_per_minute = 5;
  options_.held_retry_seconds = 1;
  options_.host_wait_seconds = 100;
  const std::int64_t now = time(nullptr);
  const int kRouters = 20;
  Lines file;
  for (int i = 0; i < kRouters; ++i) file.push_back(value_line("IMSI-0010177" + std::to_string(100000 + i), now - 10));
  write(sender_file(now - 10), file);

  FakeHostDirectory zabbix;
  std::map<std::string, std::int64_t> created_at, rejected_at;
  std::unique_ptr<Shipper> shipper;
  testing::internal::CaptureStderr();
  std::int64_t t = now;
  for (; t <= now + 600 && rejected_at.size() < kRouters; t += 10) {
    if ((t - now) % 30 == 0) {
      shipper = std::make_unique<Shipper>(options_, &zabbix, stop_);
      std::string error;
      ASSERT_TRUE(shipper->prepare(error)) << error;
    }
    const size_t before = zabbix.created.size();
    EXPECT_EQ(shipper->run_pass(t), PassResult::kDone);
    for (size_t i = before; i < zabbix.created.size(); ++i) created_at[zabbix.created[i]] = t;
    for (const auto& l : lines_of(shipper->rejected_dir(), "", ".host-not-loaded")) {
      const std::string host = l.substr(0, l.find(' '));
      if (!rejected_at.count(host)) rejected_at[host] = t;
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(created_at.size(), static_cast<size_t>(kRouters));
  EXPECT_EQ(rejected_at.size(), static_cast<size_t>(kRouters)) << log;
  long early = 0;
  std::int64_t shortest = 1 << 30;
  for (const auto& [host, at] : rejected_at) {
    SCOPED_TRACE(host);
    ASSERT_TRUE(created_at.count(host));
    EXPECT_GE(at - created_at[host], options_.host_wait_seconds);
    early += at - created_at[host] < options_.host_wait_seconds;
    shortest = std::min(shortest, at - created_at[host]);
  }
  std::printf("%zu routers rejected as not loaded, %ld before --host-wait %d s; shortest wait after creation %ld s\n",
              rejected_at.size(), early, options_.host_wait_seconds, static_cast<long>(shortest));
  // No record of a creation outlives the values that needed it.
  shipper = std::make_unique<Shipper>(options_, &zabbix, stop_);
  std::string error;
  ASSERT_TRUE(shipper->prepare(error)) << error;
  EXPECT_EQ(shipper->run_pass(t + options_.host_wait_seconds + 1), PassResult::kDone);
  size_t records = 0;
  if (DIR* d = opendir(shipper->held_dir().c_str())) {
    while (const dirent* e = readdir(d)) records += std::string(e->d_name).rfind(".created.", 0) == 0;
    closedir(d);
  }
  EXPECT_EQ(records, 0u);
}

// The creation bound is kept by the records of the last minute's
// creations: a restart does not make room for more.
TEST_F(ProvisioningGuardShipper, ARestartDoesNotWidenTheCreationBound) {
  options_.hosts_per_minute = 5;
  options_.host_wait_seconds = 1000;
  const std::int64_t now = time(nullptr);
  Lines flood;
  for (int i = 0; i < 20; ++i) flood.push_back(value_line("IMSI-0010188" + std::to_string(100000 + i), now - 10));
  write(sender_file(now - 10), flood);
  FakeHostDirectory zabbix;
  const struct {
    const char* why;
    std::int64_t at;
    size_t created;  // in all, after the pass
  } kCases[] = {
      {"the first pass creates up to the bound", now, 5},
      {"restarted 10 s later: no room yet", now + 10, 5},
      {"restarted 30 s later: still none", now + 30, 5},
      {"a minute after the first creations: room for the next ones", now + 61, 10},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    Shipper shipper(options_, &zabbix, stop_);
    std::string error;
    ASSERT_TRUE(shipper.prepare(error)) << error;
    EXPECT_EQ(shipper.run_pass(c.at), PassResult::kDone);
    EXPECT_EQ(zabbix.created.size(), c.created);
  }
  (void)testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace shipper
