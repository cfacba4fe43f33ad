// The shipper program under faults, with the real zabbix_sender and a
// trapper that records every value it receives: late appends, kill -9 at
// random moments, full disks, and files that are not what they should be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <random>
#include <regex>
#include <thread>

#include "shipper_bed.h"

namespace shipper_test {
namespace {

const std::int64_t kNow = static_cast<std::int64_t>(time(nullptr));

// Appends one line the way the collector does: open, one write, close.
void append_like_the_collector(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string bytes = line + "\n";
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// How often each expected line arrived, and values nobody sent.
struct Arrivals {
  long missing = 0, once = 0, twice_or_more = 0, duplicates = 0, unexpected = 0;
};

Arrivals arrivals(RecordingTrapper& trapper, std::int64_t second_from, const std::vector<TrappedValue>& expected) {
  Arrivals a;
  auto counts = trapper.counts();
  for (const auto& v : expected) {
    const auto it = counts.find(v);
    const int n = it == counts.end() ? 0 : it->second;
    if (n == 0) ++a.missing;
    if (n == 1) ++a.once;
    if (n >= 2) ++a.twice_or_more;
    if (n >= 2) a.duplicates += n - 1;
    if (it != counts.end()) counts.erase(it);
  }
  for (const auto& [v, n] : counts)
    if (v.clock >= second_from) a.unexpected += n;
  return a;
}

TrappedValue value_of(const std::string& host, std::int64_t second, long n) {
  return {host, "InternetGatewayDevice.DeviceInfo.UpTime", std::to_string(n), second};
}

#define SKIP_WITHOUT_ZABBIX_SENDER()                                                      \
  if (access(ZABBIX_SENDER, X_OK) != 0)                                                  \
  GTEST_SKIP() << ZABBIX_SENDER " is not installed (package zabbix-sender)"

TEST(ShipperFaults, LinesAppendedWhileTheFileIsShippedLandExactlyOnce) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  // The second is over, so the shipper claims the file while the writer
  // is still appending to it: every append after a claim makes a new file.
  const std::int64_t second = kNow - 30;
  const long kLines = 1500;
  bed.start();
  std::vector<TrappedValue> expected;
  std::thread writer([&] {
    for (long n = 0; n < kLines; ++n) {
      append_like_the_collector(bed.sender_file(second), ShipperBed::line("IMSI-1", second, n));
      if (n % 10 == 0) usleep(15 * 1000);
    }
  });
  for (long n = 0; n < kLines; ++n) expected.push_back(value_of("IMSI-1", second, n));
  writer.join();
  EXPECT_TRUE(ShipperBed::wait_for(30, [&] { return bed.trapper().values().size() >= kLines; }));
  usleep(300 * 1000);  // time for any extra copy to arrive
  EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);

  const Arrivals a = arrivals(bed.trapper(), second, expected);
  EXPECT_EQ(a.missing, 0);
  EXPECT_EQ(a.duplicates, 0);
  EXPECT_EQ(a.once, kLines);
  EXPECT_EQ(ShipperBed::files_in(bed.spool_dir()), Lines{});
  EXPECT_EQ(ShipperBed::files_in(bed.state_dir() + "/claimed"), Lines{});
  const std::string log = bed.log();
  const std::regex done("values sent; done");
  const long files = static_cast<long>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), done), std::sregex_iterator()));
  std::printf("late appends: %ld lines in %ld claims of one second's file\n", kLines, files);
}

TEST(ShipperFaults, KillNineAtRandomMomentsLosesNothingAndDoublesAtMostOneBatchPerKill) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  // The answer comes a moment after the values were stored: the window in
  // which Zabbix has them and the shipper does not know it yet.
  bed.trapper().set_answer_delay(std::chrono::milliseconds(15));
  const int kFiles = 150, kPerFile = 49, kKills = 10;
  std::vector<TrappedValue> expected;
  for (int f = 0; f < kFiles; ++f) {
    Lines lines;
    const std::int64_t second = kNow - 1000 + f;
    for (int i = 0; i < kPerFile; ++i) {
      const long n = f * kPerFile + i;
      lines.push_back(ShipperBed::line("IMSI-" + std::to_string(i % 7), second, n));
      expected.push_back(value_of("IMSI-" + std::to_string(i % 7), second, n));
    }
    bed.write_file(second, lines);
  }

  const unsigned seed = std::random_device()();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  int kills = 0;
  for (int k = 0; k < kKills; ++k) {
    const size_t before = bed.trapper().values().size();
    bed.start();
    // Until it sends, then a random moment within the next batches.
    ShipperBed::wait_for(10, [&] { return bed.trapper().values().size() > before; });
    usleep(std::uniform_int_distribution<int>(0, 60)(random) * 1000);
    bed.stop(SIGKILL);
    ++kills;
    // The killed shipper's zabbix_sender died with it: nothing arrives after.
    const long requests = bed.trapper().requests();
    usleep(200 * 1000);
    EXPECT_EQ(bed.trapper().requests(), requests) << "a send went on after kill -9";
  }
  EXPECT_EQ(bed.run_once(), 0);

  const Arrivals a = arrivals(bed.trapper(), kNow - 1000, expected);
  const std::string log = bed.log();
  long logged = 0, events = 0;
  const std::regex doubled("up to (\\d+) values may be stored twice");
  for (std::sregex_iterator it(log.begin(), log.end(), doubled), end; it != end; ++it) {
    const long n = std::stol((*it)[1]);
    EXPECT_LE(n, 250) << "more than one batch";
    logged += n;
    ++events;
  }
  std::printf("%d kills: %ld values, %ld lost, %ld stored twice; %ld restarts logged up to %ld duplicates\n", kills,
              static_cast<long>(expected.size()), a.missing, a.duplicates, events, logged);
  EXPECT_EQ(a.missing, 0);
  EXPECT_EQ(a.unexpected, 0);
  EXPECT_LE(events, kills);
  EXPECT_LE(a.duplicates, logged) << log;
  EXPECT_EQ(ShipperBed::files_in(bed.state_dir() + "/claimed"), Lines{});
  EXPECT_EQ(ShipperBed::files_in(bed.spool_dir()), Lines{});
}

}  // namespace
}  // namespace shipper_test
