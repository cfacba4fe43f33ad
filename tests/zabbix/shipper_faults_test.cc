// The shipper program under faults, with the real zabbix_sender and a
// trapper that records every value it receives: late appends, kill -9 at
// random moments, full disks, and files that are not what they should be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <regex>
#include <sstream>
#include <thread>

#include "fake_zabbix_api.h"
#include "../support/sanitized_build.h"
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

// zabbix_sender processes (zombies aside) sending to `port`.
// A file of /proc, or "" when its process is gone: a process that ends
// while it is read fails the read with ESRCH.
std::string proc_file(const std::string &path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : text;
}

int senders_to(int port) {
  int n = 0;
  const std::string wanted = std::string("-p") + '\0' + std::to_string(port) + '\0';
  for (const auto& pid : ShipperBed::files_in("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = proc_file("/proc/" + pid + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') continue;
    const std::string args = proc_file("/proc/" + pid + "/cmdline");
    if (args.find("zabbix_sender") != std::string::npos && args.find(wanted) != std::string::npos) ++n;
  }
  return n;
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
  bed.trapper().set_answer_delay(std::chrono::milliseconds(300));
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
    usleep(std::uniform_int_distribution<int>(0, 750)(random) * 1000);
    bed.stop(SIGKILL);
    ++kills;
    // The killed shipper's zabbix_sender, and the process it sends from,
    // died with it. The kernel's kill takes a moment on a loaded machine;
    // less than the trapper's delay, which a surviving sender would still
    // wait out.
    ShipperBed::wait_for(0.25, [&] { return senders_to(bed.trapper().port()) == 0; });
    EXPECT_EQ(senders_to(bed.trapper().port()), 0) << "zabbix_sender outlived the shipper";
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

// Every line of the files in `dir` whose names end in "." + `reason`.
Lines set_aside(const std::string& dir, const std::string& reason) {
  Lines all;
  for (const auto& name : ShipperBed::files_in(dir)) {
    if (name.size() < reason.size() + 1 || name.compare(name.size() - reason.size() - 1, std::string::npos,
                                                        "." + reason) != 0)
      continue;
    std::ifstream in(dir + "/" + name);
    for (std::string line; std::getline(in, line);) all.push_back(line);
  }
  return all;
}

// The sum of N over the log's "up to N values may be stored twice".
long logged_copies(const std::string& log) {
  long logged = 0;
  const std::regex doubled("up to (\\d+) values may be stored twice");
  for (std::sregex_iterator it(log.begin(), log.end(), doubled), end; it != end; ++it) logged += std::stol((*it)[1]);
  return logged;
}

// A trapper that takes the values and answers after zabbix_sender has
// given up: Zabbix may hold each send, so the batch is sent once more,
// logged, and never a third time.
TEST(ShipperFaults, ABatchZabbixDoesNotAnswerInTimeIsSentAtMostTwice) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  const struct {
    const char* why;
    bool late_every_time;
    int copies;            // of each value, received
    bool set_aside;        // in rejected/ as answer-unknown
  } kCases[] = {
      {"late every time: two copies, then the batch goes aside", true, 2, true},
      {"late once: the resend is answered, two copies, nothing aside", false, 2, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ShipperBed bed;
    // zabbix_sender waits 1 s, its resend 2 s; the answer comes after 2.5 s.
    bed.trapper().set_answer_delay(std::chrono::milliseconds(2500));
    const std::int64_t second = kNow - 40;
    Lines lines;
    std::vector<TrappedValue> expected;
    for (int i = 0; i < 49; ++i) {
      lines.push_back(ShipperBed::line("IMSI-1", second, i));
      expected.push_back(value_of("IMSI-1", second, i));
    }
    bed.write_file(second, lines);
    bed.start({"--sender-timeout=1"});
    if (!c.late_every_time) {
      // Once zabbix_sender has given up on the first send, the trapper is
      // inside that late answer: the next ones come at once.
      ASSERT_TRUE(ShipperBed::wait_for(20, [&] { return bed.log().find("sent once more") != std::string::npos; }))
          << bed.log();
      bed.trapper().set_answer_delay(std::chrono::milliseconds(0));
    }
    EXPECT_TRUE(ShipperBed::wait_for(30, [&] { return ShipperBed::files_in(bed.state_dir() + "/claimed").empty(); }))
        << bed.log();
    // Long enough for five more tries at the back-off of 1 s, were any made.
    usleep(6 * 1000 * 1000);
    ASSERT_TRUE(bed.running());
    EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);

    const Arrivals a = arrivals(bed.trapper(), second, expected);
    const long copies = bed.trapper().requests();
    std::printf("%s: %ld sends of the batch received, %ld values more than once, log says up to %ld\n", c.why,
                copies, a.twice_or_more, logged_copies(bed.log()));
    EXPECT_EQ(a.missing, 0);
    int most = 0;
    for (const auto& [value, n] : bed.trapper().counts()) most = std::max(most, n);
    EXPECT_EQ(most, c.copies);
    EXPECT_LE(copies, c.copies);
    EXPECT_GE(logged_copies(bed.log()), a.duplicates) << bed.log();
    EXPECT_EQ(set_aside(bed.state_dir() + "/rejected", "answer-unknown"), c.set_aside ? lines : Lines{});
    const Lines reasons = set_aside(bed.state_dir() + "/rejected", "answer-unknown.reasons");
    EXPECT_EQ(reasons.size(), c.set_aside ? lines.size() : 0u);
    for (const auto& reason : reasons) EXPECT_NE(reason.find("sent twice"), std::string::npos) << reason;
  }
}

// The API hangs for a minute while routers known to Zabbix and new ones
// report together: the known routers' values keep arriving all along, the
// new ones' wait in held/ and land once the API answers and their hosts
// are loaded.
TEST(ShipperFaults, AHungApiStallsNoValueOfAKnownRouter) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  FakeZabbixApi api;
  const Lines known = {"IMSI-001010000000001", "IMSI-001010000000002", "IMSI-001010000000003"};
  std::set<std::string> loaded(known.begin(), known.end());
  for (const auto& host : known) api.add_host(host);
  bed.trapper().set_known_hosts(loaded);
  const std::string token = bed.root() + "/token";
  std::ofstream(token) << "secret\n";
  const auto start = std::chrono::steady_clock::now();
  const auto hang_end = start + std::chrono::seconds(60);
  api.hang_until(hang_end);
  bed.start({"--api-url=" + api.url(), "--api-token-file=" + token, "--held-retry=1"});

  // One file a second for 60 s: 48 values of the known routers and one of
  // a new router (a new one every 10 s).
  std::vector<TrappedValue> expected_known, expected_new;
  std::vector<long> known_arrived;  // every 5 s
  long n = 0;
  for (int s = 0; s < 60; ++s) {
    const std::int64_t second = static_cast<std::int64_t>(time(nullptr)) - 1;
    Lines lines;
    for (int i = 0; i < 48; ++i, ++n) {
      lines.push_back(ShipperBed::line(known[i % known.size()], second, n));
      expected_known.push_back(value_of(known[i % known.size()], second, n));
    }
    const std::string fresh = "IMSI-0010199000000" + std::to_string(10 + s / 10);
    lines.push_back(ShipperBed::line(fresh, second, n));
    expected_new.push_back(value_of(fresh, second, n++));
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    bed.write_raw(second, text);
    if (s % 5 == 4) {
      long count = 0;
      for (const auto& v : bed.trapper().values()) count += std::count(known.begin(), known.end(), v.host) > 0;
      known_arrived.push_back(count);
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
  }
  ASSERT_GE(std::chrono::steady_clock::now(), hang_end - std::chrono::seconds(1));

  // The API answers again; the server loads what was created.
  const bool drained = ShipperBed::wait_for(120, [&] {
    for (const auto& host : api.created()) loaded.insert(host);
    bed.trapper().set_known_hosts(loaded);
    return ShipperBed::files_in(bed.spool_dir()).empty() && ShipperBed::files_in(bed.state_dir() + "/claimed").empty() &&
           ShipperBed::files_in(bed.state_dir() + "/held").empty();
  });
  EXPECT_TRUE(drained) << bed.log();
  EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);

  std::string growth;
  for (const long c : known_arrived) growth += " " + std::to_string(c);
  std::printf("API hung 60 s: known routers' values arrived by each 5 s:%s (%zu written)\n", growth.c_str(),
              expected_known.size());
  // After the first 5 s, each 5 s brought more.
  for (size_t i = 1; i < known_arrived.size(); ++i) EXPECT_GT(known_arrived[i], known_arrived[i - 1]) << "at " << (i + 1) * 5 << " s";
  const Arrivals k = arrivals(bed.trapper(), 0, expected_known);
  EXPECT_EQ(k.once, static_cast<long>(expected_known.size())) << bed.log();
  EXPECT_EQ(k.duplicates, 0);
  const Arrivals fresh = arrivals(bed.trapper(), 0, expected_new);
  EXPECT_EQ(fresh.once, static_cast<long>(expected_new.size())) << bed.log();
  EXPECT_EQ(ShipperBed::files_in(bed.state_dir() + "/rejected"), Lines{});
  EXPECT_EQ(api.created().size(), 6u);
}

long vm_hwm_kb(pid_t pid) {
  std::istringstream in(proc_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

TEST(ShipperFaults, OneBigFileGoesOutOnceWithoutBeingHeldWhole) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  const std::int64_t second = kNow - 30;
  const long kLines = 300000;
  {
    std::ofstream out(bed.sender_file(second));
    for (long n = 0; n < kLines; ++n) out << ShipperBed::line("IMSI-" + std::to_string(n % 1000), second, n) << "\n";
  }
  struct stat st;
  ASSERT_EQ(stat(bed.sender_file(second).c_str(), &st), 0);
  bed.start();
  EXPECT_TRUE(ShipperBed::wait_for(240, [&] { return bed.trapper().values().size() >= kLines; })) << bed.log();
  ShipperBed::wait_for(10, [&] { return ShipperBed::files_in(bed.state_dir() + "/claimed").empty(); });
  // Its peak, read while it runs: a shipper that held the file whole, as
  // text or as lines, would need more than the file's size.
  const long peak_kb = vm_hwm_kb(bed.pid());
  EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);
  std::printf("one file of %ld lines (%.1f MB): peak RSS of the shipper %.1f MB\n", kLines,
              static_cast<double>(st.st_size) / 1048576.0, peak_kb / 1024.0);
  EXPECT_GT(peak_kb, 0);
#ifndef CWMP_SANITIZED_BUILD
  // (A sanitizer's shadow memory and quarantine make the peak meaningless.)
  EXPECT_LT(peak_kb * 1024, st.st_size);
#endif
  std::vector<TrappedValue> expected;
  for (long n = 0; n < kLines; ++n) expected.push_back(value_of("IMSI-" + std::to_string(n % 1000), second, n));
  const Arrivals a = arrivals(bed.trapper(), second, expected);
  EXPECT_EQ(a.once, kLines);
  EXPECT_EQ(a.duplicates, 0);
  EXPECT_EQ(ShipperBed::files_in(bed.state_dir() + "/claimed"), Lines{});
}

long occurrences(const std::string& text, const std::string& what) {
  long n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ShipperFaults, AFullSenderDirectoryDoesNotStopDeliveryNorSendTwice) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  SmallTmpfs disk(bed.spool_dir(), "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  // A file of more than one batch, then small ones.
  std::vector<TrappedValue> expected;
  const int kSizes[] = {600, 49, 49, 49, 49};
  long n = 0;
  for (int f = 0; f < 5; ++f) {
    Lines lines;
    for (int i = 0; i < kSizes[f]; ++i, ++n) {
      lines.push_back(ShipperBed::line("IMSI-1", kNow - 100 + f, n));
      expected.push_back(value_of("IMSI-1", kNow - 100 + f, n));
    }
    bed.write_file(kNow - 100 + f, lines);
  }
  disk.fill();
  // As under Restart=always: a run that stopped would be started again.
  for (int run = 0; run < 3 && bed.run_once() != 0; ++run) {
  }
  const Arrivals a = arrivals(bed.trapper(), kNow - 100, expected);
  EXPECT_EQ(a.once, n) << bed.log();
  EXPECT_EQ(a.duplicates, 0);
  EXPECT_EQ(bed.trapper().requests(), 4);  // 796 values: four batches, none sent again
  EXPECT_EQ(ShipperBed::files_in(bed.spool_dir()), Lines{"filler"});
}

TEST(ShipperFaults, AFullStateDirectoryStopsSendingOnceThenDeliveryResumes) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  SmallTmpfs disk(bed.state_dir(), "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  bed.trapper().set_known_hosts({"IMSI-1"});
  bed.start();
  ASSERT_TRUE(ShipperBed::wait_for(10, [&] { return access((bed.state_dir() + "/held").c_str(), F_OK) == 0; }));
  const std::string filler = disk.fill();

  std::vector<TrappedValue> expected;
  for (int f = 0; f < 6; ++f) {
    Lines lines;
    for (int i = 0; i < 49; ++i) {
      lines.push_back(ShipperBed::line("IMSI-1", kNow - 100 + f, f * 49 + i));
      expected.push_back(value_of("IMSI-1", kNow - 100 + f, f * 49 + i));
    }
    bed.write_file(kNow - 100 + f, lines);
  }
  const std::string unknown = ShipperBed::line("IMSI-9", kNow - 50, 0);
  bed.write_file(kNow - 50, {unknown});

  usleep(2 * 1000 * 1000);
  EXPECT_EQ(bed.trapper().requests(), 0) << "sent without a journal";
  EXPECT_EQ(occurrences(bed.log(), "nothing more is sent until the state directory can be written"), 1) << bed.log();

  ASSERT_EQ(unlink(filler.c_str()), 0);
  EXPECT_TRUE(ShipperBed::wait_for(20, [&] {
    return ShipperBed::files_in(bed.spool_dir() + "/.cwmp-shipper-claimed").empty() &&
           ShipperBed::files_in(bed.spool_dir()).empty();
  })) << bed.log();
  EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);
  const Arrivals a = arrivals(bed.trapper(), kNow - 100, expected);
  EXPECT_EQ(a.once, 294);
  EXPECT_EQ(a.duplicates, 0);
  // Without the API nothing tells which value of a batch was refused: the
  // batch of the unknown host's line is set aside whole, its other values
  // having arrived once.
  const Lines aside = set_aside(bed.state_dir() + "/rejected", "partly-refused");
  EXPECT_NE(std::find(aside.begin(), aside.end(), unknown), aside.end());
  EXPECT_LE(aside.size(), 250u);
  EXPECT_NE(bed.log().find("shipping goes on"), std::string::npos);
}

TEST(ShipperFaults, ARefusedLineWhoseCopyCannotBeWrittenStaysAndIsNotSentAgain) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  bed.trapper().set_known_hosts({"IMSI-1"});
  bed.start();
  const std::string rejected = bed.state_dir() + "/rejected";
  ASSERT_TRUE(ShipperBed::wait_for(10, [&] { return access(rejected.c_str(), F_OK) == 0; }));
  // A file where the directory should be: no copy can be made in it.
  ASSERT_EQ(rmdir(rejected.c_str()), 0);
  std::ofstream(rejected) << "in the way\n";

  const Lines file = {ShipperBed::line("IMSI-1", kNow - 20, 1), ShipperBed::line("IMSI-9", kNow - 20, 2)};
  bed.write_file(kNow - 20, file);
  ASSERT_TRUE(ShipperBed::wait_for(10, [&] { return bed.trapper().requests() == 1; }));
  usleep(1500 * 1000);
  EXPECT_EQ(bed.trapper().requests(), 1) << "sent again in a loop";
  EXPECT_EQ(ShipperBed::files_in(bed.state_dir() + "/claimed").size(), 1u) << "the file went without its copy";
  EXPECT_EQ(occurrences(bed.log(), "stay where they are"), 1) << bed.log();

  ASSERT_EQ(unlink(rejected.c_str()), 0);
  ASSERT_EQ(mkdir(rejected.c_str(), 0750), 0);
  EXPECT_TRUE(ShipperBed::wait_for(10, [&] { return ShipperBed::files_in(bed.state_dir() + "/claimed").empty(); }));
  EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);
  EXPECT_EQ(bed.trapper().requests(), 1);
  EXPECT_EQ(bed.trapper().values(), (std::vector<TrappedValue>{value_of("IMSI-1", kNow - 20, 1)}));
  EXPECT_EQ(set_aside(rejected, "partly-refused"), file);
}

// Where each line of a file that is not what the collector writes ends up.
TEST(ShipperFaults, BadFilesTable) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  const std::int64_t s = kNow - 20;
  const std::string key = " InternetGatewayDevice.DeviceInfo.UpTime " + std::to_string(s) + " ";
  const std::string good1 = "IMSI-1" + key + "\"1\"", good2 = "IMSI-1" + key + "\"2\"";
  const struct {
    const char* why;
    std::string bytes;
    std::vector<TrappedValue> arrived;
    const char* reason;  // of the lines set aside
    Lines set_aside;
  } kCases[] = {
      {"torn last line, cut inside its value: set aside, never sent", good1 + "\n" + "IMSI-1" + key + "\"12",
       {value_of("IMSI-1", s, 1)}, "no-line-end", {"IMSI-1" + key + "\"12"}},
      {"torn last line that would parse: never sent with its cut value", good1 + "\n" + "IMSI-1" + key + "12",
       {value_of("IMSI-1", s, 1)}, "no-line-end", {"IMSI-1" + key + "12"}},
      {"glued lines: set aside as unreadable, the others sent once",
       good1 + "\n" + "IMSI-1" + key + "\"7\"IMSI-1" + key + "\"8\"\n" + good2 + "\n",
       {value_of("IMSI-1", s, 1), value_of("IMSI-1", s, 2)}, "unreadable",
       {"IMSI-1" + key + "\"7\"IMSI-1" + key + "\"8\""}},
      {"unknown host, no API to tell which value failed: the batch is set aside", good1 + "\nIMSI-9" + key + "\"3\"\n",
       {value_of("IMSI-1", s, 1)}, "partly-refused", {good1, "IMSI-9" + key + "\"3\""}},
      {"empty file: removed", "", {}, "", {}},
      {"quoted host: sent under the host without quotes", "\"IMSI-1\"" + key + "\"4\"\n",
       {value_of("IMSI-1", s, 4)}, "", {}},
      {"CRLF line end: the value without the carriage return", good1 + "\r\n", {value_of("IMSI-1", s, 1)}, "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ShipperBed bed;
    bed.trapper().set_known_hosts({"IMSI-1"});
    bed.write_raw(s, c.bytes);
    EXPECT_EQ(bed.run_once(), 0) << bed.log();
    EXPECT_EQ(bed.trapper().values(), c.arrived) << bed.log();
    const Lines none;
    for (const char* reason : {"no-line-end", "unreadable", "partly-refused"})
      EXPECT_EQ(set_aside(bed.state_dir() + "/rejected", reason), std::string(reason) == c.reason ? c.set_aside : none)
          << reason;
    EXPECT_EQ(ShipperBed::files_in(bed.spool_dir()), Lines{});
    EXPECT_EQ(ShipperBed::files_in(bed.state_dir() + "/claimed"), Lines{});
    if (c.bytes.empty()) EXPECT_EQ(occurrences(bed.log(), "empty, removed"), 1) << bed.log();
  }
}

// Every line zabbix_sender (6.0 or 7.0) would refuse, or Zabbix could not
// take as it is, alone between two good lines: the good ones arrive once
// and soon, the bad one is set aside with its own reason, the shipper
// keeps running. Then the same with a kill -9 at some moment of it.
TEST(ShipperFaults, HostileLinesTable) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  const std::int64_t s = kNow - 20;
  const std::string t = std::to_string(s);
  const std::string key = " InternetGatewayDevice.DeviceInfo.UpTime ";
  const std::string good1 = "IMSI-1" + key + t + " \"1\"", good2 = "IMSI-1" + key + t + " \"2\"";
  const struct {
    const char* why;
    std::string line;
    const char* reason;  // part of the line's reason in rejected/
  } kCases[] = {
      {"blank in the host", "IMSI-00101 0000000001" + key + t + " \"v\"", "is not a number of seconds"},
      {"clock not a number", "IMSI-1" + key + "12x \"v\"", "clock \"12x\" is not a number"},
      {"clock past 31 bits", "IMSI-1" + key + "2147483648 \"v\"", "is not a number of seconds"},
      {"empty line", "", "empty line"},
      {"blanks only", "  \t ", "empty line"},
      {"NUL byte", "IMSI-1" + key + t + " \"a" + std::string(1, '\0') + "b\"", "NUL byte at offset"},
      {"carriage return in the host", "IMSI-1\r" + key + t + " \"v\"", "control character 0x0d"},
      {"host only", "IMSI-1", "no key, clock or value"},
      {"no value", "IMSI-1" + key + t, "no value after the clock"},
      {"unterminated quote", "IMSI-1" + key + t + " \"v", "value: unterminated quote"},
      {"quote ended by a backslash", "IMSI-1" + key + t + " \"v\\\"", "value: unterminated quote"},
      {"text glued to the closing quote", "IMSI-1" + key + t + " \"v\"x", "glued"},
      {"five fields", "IMSI-1" + key + t + " \"v\" \"w\"", "more than four fields"},
      {"empty host", "\"\"" + key + t + " \"v\"", "host is empty"},
      {"3 MB value", "IMSI-1" + key + t + " \"" + std::string(3 << 20, 'x') + "\"", "bytes, more than"},
      {"non-UTF-8 host", "IMSI-\xff" + key + t + " \"v\"", "host is not UTF-8 (byte 0xff"},
      {"non-UTF-8 key", "IMSI-1 Internet\xc3(" + t + " \"v\"", "key is not UTF-8 (byte 0xc3"},
      {"non-UTF-8 value", "IMSI-1" + key + t + " \"\xed\xa0\x80\"", "value is not UTF-8 (byte 0xed"},
  };
  const std::vector<TrappedValue> expected = {value_of("IMSI-1", s, 1), value_of("IMSI-1", s, 2)};
  for (const auto& c : kCases) {
    for (const bool kill_once : {false, true}) {
      SCOPED_TRACE(std::string(c.why) + (kill_once ? ", after a kill -9" : ""));
      ShipperBed bed;
      bed.write_raw(s, good1 + "\n" + c.line + "\n" + good2 + "\n");
      const auto start = std::chrono::steady_clock::now();
      if (kill_once) {
        bed.start();
        usleep(static_cast<useconds_t>((&c - kCases) % 5) * 20 * 1000);  // each case another moment
        bed.stop(SIGKILL);
      }
      bed.start();
      const bool delivered = ShipperBed::wait_for(10, [&] {
        return bed.trapper().values().size() >= 2 && ShipperBed::files_in(bed.state_dir() + "/claimed").empty();
      });
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_TRUE(delivered) << bed.log();
      usleep(200 * 1000);
      EXPECT_TRUE(bed.running());
      EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0) << "the shipper ended";
      EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);
      const Arrivals a = arrivals(bed.trapper(), s, expected);
      EXPECT_EQ(a.missing, 0) << bed.log();
      // A kill during the send may double that batch, and says so.
      if (!kill_once || a.duplicates > 0)
        EXPECT_EQ(a.duplicates, kill_once ? occurrences(bed.log(), "up to 2 values may be stored twice") * 2 : 0)
            << bed.log();
      EXPECT_EQ(a.unexpected, 0);
      EXPECT_EQ(set_aside(bed.state_dir() + "/rejected", "unreadable"), Lines{c.line});
      const Lines reasons = set_aside(bed.state_dir() + "/rejected", "unreadable.reasons");
      EXPECT_EQ(reasons.size(), 1u);
      if (reasons.empty()) continue;
      EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
      EXPECT_EQ(ShipperBed::files_in(bed.spool_dir()), Lines{});
      if (!kill_once) std::printf("%-32s good values delivered in %.2fs; reason: %s\n", c.why, seconds, reasons[0].substr(0, 100).c_str());
    }
  }
}

TEST(ShipperFaults, AnEmptyHeldFileIsRemovedAndLoggedOnce) {
  SKIP_WITHOUT_ZABBIX_SENDER();
  ShipperBed bed;
  ASSERT_EQ(bed.run_once(), 0);
  std::ofstream(bed.state_dir() + "/held/tlm_sender-1.1.IMSI-1");
  bed.start({"--held-retry=1"});
  EXPECT_TRUE(ShipperBed::wait_for(10, [&] { return ShipperBed::files_in(bed.state_dir() + "/held").empty(); }));
  usleep(1200 * 1000);
  EXPECT_EQ(WEXITSTATUS(bed.stop(SIGTERM)), 0);
  EXPECT_EQ(occurrences(bed.log(), "empty, removed"), 1) << bed.log();
  EXPECT_EQ(bed.trapper().requests(), 0);
}

}  // namespace
}  // namespace shipper_test
