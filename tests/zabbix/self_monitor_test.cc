// The self-monitoring samples: what they count on disk and from the
// shipper's totals, whether the collector's port answers, and what becomes
// of samples Zabbix does not take (the fake zabbix_sender).
#include "self_monitor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "fake_sender_root.h"
#include "line_file.h"

namespace shipper {
namespace {

using Lines = std::vector<std::string>;

// The monitors built in the tests see later changes to counters_, so the fixture must keep it and
// stop_ alive longer than they live.
class SelfMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents come before children, because the helper makes each directory with a plain mkdir.
    root_ = make_fake_sender_root("self-monitor-test", {"/docs", "/state", "/state/tmp", "/state/rejected", "/state/held"});
    ASSERT_FALSE(root_.empty());
    // The fake sender records its input in the calls file and takes the outcome of its runs from
    // the plan file; a test that writes no plan gets ordinary answers.
    setenv("FAKE_SENDER_LOG", (root_ + "/calls").c_str(), 1);
    setenv("FAKE_SENDER_PLAN", (root_ + "/plan").c_str(), 1);
    // The last test sets this variable and does not clear it, so it is removed before each test.
    unsetenv("FAKE_SENDER_KNOWN");
    options_.sender_prefix = root_ + "/spool/tlm_sender-";
    options_.state_dir = root_ + "/state";
    options_.spool_dir = root_ + "/docs";
    options_.self_host = "node1-cwmp";
    options_.collector_address = "127.0.0.1:1";  // nothing listens on port 1
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  void write(const std::string& path, const Lines& lines) {
    std::string error;
    ASSERT_TRUE(replace_with_lines(path, lines, error)) << error;
  }
  // Each call to sample() also moves the starting point for the next one: counters are reported as
  // the change since the previous call, so calling this twice gives different values.
  std::map<std::string, std::string> values(SelfMonitor& monitor, std::int64_t now, double elapsed) {
    std::map<std::string, std::string> by_key;
    for (const auto& [key, value] : monitor.sample(now, elapsed)) by_key[key] = value;
    return by_key;
  }

  std::string root_;
  ShipperOptions options_;
  PipelineCounters counters_;
  std::atomic<bool> stop_{false};
};

// Sample lines are composed as the collector's are: what zabbix_sender
// reads back is the host, key and value as given.
TEST(SelfMonitorLines, ComposedByTheSenderLineFormat) {
  const struct {
    const char* why;
    std::string host;
    ItemValues values;
    Lines lines;
  } kCases[] = {
      {"plain host, keys and numbers: as before", "node1-cwmp",
       {{"cwmp.values.held", "3"}, {"cwmp.fs.pfree[sender]", "12.50"}},
       {"node1-cwmp cwmp.values.held 7 \"3\"", "node1-cwmp cwmp.fs.pfree[sender] 7 \"12.50\""}},
      {"a host with a blank stays one field", "node 1-cwmp", {{"cwmp.values.held", "3"}},
       {"\"node 1-cwmp\" cwmp.values.held 7 \"3\""}},
      {"a value's quote and backslash are escaped", "h", {{"k", "a\"b\\"}}, {"h k 7 \"a\\\"b\\\\\""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sample_lines(c.host, 7, c.values), c.lines);
  }
}

TEST_F(SelfMonitorTest, BacklogCountsOnlySenderFilesAndAgesTheOldest) {
  // Only the first two names count: a file must have the prefix followed by a number. The oldest
  // is from second 1000, so at 1100 its age is 100.
  for (const char* name : {"tlm_sender-1000", "tlm_sender-1060", "tlm_sender-x", ".tlm_sender-900.tmp", "other-5"})
    write(root_ + "/spool/" + name, {"h k 1 \"v\""});
  const SenderBacklog backlog = scan_sender_backlog(options_.sender_prefix, 1100);
  EXPECT_EQ(backlog.files, 2);
  EXPECT_EQ(backlog.oldest_age, 100);
  EXPECT_EQ(scan_sender_backlog(root_ + "/docs/tlm_sender-", 1100).oldest_age, 0) << "no file waits: age 0";

  // Files claimed by the shipper and not shipped yet wait too.
  std::string error;
  // SetUp does not make this directory, so the first scan above ran without it.
  ASSERT_TRUE(make_directories(root_ + "/state/claimed", error)) << error;
  for (const char* name : {"tlm_sender-900", "tlm_sender-900.1"}) write(root_ + "/state/claimed/" + name, {"h k 1 \"v\""});
  // Two waiting and two claimed files make 4. The claim number in tlm_sender-900.1 does not hide
  // the file, and the oldest age is now 1100 - 900 = 200.
  const SenderBacklog with_claimed = scan_sender_backlog(options_.sender_prefix, 1100, {root_ + "/state/claimed"});
  EXPECT_EQ(with_claimed.files, 4);
  EXPECT_EQ(with_claimed.oldest_age, 200);
}

TEST_F(SelfMonitorTest, SampleReportsDeltasRatesAndWhatWaitsOnDisk) {
  // Lines are counted, not files: this one file adds 3 to the rejected values waiting.
  write(root_ + "/state/rejected/tlm_sender-5", {"a", "b", "c"});
  write(root_ + "/state/held/tlm_sender-6.IMSI-1", {"d"});
  SelfMonitor monitor(options_, counters_, nullptr, stop_);
  // Set after the monitor is built, so that the first sample has a change to report: 600 values in
  // 60 seconds give "10.00".
  counters_.delivered = 600;
  counters_.rejected = 4;
  counters_.sender_failures = 2;
  auto first = values(monitor, 1000, 60);
  EXPECT_EQ(first["cwmp.values.delivered_rate"], "10.00");
  EXPECT_EQ(first["cwmp.values.rejected"], "4");
  EXPECT_EQ(first["cwmp.sender.failures"], "2");
  EXPECT_EQ(first["cwmp.values.rejected_waiting"], "3");
  EXPECT_EQ(first["cwmp.values.held"], "1");
  EXPECT_EQ(first["cwmp.collector.alive"], "0");
  // Free space is a percentage that depends on the machine, so only its range can be checked.
  const double pfree = std::stod(first["cwmp.fs.pfree[documents]"]);
  EXPECT_GT(pfree, 0);
  EXPECT_LE(pfree, 100);

  counters_.delivered = 630;  // 30 more in 30 s; nothing else happened
  // The rate covers the new values alone, (630 - 600) / 30 = 1.00, and unchanged counters report 0
  // instead of their totals.
  auto second = values(monitor, 1030, 30);
  EXPECT_EQ(second["cwmp.values.delivered_rate"], "1.00");
  EXPECT_EQ(second["cwmp.values.rejected"], "0");
  EXPECT_EQ(second["cwmp.sender.failures"], "0");
}

TEST_F(SelfMonitorTest, FreeSpaceOfAMissingDirectoryIsNotSent) {
  // Changed before the monitor is built. The key must then be absent, because a value of 0 would
  // read as a full disk; the sender directory is still reported.
  options_.spool_dir = root_ + "/no-such-dir";
  SelfMonitor monitor(options_, counters_, nullptr, stop_);
  auto sample = values(monitor, 1000, 60);
  EXPECT_EQ(sample.count("cwmp.fs.pfree[documents]"), 0u);
  EXPECT_EQ(sample.count("cwmp.fs.pfree[sender]"), 1u);
}

TEST_F(SelfMonitorTest, CollectorIsAliveWhenItsPortAccepts) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening is enough: the kernel completes connections from the backlog, so nobody has to call
  // accept.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The kernel chose the port because bind was given port 0.
  const std::string port = std::to_string(ntohs(address.sin_port));
  EXPECT_TRUE(port_answers("127.0.0.1:" + port, 1000));
  close(fd);
  EXPECT_FALSE(port_answers("127.0.0.1:" + port, 1000)) << "closed again";
  // An address that cannot be parsed counts as no answer.
  EXPECT_FALSE(port_answers("not an address", 1000));
}

// Reads the input of every fake zabbix_sender call, in order.
std::vector<Lines> sender_calls(const std::string& log) {
  Lines lines;
  std::string error;
  std::vector<Lines> calls;
  // Without a log there were no calls, so the result is empty.
  if (!read_lines(log, lines, error)) return calls;
  for (const auto& l : lines) {
    // A line "call" opens a new entry and the lines after it are that call's input. The log must
    // begin with such a line, since back() needs an entry to return.
    if (l == "call") calls.emplace_back();
    else calls.back().push_back(l);
  }
  return calls;
}

TEST_F(SelfMonitorTest, SamplesWaitWhileZabbixIsDownAndGoLaterWithTheirTimeStamps) {
  SelfMonitor monitor(options_, counters_, nullptr, stop_);
  // One entry is used up by each run, so the first two sends fail and the third goes through.
  write(root_ + "/plan", {"down", "down"});
  monitor.add_sample(1000, {{"cwmp.sender_files.waiting", "3"}, {"cwmp.collector.alive", "1"}});
  EXPECT_FALSE(monitor.send_waiting());
  monitor.add_sample(1060, {{"cwmp.sender_files.waiting", "4"}});
  EXPECT_FALSE(monitor.send_waiting());
  // Both failed sends kept their lines: two from second 1000 and one from 1060.
  EXPECT_EQ(monitor.waiting_lines(), 3u);
  // sample() only computes values and puts nothing in the queue, which is why the last call below
  // carries just the three lines added by hand.
  EXPECT_EQ(values(monitor, 1100, 40)["cwmp.sender.failures"], "2") << "its own failed runs count too";

  EXPECT_TRUE(monitor.send_waiting()) << "Zabbix answers again";
  EXPECT_EQ(monitor.waiting_lines(), 0u);
  const auto calls = sender_calls(root_ + "/calls");
  ASSERT_EQ(calls.size(), 3u);
  // Everything that waited goes in a single call, oldest first, with the second each sample was
  // taken and not the second it was sent.
  EXPECT_EQ(calls.back(), (Lines{"node1-cwmp cwmp.sender_files.waiting 1000 \"3\"",
                                 "node1-cwmp cwmp.collector.alive 1000 \"1\"",
                                 "node1-cwmp cwmp.sender_files.waiting 1060 \"4\""}));
}

// A directory that can always be reached and starts without hosts. It ignores the names asked for
// and reports whatever has been created so far.
class OneHostDirectory : public HostDirectory {
 public:
  std::optional<std::set<std::string>> existing_hosts(const std::vector<std::string>&) override {
    return std::set<std::string>(created.begin(), created.end());
  }
  bool create_host(const std::string& host, std::string&) override {
    created.push_back(host);
    return true;
  }
  std::vector<std::string> created;
};

TEST_F(SelfMonitorTest, RefusedSamplesAreDroppedAndTheMissingHostIsCreated) {
  // The fake server knows only IMSI-1, so samples for node1-cwmp are refused.
  write(root_ + "/known", {"IMSI-1"});
  setenv("FAKE_SENDER_KNOWN", (root_ + "/known").c_str(), 1);
  OneHostDirectory hosts;
  SelfMonitor monitor(options_, counters_, &hosts, stop_);
  monitor.add_sample(1000, {{"cwmp.sender_files.waiting", "0"}});
  // True means that Zabbix answered, not that it took the values. Refused samples leave the queue,
  // as opposed to those of a failed run, and the missing host is created once for later samples.
  EXPECT_TRUE(monitor.send_waiting());
  EXPECT_EQ(monitor.waiting_lines(), 0u);
  EXPECT_EQ(hosts.created, (std::vector<std::string>{"node1-cwmp"}));
}

}  // namespace
}  // namespace shipper
